/*
 * Keeps look-up tables over a tree list's top-level items, by device and inode and by resolved
 * path, and answers from them whether a file is already listed. Signals of the list's model drive
 * Insert, Remove and Rebuild, so callers change the list and not the tables. items_ remembers the
 * keys each item was entered under, which lets Remove take out exactly those after the caption or
 * the file has changed. Entries hang on the item, not its row, so sorting does not disturb them.
 */
#include "gui/mainwindow/FileListIndex.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QTreeWidget>

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

TFileKeys FileKeysFor(const QString& path) {
    TFileKeys keys;
    const QByteArray native = QFile::encodeName(path);
    // stat follows symbolic links, so a link and its target share one identity; device 2050 and
    // inode 131 give "2050:131". A failed call leaves it empty.
    struct stat st {};
    if (!native.isEmpty() && ::stat(native.constData(), &st) == 0)
        keys.Identity = QString::number(qulonglong(st.st_dev)) + QLatin1Char(':') +
                        QString::number(qulonglong(st.st_ino));
    std::error_code ec;
    std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::path(native.toStdString()), ec);
    // Links stay unresolved here, but the spelling is still evened out: "/music/./a/../b.wav"
    // becomes "/music/b.wav".
    if (ec) resolved = std::filesystem::absolute(native.toStdString(), ec).lexically_normal();
    keys.Location = QFile::decodeName(QByteArray::fromStdString(resolved.string()));
    return keys;
}

TFileListIndex& TFileListIndex::Of(QTreeWidget* list) {
    if (auto* index = list->findChild<TFileListIndex*>(QString(), Qt::FindDirectChildrenOnly))
        return *index;
    return *new TFileListIndex(list);
}

TFileListIndex::TFileListIndex(QTreeWidget* list) : QObject(list), list_(list) {
    QAbstractItemModel* model = list->model();
    // The list's model is deleted, and clears itself, while the list is being destroyed: its
    // QTreeWidget part is already gone then and must not be called. Asked through the QObject
    // part, which still stands, the list then no longer says it is a QTreeWidget.
    auto listAlive = [this] { return qobject_cast<QTreeWidget*>(parent()) != nullptr; };
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, listAlive](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid() && listAlive()) RowsInserted(first, last);
            });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, listAlive](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid() && listAlive()) RowsAboutToBeRemoved(first, last);
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this, listAlive] {
        if (listAlive()) Rebuild();
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, listAlive](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (!topLeft.parent().isValid() && topLeft.column() == 0 && listAlive())
                    CaptionsChanged(topLeft.row(), bottomRight.row());
            });
    Rebuild();
}

bool TFileListIndex::Contains(const TFileKeys& keys) {
    if (locations_.contains(keys.Location)) return true;
    if (keys.Identity.isEmpty()) return false;
    // values returns a copy, so the loop may change identities_. It goes on after a match to
    // re-key the stale candidates too. If a listed file was deleted and its inode went to a new
    // file, the old item no longer gives that identity, and the new file is not taken for a
    // duplicate.
    const QList<QTreeWidgetItem*> candidates = identities_.values(keys.Identity);
    bool same = false;
    for (QTreeWidgetItem* item : candidates) {
        const TFileKeys now = FileKeysFor(item->text(0));
        if (now.Identity == keys.Identity) {
            same = true;
            continue;
        }
        // Stale: keyed again by what its path names now.
        Remove(item);
        Insert(item);
    }
    return same;
}

void TFileListIndex::Expect(const QString& caption, const TFileKeys& keys) {
    expectedCaption_ = caption;
    expectedKeys_ = keys;
}

void TFileListIndex::Rebuild() {
    // After a model reset the old item pointers may be dangling, so they are dropped without being
    // followed.
    items_.clear();
    identities_.clear();
    locations_.clear();
    for (int row = 0; row < list_->topLevelItemCount(); ++row)
        Insert(list_->topLevelItem(row));
}

void TFileListIndex::Insert(QTreeWidgetItem* item) {
    if (!item || items_.contains(item)) return;
    Entry entry;
    entry.Caption = item->text(0);
    // An expectation serves one item: it is then set back to a null string, which stands for none.
    if (!expectedCaption_.isNull() && entry.Caption == expectedCaption_) {
        entry.Keys = expectedKeys_;
        expectedCaption_ = QString();
    } else {
        entry.Keys = FileKeysFor(entry.Caption);
    }
    if (!entry.Keys.Identity.isEmpty()) identities_.insert(entry.Keys.Identity, item);
    // Counted, because two items can share a location, and removing one must not free the other's.
    ++locations_[entry.Keys.Location];
    items_.insert(item, std::move(entry));
}

void TFileListIndex::Remove(QTreeWidgetItem* item) {
    const auto found = items_.constFind(item);
    if (found == items_.cend()) return;
    auto release = [](QHash<QString, int>& counts, const QString& key) {
        const auto it = counts.find(key);
        if (it != counts.end() && --it.value() <= 0) counts.erase(it);
    };
    if (!found->Keys.Identity.isEmpty()) identities_.remove(found->Keys.Identity, item);
    release(locations_, found->Keys.Location);
    // Comes last, because the keys used above live in this entry.
    items_.erase(found);
}

void TFileListIndex::RowsInserted(int first, int last) {
    for (int row = first; row <= last; ++row)
        Insert(list_->topLevelItem(row));
}

// Runs before the rows go, while topLevelItem can still return their items.
void TFileListIndex::RowsAboutToBeRemoved(int first, int last) {
    for (int row = first; row <= last; ++row)
        Remove(list_->topLevelItem(row));
}

void TFileListIndex::CaptionsChanged(int first, int last) {
    for (int row = first; row <= last; ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        const auto found = items_.constFind(item);
        // Other changes in column 0, such as a new icon, keep the caption and need no new look at
        // the disk.
        if (found != items_.cend() && found->Caption == item->text(0)) continue;
        Remove(item);
        Insert(item);
    }
}
