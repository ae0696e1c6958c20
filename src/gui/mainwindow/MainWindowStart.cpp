// Files handed to the program at start or by a later start of it.
#include "gui/common/Seams.h"
#include "gui/mainwindow/FolderAdd.h"
#include "gui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

// How often a request that waits for a dialog to close looks again.
constexpr int RetryMs = 200;

} // namespace

// A hidden window goes through ShowWindowClick, which also swaps the tray menu's Show and Hide
// items; a minimised one only has that flag cleared.
void TMainWindow::BringToFront() {
    if (!isVisible()) {
        ShowWindowClick(this);
    } else if (isMinimized()) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    raise();
    activateWindow();
}

// Requests are queued and one timer drains them, so a burst of later starts is added in one go.
void TMainWindow::OpenStartRequest(const TStartRequest& Request) {
    BringToFront();
    PendingStarts.push_back(Request);
    if (PendingStarts.size() > 1) return; // already waiting
    auto* retry = new QTimer(this);
    retry->setInterval(0);
    connect(retry, &QTimer::timeout, this, [this, retry] {
        RunGuarded([&] {
            // A dialog's own event loop delivers this too: nothing is added under it.
            if (QApplication::activeModalWidget()) {
                // The first look comes at once, later ones every 200 ms: an interval of 0 would
                // spin while the dialog is open.
                retry->setInterval(RetryMs);
                return;
            }
            // Stopped before the work, since a conversion below opens dialogs whose event loop
            // would fire the timer again. deleteLater, because this code runs inside the timer's
            // own signal.
            retry->deleteLater();
            retry->stop();
            std::vector<TStartRequest> requests;
            // Emptied first, so a request arriving during the work counts as the first again and
            // gets its own timer.
            requests.swap(PendingStarts);
            bool convert = false;
            QStringList files, withFolders;
            for (const TStartRequest& r : requests) {
                convert = convert || r.Convert;
                const bool folder =
                    std::any_of(r.Paths.begin(), r.Paths.end(),
                                [](const QString& p) { return QFileInfo(p).isDir(); });
                (folder ? withFolders : files) << r.Paths;
            }
            // With an empty list the Convert command would ask for files instead.
            auto startConvert = [this] {
                if (MainListView->topLevelItemCount() > 0) ToolButton3ConvertClick(this);
            };
            if (!files.isEmpty()) {
                TAddBatch batch(*this);
                for (const QString& path : files)
                    AddFileToList(path, MainListView);
                batch.Finish();
                UpdateToolButtons();
            }
            if (!withFolders.isEmpty()) {
                AddFolders(withFolders);
                if (convert) {
                    auto* adder =
                        &TFolderAdder::Of(this, MainListView, [this] { UpdateToolButtons(); });
                    // The handler must disconnect itself after the first Idle, but its handle
                    // exists only once connect returns; hence the shared holder.
                    auto once = std::make_shared<QMetaObject::Connection>();
                    *once = connect(adder, &TFolderAdder::Idle, this, [once, startConvert] {
                        QObject::disconnect(*once);
                        RunGuarded(startConvert);
                    });
                }
                return;
            }
            if (convert) startConvert();
        });
    });
    retry->start();
}
