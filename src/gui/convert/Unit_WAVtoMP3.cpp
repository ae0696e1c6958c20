#include "gui/convert/Unit_WAVtoMP3.h"

#include "core/convert/ConvertItem.h"
#include "core/convert/WorkerPool.h"
#include "gui/app/Seams.h"
#include "gui/lang/UiTexts.h"
#include "gui/settings/DialogLook.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

enum Result { Success, Cancelled, Failed, Skipped };

QString Decoded(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The file name whole, the folder before it shortened in the middle to fit.
QString ElidedPath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QString name = path.mid(slash + 1);
    const int room = width - metrics.horizontalAdvance(QLatin1Char('/') + name);
    if (slash < 0 || room <= metrics.horizontalAdvance(QStringLiteral("…"))) return name;
    return metrics.elidedText(path.left(slash), Qt::ElideMiddle, room) + QLatin1Char('/') + name;
}

} // namespace

QString RunClock(qint64 ms) {
    const qint64 s = ms / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

struct TFormWAVtoMP3::Entry {
    size_t planIndex = 0;
    uint64_t size = 0;               // weight in the overall bar
    std::atomic<bool> cancel{false}; // read by the worker after every chunk
    // Written by the worker as it goes, read by the refresh timer: painting a bar for every
    // percent of every file costs the user-interface thread more than a core's tenth, which it
    // takes from the coders when every core encodes.
    std::atomic<int> progress{0};
    // User-interface thread only:
    int percent = 0;
    bool started = false;
    bool done = false;
};

struct TFormWAVtoMP3::Row {
    std::optional<size_t> entry; // the file it shows
    QWidget* widget = nullptr;
    QLabel* name = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;
};

TFormWAVtoMP3::TFormWAVtoMP3(QWidget* owner, TBatchPlan plan, TOptionRecord options, unsigned jobs)
    : QDialog(owner), plan_(std::move(plan)), options_(std::move(options)), jobs_(jobs) {
    setObjectName(QStringLiteral("FormWAVtoMP3"));
    SetDialogFrame(this, Tx(TextId::ProgTitle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    LabelFiles = new QLabel(this);
    LabelFiles->setObjectName(QStringLiteral("LabelFiles"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setAccessibleName(TxPlain(TextId::ProgWhole));
    ProgressBar->setRange(0, 1000);
    ProgressBar->setFormat(QStringLiteral("%p%"));
    LabelTime = new QLabel(this);
    LabelTime->setObjectName(QStringLiteral("LabelTime"));
    Rows = new QWidget(this);
    Rows->setObjectName(QStringLiteral("Rows"));
    Rows->setAccessibleName(TxPlain(TextId::ProgRunning));
    auto* rowsLayout = new QVBoxLayout(Rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    ButtonStop = new QPushButton(Tx(TextId::ProgStop), this);
    ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
    ButtonStop->setMinimumWidth(75);
    ApplyFlatLook(ButtonStop, FlatLook);

    layout->addWidget(LabelFiles);
    layout->addWidget(ProgressBar);
    layout->addWidget(LabelTime);
    layout->addWidget(Rows);
    layout->addWidget(ButtonStop, 0, Qt::AlignHCenter);

    TimerWAVtoMP3 = new QTimer(this);
    TimerWAVtoMP3->setObjectName(QStringLiteral("TimerWAVtoMP3"));
    TimerWAVtoMP3->setInterval(100);
    connect(TimerWAVtoMP3, &QTimer::timeout, this, Guarded(this, &TFormWAVtoMP3::Refresh));
    connect(ButtonStop, &QPushButton::clicked, this, Guarded(this, &TFormWAVtoMP3::Stop));

    size_t encodes = 0;
    for (size_t i = 0; i < plan_.Items.size(); ++i) {
        const TPlannedItem& item = plan_.Items[i];
        if (item.Outcome == TItemOutcome::None) continue;
        entries_.push_back(std::make_unique<Entry>());
        entries_.back()->planIndex = i;
        if (item.Outcome != TItemOutcome::Convert) continue;
        std::error_code ec;
        entries_.back()->size =
            std::max<uintmax_t>(std::filesystem::file_size(item.Source, ec), 1);
        totalSize_ += entries_.back()->size;
        // The first files to start are known: the window opens showing them.
        if (encodes++ < TWorkerPool::WorkersFor(jobs_)) ShowInRow(AddRow(), entries_.size() - 1);
    }

    // Measured with the widest texts the run will show, so none is cut later.
    const qint64 longest = 10 * 3600 * 1000;
    LabelFiles->setText(Tx(TextId::ProgFileOf).arg(entries_.size()).arg(entries_.size()));
    LabelTime->setText(Tx(TextId::ProgElapsedLeft).arg(RunClock(longest), RunClock(longest)));
    FitDialog(this, 432, 0);
    LabelFiles->setText(Tx(TextId::ProgFileOf).arg(0).arg(entries_.size()));
    LabelTime->setText(Tx(TextId::ProgElapsed).arg(RunClock(0)));
}

TFormWAVtoMP3::~TFormWAVtoMP3() {
    for (auto& entry : entries_)
        entry->cancel.store(true);
    pool_.reset();
}

TFormWAVtoMP3::Row& TFormWAVtoMP3::AddRow() {
    auto row = std::make_unique<Row>();
    row->widget = new QWidget(Rows);
    row->widget->setObjectName(QStringLiteral("Row"));
    auto* line = new QHBoxLayout(row->widget);
    line->setContentsMargins(0, 0, 0, 0);
    row->name = new QLabel(row->widget);
    row->name->setObjectName(QStringLiteral("RowName"));
    row->name->setTextFormat(Qt::PlainText);
    row->name->setAccessibleName(TxPlain(TextId::ProgFile));
    // Room for a usual file name at any font; a longer path is shortened in the middle.
    row->name->setFixedWidth(row->name->fontMetrics().averageCharWidth() * 36);
    row->bar = new QProgressBar(row->widget);
    row->bar->setObjectName(QStringLiteral("RowBar"));
    row->bar->setRange(0, 100);
    row->bar->setFormat(QStringLiteral("%p%"));
    row->bar->setAccessibleName(TxPlain(TextId::ProgBar));
    // Without an Alt key: every row has one, and Tab reaches each.
    row->cancel = new QPushButton(TxPlain(TextId::ButtonCancel), row->widget);
    row->cancel->setObjectName(QStringLiteral("RowCancel"));
    ApplyFlatLook(row->cancel, FlatLook);
    Row* r = row.get();
    connect(row->cancel, &QPushButton::clicked, this, [this, r] {
        RunGuarded([&] {
            if (r->entry) CancelItem(entries_[*r->entry]->planIndex);
        });
    });
    line->addWidget(row->name);
    line->addWidget(row->bar, 1);
    line->addWidget(row->cancel);
    Rows->layout()->addWidget(row->widget);
    rows_.push_back(std::move(row));
    return *rows_.back();
}

void TFormWAVtoMP3::ShowInRow(Row& row, std::optional<size_t> k) {
    row.entry = k;
    const QString path = k ? Decoded(plan_.Items[entries_[*k]->planIndex].Source) : QString();
    row.name->setText(ElidedPath(path, row.name->fontMetrics(), row.name->width()));
    row.name->setToolTip(path);
    row.bar->setValue(k ? entries_[*k]->percent : 0);
    row.bar->setAccessibleDescription(path);
    row.cancel->setAccessibleDescription(path);
    row.cancel->setEnabled(k.has_value());
}

void TFormWAVtoMP3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started from the event loop rather than from inside show(), so whoever shows the window
    // (the modal loop, a test driver) is ready before the first result arrives.
    if (!started_) {
        started_ = true;
        QTimer::singleShot(0, this, Guarded(this, &TFormWAVtoMP3::Start));
    }
}

void TFormWAVtoMP3::Start() {
    clock_.start();
    TimerWAVtoMP3->start();
    if (stopped_) {
        FinishIfDone();
        return;
    }
    // Runs on a worker: its start and end go to the user-interface thread through the mailbox;
    // its percentage it leaves in the item for the refresh timer.
    auto job = [this](size_t k, unsigned cores) {
        Entry& entry = *entries_[k];
        const TPlannedItem& item = plan_.Items[entry.planIndex];
        Post([this, k] { ItemStarted(k); });
        if (item.Outcome != TItemOutcome::Convert) {
            const int result = item.Outcome == TItemOutcome::Skip ? Skipped : Failed;
            const QString reason = QString::fromStdString(item.Reason);
            Post([this, k, result, reason] { ItemFinished(k, result, reason); });
            return;
        }
        const TItemRun run = ConvertPlannedItem(
            item, options_,
            [&entry](uint16_t percent) { entry.progress.store(percent, std::memory_order_relaxed); },
            entry.cancel, cores);
        const int result = run.Result == TItemResult::Success     ? Success
                           : run.Result == TItemResult::Cancelled ? Cancelled
                                                                  : Failed;
        const QString reason = QString::fromStdString(run.Reason);
        Post([this, k, result, reason] { ItemFinished(k, result, reason); });
    };
    TCoreSharing sharing;
    sharing.SplitLong = options_.SplitLong;
    for (const auto& entry : entries_)
        sharing.Encodes.push_back(plan_.Items[entry->planIndex].Outcome == TItemOutcome::Convert);
    pool_ = std::make_unique<TWorkerPool>(entries_.size(), jobs_, job, std::move(sharing));
    FinishIfDone();
}

void TFormWAVtoMP3::Post(std::function<void()> report) {
    bool wake;
    {
        std::lock_guard lock(mailMutex_);
        wake = mail_.empty();
        mail_.push_back(std::move(report));
    }
    // One wake-up for the reports waiting; by name, so that Qt alone builds the event.
    if (wake) QMetaObject::invokeMethod(this, "TakeMail", Qt::QueuedConnection);
}

void TFormWAVtoMP3::TakeMail() {
    // One at a time: a report may end the run, which takes the reports still waiting first.
    for (;;) {
        std::function<void()> report;
        {
            std::lock_guard lock(mailMutex_);
            if (mail_.empty()) return;
            report = std::move(mail_.front());
            mail_.pop_front();
        }
        RunGuarded(report);
    }
}

void TFormWAVtoMP3::ItemStarted(size_t k) {
    Entry& entry = *entries_[k];
    entry.started = true;
    ++startedCount_;
    LabelFiles->setText(Tx(TextId::ProgFileOf).arg(startedCount_).arg(entries_.size()));
    if (plan_.Items[entry.planIndex].Outcome != TItemOutcome::Convert || entry.done) return;
    for (const auto& row : rows_)
        if (row->entry == k) return;
    // The row a finished file left; there is always one, as no more files run than rows exist.
    for (const auto& row : rows_)
        if (!row->entry || entries_[*row->entry]->done) return ShowInRow(*row, k);
    ShowInRow(AddRow(), k);
}

void TFormWAVtoMP3::ItemFinished(size_t k, int result, const QString& reason) {
    Entry& entry = *entries_[k];
    entry.done = true;
    entry.percent = 100;
    ++finishedCount_;
    for (const auto& row : rows_)
        if (row->entry == k) ShowInRow(*row, std::nullopt);
    const TPlannedItem& item = plan_.Items[entry.planIndex];
    QString status;
    switch (result) {
    case Success:
        ++totals_.Converted;
        status = QStringLiteral("Success");
        break;
    case Skipped:
        ++totals_.Skipped;
        status = QStringLiteral("Skip");
        break;
    case Failed:
        ++totals_.Failed;
        totals_.Failures.push_back({item.Source, reason.toStdString()});
        status = QStringLiteral("Error");
        break;
    default:
        ++totals_.Cancelled;
        break;
    }
    if (OnItemDone) OnItemDone(entry.planIndex, status, result == Cancelled ? QString() : reason);
    Refresh();
    FinishIfDone();
}

void TFormWAVtoMP3::Refresh() {
    for (const auto& entry : entries_)
        if (entry->started && !entry->done)
            entry->percent = entry->progress.load(std::memory_order_relaxed);
    for (const auto& row : rows_)
        if (row->entry) row->bar->setValue(entries_[*row->entry]->percent);
    double done = 0;
    for (const auto& entry : entries_)
        done += double(entry->size) * entry->percent / 100.0;
    const double fraction = totalSize_ ? done / double(totalSize_) : 1.0;
    ProgressBar->setValue(int(fraction * 1000));
    const qint64 elapsed = clock_.isValid() ? clock_.elapsed() : 0;
    // A guess from the first moments of a batch only jumps about.
    if (!finished_ && fraction >= 0.02 && fraction < 1.0 && elapsed >= 1500)
        LabelTime->setText(Tx(TextId::ProgElapsedLeft)
                               .arg(RunClock(elapsed),
                                    RunClock(qint64(elapsed * (1 - fraction) / fraction))));
    else
        LabelTime->setText(Tx(TextId::ProgElapsed).arg(RunClock(elapsed)));
}

void TFormWAVtoMP3::CancelItem(size_t planIndex) {
    for (auto& entry : entries_)
        if (entry->planIndex == planIndex) entry->cancel.store(true);
}

void TFormWAVtoMP3::Stop() {
    stopped_ = true;
    if (pool_) pool_->Stop();
    for (auto& entry : entries_)
        entry->cancel.store(true);
    ButtonStop->setEnabled(false);
    FinishIfDone();
}

void TFormWAVtoMP3::FinishIfDone() {
    if (finished_ || !clock_.isValid()) return;
    // Every job started is reported finished; after Stop the rest never start.
    if (pool_) {
        if (finishedCount_ < entries_.size() && !stopped_) return;
        if (finishedCount_ < startedCount_) return;
        pool_->Wait();
        // A job may have been taken from the pool just before Stop: it has reported by now.
        TakeMail();
        if (finished_ || finishedCount_ < startedCount_) return;
    }
    finished_ = true;
    TimerWAVtoMP3->stop();
    for (const auto& entry : entries_) {
        if (entry->done) continue;
        ++totals_.Cancelled; // never started after Stop
        if (OnItemDone) OnItemDone(entry->planIndex, QString(), QString());
    }
    totals_.ElapsedMs = clock_.elapsed();
    Refresh();
    if (OnFinished) OnFinished(totals_);
    done(QDialog::Accepted);
}

void TFormWAVtoMP3::reject() {
    if (finished_) {
        QDialog::reject();
        return;
    }
    Stop();
}
