#pragma once
// Which files a file list already holds, for the duplicate test of every new file.
//
// A file is known by what the file system says it is, not by how its path is spelled: its device
// and inode (so "./", "..", a symbolic link, a hard link or another letter case on a
// case-insensitive mount all reach the same file), and its resolved location (so a file replaced
// on disk under a listed path is still that listed path). Letter case alone never makes two paths
// one file on a case-sensitive file system.
//
// The index follows the list's model, so items added, removed or renamed by any code keep it
// exact, and a lookup costs the same for the ten-thousandth file as for the first.
#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

struct TFileKeys {
    QString Identity; // "<device>:<inode>", empty when the path names nothing
    QString Location; // the absolute path with links, "." and ".." resolved as far as it exists
};

// The keys of the file a path names (not relative to any list).
TFileKeys FileKeysFor(const QString& path);

class TFileListIndex : public QObject {
    Q_OBJECT
public:
    // The index of `list`, created on first use as a child of the list.
    static TFileListIndex& Of(QTreeWidget* list);

    // True when a listed item names the same file. An item's device and inode are confirmed
    // at the moment of asking: its file may have been deleted or renamed since it was listed, and
    // the inode reused by another file.
    bool Contains(const TFileKeys& keys);
    // The keys of the item about to be appended with this caption, so they need not be worked out
    // again when the item arrives.
    void Expect(const QString& caption, const TFileKeys& keys);

private:
    explicit TFileListIndex(QTreeWidget* list);
    void Rebuild();
    void Insert(QTreeWidgetItem* item);
    void Remove(QTreeWidgetItem* item);
    void RowsInserted(int first, int last);
    void RowsAboutToBeRemoved(int first, int last);
    void CaptionsChanged(int first, int last);

    struct Entry {
        QString Caption; // the caption the keys were worked out for
        TFileKeys Keys;
    };
    QTreeWidget* list_;
    QHash<QTreeWidgetItem*, Entry> items_;
    QMultiHash<QString, QTreeWidgetItem*> identities_;
    QHash<QString, int> locations_;
    QString expectedCaption_;
    TFileKeys expectedKeys_;
};
