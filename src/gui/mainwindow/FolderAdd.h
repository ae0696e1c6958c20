#pragma once
// Adding whole folders to the file list: Add Folder and folders dropped on the list. The walk and
// the identification of every file run on a thread of their own, so the window stays responsive
// however large the tree; a small progress window with Cancel appears once the work takes longer
// than a moment, and the files are put into the list in one go at the end. Cancel adds nothing.
#include "core/identify/Identify.h"
#include "gui/mainwindow/FileListIndex.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QLabel;
class QTreeWidget;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

// The item data role of column 0 that holds the folder an item was added from (empty for a file
// added by itself), for writing outputs in the same structure.
inline constexpr int AddedFromRole = Qt::UserRole + 1;

// The item data role of column 2 that holds the size in bytes, for sorting and for showing it
// anew in another language.
inline constexpr int SizeRole = Qt::UserRole + 5;
// The item data role of column 1 that holds the content's TFileType, so the convert dialog can
// tell which listed files an action would convert.
inline constexpr int TypeRole = Qt::UserRole + 6;
// The item data role of column 2 that holds how long the file plays, in milliseconds (0: not
// known), for the list's total playing time; and the track count of a CUE sheet, whose Size
// column shows its tracks and playing time in place of the sheet's own bytes.
inline constexpr int LengthRole = Qt::UserRole + 20;
inline constexpr int TracksRole = Qt::UserRole + 21;
// The list's property that names the column it is sorted by.
inline constexpr const char* SortColumnProperty = "tslnSortColumn";

// An item of the file list: sorts names in natural order and sizes by their value.
class TFileListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

// Why a file did not enter the list, short, for a line after its name: already listed, a WAV
// of `channels` channels (neither mono nor stereo), or not a supported audio file.
QString RefusalReason(bool alreadyListed, uint16_t channels);

// The progress window: what has been found so far, and Cancel.
class TAddFolderDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAddFolderDialog(QWidget* owner);
    QLabel* AddFolderLabel;
    QProgressBar* AddFolderProgress;
    QPushButton* AddFolderCancel;
};

struct TFolderAddFound {
    QString Path;
    QString AddedFrom;
    TFileType Type = TFileType::NotSupported;
    uint64_t Size = 0;
    TFileKeys Keys;
    int Tracks = 0;     // of a CUE sheet
    double Seconds = 0; // how long it plays
};

// One batch of dropped or chosen paths, worked off the user-interface thread.
class TFolderAddJob : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        std::vector<TFolderAddFound> Found; // in order
        struct Refusal {
            QString Path;
            uint16_t Channels = 0; // the reason, when channels were
        };
        std::vector<Refusal> Refused; // files that are not audio, in order
        QStringList Unreadable;       // "<folder>: <reason>"
        bool Cancelled = false;
    };

    // Folders are walked; other paths are identified one by one. Starts at once.
    TFolderAddJob(QObject* parent, const QStringList& paths);
    ~TFolderAddJob() override;

    void Cancel() { cancel_ = true; }
    bool Cancelling() const { return cancel_; }
    size_t FilesSeen() const { return seen_; }
    size_t FilesAccepted() const { return accepted_; }
    // Only valid after finished().
    Outcome& Result() { return outcome_; }

signals:
    void finished();

private:
    void Work(const QStringList& paths);

    std::atomic<bool> cancel_{false};
    std::atomic<size_t> seen_{0};
    std::atomic<size_t> accepted_{0};
    Outcome outcome_;
    QThread* thread_ = nullptr;
};

// Runs one job at a time for the main window, queues the next, shows the progress window and,
// at the end, puts the files into the list and says in one message what was added and skipped.
class TFolderAdder : public QObject {
    Q_OBJECT
public:
    // The adder of the window `owner` (made on first use) that fills `list` and calls
    // `listChanged` after it added files.
    static TFolderAdder& Of(QWidget* owner, QTreeWidget* list, std::function<void()> listChanged);
    void Add(const QStringList& paths);
    bool Busy() const { return job_ != nullptr; }

signals:
    // The last queued job has ended and its message has been shown.
    void Idle();

private:
    TFolderAdder(QWidget* owner, QTreeWidget* list, std::function<void()> listChanged);
    void StartNext();
    void ShowProgress();
    void UpdateProgress();
    void JobFinished();

    QWidget* owner_;
    QTreeWidget* list_;
    std::function<void()> listChanged_;
    QList<QStringList> queue_;
    TFolderAddJob* job_ = nullptr;
    TAddFolderDialog* dialog_ = nullptr;
    QTimer* poll_ = nullptr;
    QTimer* delay_ = nullptr;
};

// Appends an item to the list (caption, type, size, empty status) that the duplicate index learns
// at once; `addedFrom` is kept under AddedFromRole, the type under TypeRole, the length under
// LengthRole.
void AppendFileItem(QTreeWidget* list, const QString& path, TFileType type, int tracks,
                    double seconds, uint64_t size, const TFileKeys& keys,
                    const QString& addedFrom = QString());

// The Size column of an item in the current language: the file's size, or for a CUE sheet its
// track count and playing time.
void ShowSizeCell(QTreeWidgetItem* item);

// A playing time as a clock shows it: "47:13", "1:02:03".
QString PlayingTimeText(qint64 ms);

// Test hooks. The walk calls the hook on its own thread after every file it looked at; a test
// holds the walk there. The progress window appears after `ms` milliseconds (default 400).
void SetFolderWalkHook(std::function<void()> hook);
void SetFolderProgressDelay(int ms);
int FolderProgressDelay();
void CallFolderWalkHook();
