/*
 * Turns batches of paths into rows of the file list. TFolderAdder queues each batch, a
 * TFolderAddJob gathers an Outcome for it on a worker thread, and JobFinished drops what is
 * already listed, appends the rest and starts the next batch. While a job runs, the two threads
 * share atomic counters and a cancel flag; the Outcome has no lock and belongs to the worker until
 * finished() arrives through the event loop. One timer delays the progress window and another
 * refreshes its text. Rows keep their raw values in item roles, from which the Size cell is worded
 * and sorted.
 */
#include "gui/mainwindow/FolderAdd.h"
#include "gui/common/UiTexts.h"

#include "core/identify/FolderWalk.h"
#include "core/identify/SheetLength.h"
#include "core/io/FileSize.h"
#include "core/lang/LanguageFile.h"
#include "core/settings/Options.h"
#include "gui/common/Seams.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace {

// The worker thread reads this without a lock, so it has to be set while no job is running.
std::function<void()>& WalkHook() {
    static std::function<void()> hook;
    return hook;
}
int& ProgressDelay() {
    // Long enough that a small folder never flashes a window, short enough to feel immediate.
    static int ms = 400;
    return ms;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// read gives false, and Work then treats it as a single file.
bool IsFolder(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The column comes from a property of the list, which must therefore be set before sorting, as
// SortListBy does. Without a list or a property the column is 0, the name.
bool TFileListItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* list = treeWidget();
    const int column = list ? list->property(SortColumnProperty).toInt() : 0;
    switch (column) {
    // The byte arrays are named locals because the comparison gets bare pointers into them.
    case 0: {
        // The order a person counts in: "Track 2" before "Track 10", as Add Folder adds them.
        const QByteArray a = text(0).toUtf8(), b = other.text(0).toUtf8();
        return NaturalCompare({a.constData(), size_t(a.size())},
                              {b.constData(), size_t(b.size())}) < 0;
    }
    case 2:
        // Compared as numbers, since as text "10" would sort before "9". A CUE sheet, whose cell
        // shows a playing time, still sorts by its size in bytes.
        return data(2, SizeRole).toULongLong() < other.data(2, SizeRole).toULongLong();
    default:
        return text(column).localeAwareCompare(other.text(column)) < 0;
    }
}

QString RefusalReason(bool alreadyListed, uint16_t channels) {
    // The order decides which reason wins: a listed file is reported as listed whatever its
    // channels, and 0 channels means that the channel count was not the reason.
    if (alreadyListed) return Tx(TextId::MsgListedShort);
    if (channels) return Tx(TextId::MsgChannelsShort).arg(channels);
    return Tx(TextId::MsgUnsupportedShort);
}

void SetFolderWalkHook(std::function<void()> hook) {
    WalkHook() = std::move(hook);
}
void SetFolderProgressDelay(int ms) {
    ProgressDelay() = ms;
}
int FolderProgressDelay() {
    return ProgressDelay();
}
void CallFolderWalkHook() {
    // The hook is empty unless one was set, and calling an empty std::function would throw.
    if (const auto& hook = WalkHook()) hook();
}

// Leaves the title, the label and the button without text: ShowProgress and UpdateProgress word
// them in the current language.
TAddFolderDialog::TAddFolderDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormAddFolder"));
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    AddFolderLabel = new QLabel(this);
    AddFolderLabel->setObjectName(QStringLiteral("AddFolderLabel"));
    AddFolderLabel->setTextFormat(Qt::PlainText);
    column->addWidget(AddFolderLabel);
    AddFolderProgress = new QProgressBar(this);
    AddFolderProgress->setObjectName(QStringLiteral("AddFolderProgress"));
    // How many files a tree holds is known only at the end: a busy bar.
    AddFolderProgress->setRange(0, 0);
    column->addWidget(AddFolderProgress);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    AddFolderCancel = new QPushButton(this);
    AddFolderCancel->setObjectName(QStringLiteral("AddFolderCancel"));
    row->addWidget(AddFolderCancel);
    column->addLayout(row);
    AddFolderLabel->setAccessibleName(QStringLiteral("Progress"));
    AddFolderProgress->setAccessibleName(QStringLiteral("Progress"));
}

