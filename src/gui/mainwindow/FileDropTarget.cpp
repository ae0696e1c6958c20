/*
 * Filters the events of a view's viewport so that dropped local files reach a callback instead of
 * the view's model. Entering, moving and dropping all ask DroppedLocalFiles, so a drag is accepted
 * by the same test as the drop that ends it. The target is a child of the view, which thus owns
 * it.
 */
#include "gui/mainwindow/FileDropTarget.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

QStringList DroppedLocalFiles(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        // toLocalFile keeps the path whole, however long.
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            if (!path.isEmpty()) paths << path;
        }
    }
    return paths;
}

TFileDropTarget::TFileDropTarget(QAbstractItemView* view, Receiver receiver)
    : QObject(view), receiver_(std::move(receiver)) {
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(this);
}

bool TFileDropTarget::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (DroppedLocalFiles(drag->mimeData()).isEmpty()) {
            drag->ignore();
        } else {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Held by value for the queued call, as the drop's mime data may be gone by then.
        const QStringList paths = DroppedLocalFiles(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        // Copy is set so that the source does not take the drop for a move and delete its files.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The file manager waits for the drop to finish: the files are read, and any message is
        // shown, only once it has been released.
        QMetaObject::invokeMethod(
            this, [this, paths] { receiver_(paths); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}
