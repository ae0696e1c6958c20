#pragma once
// Files dropped from the desktop's file manager onto the file list. Only the list's own area takes
// them; each drop hands its local paths, whole and in the order the platform gave them, to the
// receiver, from the event loop right after the drop has been accepted. Links to anything but
// local files are ignored.
#include <QObject>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QMimeData;

// The local files a drag carries, in order; empty when it carries none.
QStringList DroppedLocalFiles(const QMimeData* mime);

class TFileDropTarget : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const QStringList& paths)>;
    // Makes `view` (its viewport, where drops arrive) a drop target feeding `receiver`. The view's
    // own drop handling, which would put the data into its model, never sees a drop.
    TFileDropTarget(QAbstractItemView* view, Receiver receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Receiver receiver_;
};