TFolderAddJob::TFolderAddJob(QObject* parent, const QStringList& paths) : QObject(parent) {
    // The paths are captured by value, because the thread outlives the caller's reference.
    thread_ = QThread::create([this, paths] { Work(paths); });
    // The queued connection brings the signal to the thread this object lives in. It also lets
    // StartNext connect to finished() after this constructor has started the thread: even a job
    // that ends at once is reported only from the event loop.
    connect(thread_, &QThread::finished, this, &TFolderAddJob::finished, Qt::QueuedConnection);
    thread_->start();
}

// The order matters: the flag makes Work stop early, the wait keeps the members Work uses alive
// until it returns, and only a stopped QThread may be deleted.
TFolderAddJob::~TFolderAddJob() {
    cancel_ = true;
    thread_->wait();
    delete thread_;
}

// Runs on the worker thread, so it must not touch widgets. Results go into outcome_, progress into
// the atomic counters.
void TFolderAddJob::Work(const QStringList& paths) {
    for (const QString& path : paths) {
        if (cancel_) break;
        const std::string native = QFile::encodeName(path).toStdString();
        if (IsFolder(native)) {
            // The walk counts from zero for each folder, so its count is added to what came
            // before: after 12 earlier files, the fifth file of this folder makes 17.
            const size_t before = seen_;
            const TFolderWalk walk =
                WalkFolder(native, {&cancel_, [this, before](const TFolderWalkProgress& p) {
                                        seen_ = before + p.FilesSeen;
                                        CallFolderWalkHook();
                                    }});
            for (const TFoundFile& f : walk.Files) {
                // Undoes the encodeName used for the native path, so that list and messages hold
                // ordinary QStrings.
                const QString found = QFile::decodeName(QByteArray::fromStdString(f.Path));
                outcome_.Found.push_back({found,
                                          QFile::decodeName(QByteArray::fromStdString(f.AddedFrom)),
                                          f.Type, f.Size, FileKeysFor(found), f.Tracks, f.Seconds});
                ++accepted_;
            }
            // Covers, playlists, logs and the like come with every album; only what looks like
            // audio and cannot be converted is worth a word.
            for (const TSkippedFile& f : walk.SkippedFiles)
                if (f.Audio)
                    outcome_.Refused.push_back(
                        {QFile::decodeName(QByteArray::fromStdString(f.Path)), f.RefusedChannels});
            for (const std::string& why : walk.Unreadable)
                outcome_.Unreadable << QFile::decodeName(QByteArray::fromStdString(why));
        } else {
            const TIdentifyResult id = IdentifyWithLength(native);
            ++seen_;
            if (id.Supported()) {
                // The empty second field marks a file added by itself; AppendFileItem then leaves
                // AddedFromRole unset.
                outcome_.Found.push_back({path, QString(), id.Type, FindFileSize(native),
                                          FileKeysFor(path), id.Tracks, id.Seconds});
                ++accepted_;
            } else if (SkippedFileLooksLikeAudio(native, id)) {
                // A drop with a folder in it is added as the folder is: its covers and logs
                // pass without a word.
                outcome_.Refused.push_back({path, id.RefusedChannels});
            }
            CallFolderWalkHook();
        }
    }
    // A snapshot for JobFinished: the flag itself is also raised by the destructor, and a Cancel
    // after this point no longer discards the batch.
    outcome_.Cancelled = cancel_;
}

void AppendFileItem(QTreeWidget* list, const QString& path, TFileType type, int tracks,
                    double seconds, uint64_t size, const TFileKeys& keys,
                    const QString& addedFrom) {
    auto* item = new TFileListItem(QStringList{
        path, QString::fromStdString(ListTypeText(type, tracks)), QString(), QString()});
    item->setData(1, TypeRole, int(type));
    item->setData(2, SizeRole, QVariant::fromValue<qulonglong>(size));
    // Whole milliseconds, rounded: 2.5 seconds become 2500, and a negative length becomes 0, which
    // stands for not known.
    item->setData(2, LengthRole, qlonglong(std::llround(std::max(seconds, 0.0) * 1000)));
    // ShowSizeCell tells a sheet from other files by the presence of this role, so it is set for
    // CUE alone and before that call.
    if (type == TFileType::CUE) item->setData(2, TracksRole, tracks);
    ShowSizeCell(item);
    if (!addedFrom.isEmpty()) item->setData(0, AddedFromRole, addedFrom);
    TFileListIndex::Of(list).Expect(path, keys);
    // Last, because the insertion makes the main window add the item's LengthRole to its total at
    // once; a length set afterwards would be missing there. The list now owns the item.
    list->addTopLevelItem(item);
}

QString PlayingTimeText(qint64 ms) {
    // Rounded to the nearest second before the form is chosen, so 3599500 ms reads "1:00:00" and
    // not "60:00". 3723000 ms gives "1:02:03", 65000 ms gives "1:05".
    const qint64 s = (ms + 500) / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void ShowSizeCell(QTreeWidgetItem* item) {
    const QVariant tracks = item->data(2, TracksRole);
    if (!tracks.isValid()) {
        item->setText(2, SizeText(item->data(2, SizeRole).toULongLong()));
        return;
    }
    // What a sheet holds is music, not its few hundred bytes of text. The column keeps its width:
    // the Type column already counts the tracks, so the cell shows the time and the tip both.
    const qint64 ms = item->data(2, LengthRole).toLongLong();
    const QString time = ms > 0 ? PlayingTimeText(ms) : QStringLiteral("--:--");
    item->setText(2, time);
    item->setToolTip(2, Tx(TextId::ListCueTracks).arg(tracks.toInt()).arg(time));
}

TFolderAdder& TFolderAdder::Of(QWidget* owner, QTreeWidget* list,
                               std::function<void()> listChanged) {
    // One adder per window, found among its direct children and owned by it. Later calls get the
    // existing adder, and their list and listChanged are ignored.
    if (auto* adder = owner->findChild<TFolderAdder*>(QString(), Qt::FindDirectChildrenOnly))
        return *adder;
    return *new TFolderAdder(owner, list, std::move(listChanged));
}

TFolderAdder::TFolderAdder(QWidget* owner, QTreeWidget* list, std::function<void()> listChanged)
    : QObject(owner), owner_(owner), list_(list), listChanged_(std::move(listChanged)) {
    poll_ = new QTimer(this);
    // The job sends no progress signals; its counters are read ten times a second instead.
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, [this] { RunGuarded([this] { UpdateProgress(); }); });
    delay_ = new QTimer(this);
    delay_->setSingleShot(true);
    connect(delay_, &QTimer::timeout, this, [this] { RunGuarded([this] { ShowProgress(); }); });
}

void TFolderAdder::Add(const QStringList& paths) {
    queue_ << paths;
    // With a job running the batch just waits, and JobFinished starts it.
    if (!job_) StartNext();
}

void TFolderAdder::StartNext() {
    if (queue_.isEmpty()) return;
    job_ = new TFolderAddJob(this, queue_.takeFirst());
    connect(job_, &TFolderAddJob::finished, this,
            [this] { RunGuarded([this] { JobFinished(); }); });
    delay_->start(FolderProgressDelay());
}

void TFolderAdder::ShowProgress() {
    // The window is made once per job, and not at all if the job ended before the delay ran out.
    if (!job_ || dialog_) return;
    dialog_ = new TAddFolderDialog(owner_);
    dialog_->setWindowTitle(Tx(TextId::FolderTitle));
    dialog_->AddFolderCancel->setText(Tx(TextId::FolderCancel));
    // Closing the window by its close box or Escape cancels too.
    connect(dialog_, &QDialog::rejected, this, [this] {
        // This only raises the flag. The job and the dialog stay until the worker has stopped and
        // JobFinished clears them away.
        if (job_) job_->Cancel();
        UpdateProgress();
    });
    connect(dialog_->AddFolderCancel, &QPushButton::clicked, dialog_, &QDialog::reject);
    // Fills the label before the window shows, rather than at the first tick of the poll timer.
    UpdateProgress();
    // Shown, not run: the walk's end closes it from the normal event loop.
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->show();
    poll_->start();
}

void TFolderAdder::UpdateProgress() {
    if (!job_ || !dialog_) return;
    dialog_->AddFolderLabel->setText(
        job_->Cancelling()
            ? Tx(TextId::FolderCancelling)
            : Tx(TextId::FolderLooking).arg(job_->FilesAccepted()).arg(job_->FilesSeen()));
}

void TFolderAdder::JobFinished() {
    delay_->stop();
    poll_->stop();
    if (dialog_) {
        dialog_->hide();
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    // From here the job is freed on every way out, exceptions included. outcome refers into it, so
    // it is valid only within this method.
    std::unique_ptr<TFolderAddJob> job(job_);
    // Cleared so that StartNext can set the next job, and so that the checks below can tell
    // whether it did.
    job_ = nullptr;
    TFolderAddJob::Outcome& outcome = job->Result();
    // A cancelled batch adds no rows, reports nothing and does not call listChanged_, but the
    // batches queued behind it still run.
    if (!outcome.Cancelled) {
        QTreeWidget* list = list_;
        TFileListIndex& index = TFileListIndex::Of(list);
        size_t added = 0;
        QStringList skipped; // "<path>: <reason>", in the order met
        for (const TFolderAddJob::Outcome::Refusal& r : outcome.Refused)
            skipped << r.Path + QStringLiteral(": ") + RefusalReason(false, r.Channels);
        for (const TFolderAddFound& f : outcome.Found) {
            // Asked anew for each file, as AppendFileItem makes the index learn every row it adds:
            // a file that occurs twice in one batch goes in once and is then reported as listed.
            if (index.Contains(f.Keys)) {
                skipped << f.Path + QStringLiteral(": ") + RefusalReason(true, 0);
                continue;
            }
            AppendFileItem(list, f.Path, f.Type, f.Tracks, f.Seconds, f.Size, f.Keys, f.AddedFrom);
            ++added;
        }
        // Called for every batch that was not cancelled, even when no row was added.
        if (listChanged_) listChanged_();
        // Nothing to say when everything found went in: the list shows it.
        if (skipped.isEmpty() && outcome.Unreadable.isEmpty()) {
            StartNext();
            // Idle is held back while StartNext found another batch to run.
            if (!job_) emit Idle();
            return;
        }
        QString text = Tx(TextId::FolderAdded).arg(added).arg(skipped.size());
        // Enough names to see what kind of files they were; the rest are counted.
        constexpr qsizetype named = 10;
        for (qsizetype i = 0; i < skipped.size() && i < named; ++i)
            text += QLatin1Char('\n') + skipped[i];
        if (skipped.size() > named)
            text += QLatin1Char('\n') + Tx(TextId::MsgAndMore).arg(skipped.size() - named);
        if (!outcome.Unreadable.isEmpty()) {
            text += QLatin1Char('\n') + Tx(TextId::FolderUnreadable).arg(outcome.Unreadable.size());
            // A few are enough to see the cause; the rest are the same story.
            for (qsizetype i = 0; i < outcome.Unreadable.size() && i < 5; ++i)
                text += QLatin1Char('\n') + outcome.Unreadable[i];
        }
        ShowInformationBox(text);
    }
    StartNext();
    if (!job_) emit Idle();
}
