#include "gui/dialogs/BatchWindow.h"

#include "gui/common/AppState.h"
#include "gui/common/DialogLook.h"
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"
#include "gui/dialogs/RunReportWindow.h"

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

namespace {

TItemEncoder& EncoderOverride() {
    static TItemEncoder encoder;
    return encoder;
}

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

void SetRunItemEncoder(TItemEncoder encoder) {
    EncoderOverride() = std::move(encoder);
}

struct TBatchWindow::Row {
    std::optional<size_t> planIndex; // the file it shows
    QWidget* widget = nullptr;
    QLabel* name = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;
};

TBatchWindow::TBatchWindow(QWidget* owner, TBatchPlan plan, TOptionRecord options, unsigned jobs)
    : TBatchWindow(owner,
                   std::make_unique<TConversionRun>(std::move(plan), std::move(options), jobs,
                                                    EncoderOverride()),
                   nullptr) {}

TBatchWindow::TBatchWindow(QWidget* owner, TConversionRun& run)
    : TBatchWindow(owner, nullptr, &run) {}

TBatchWindow::TBatchWindow(QWidget* owner, std::unique_ptr<TConversionRun> owned,
                           TConversionRun* borrowed)
    : QDialog(owner), run_(std::move(owned)), view_(run_ ? run_.get() : borrowed) {
    setObjectName(QStringLiteral("FormWAVtoMP3"));
    // Named after the action that made the plan: "WAV to MP3" over a batch of FLAC files says
    // the wrong thing.
    SetDialogFrame(this,
                   Tx(view_->Plan().Action == TBatchAction::WavToMp3 ? TextId::ProgTitle
                                                                     : TextId::ProgTitleAudio));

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
    connect(TimerWAVtoMP3, &QTimer::timeout, this, Guarded(this, &TBatchWindow::Refresh));
    connect(ButtonStop, &QPushButton::clicked, this, Guarded(this, &TBatchWindow::Stop));

    // The first files to start are known: the window opens showing them.
    const TBatchPlan& items = view_->Plan();
    size_t shown = 0;
    for (size_t i = 0; i < items.Items.size() && shown < view_->Workers(); ++i)
        if (items.Items[i].Outcome == TItemOutcome::Convert) {
            ShowInRow(AddRow(), i, 0);
            ++shown;
        }

    // An item's end wakes the window at once rather than at the next tick. The run outlives no
    // window: the destructor stops and waits for it first. A run shown for its owner keeps the
    // owner's hooks (it may be running already); the owner wakes the window through Wake.
    if (run_) {
        run_->OnItemEnd = [this](const TRunItem&) { Wake(); };
        run_->OnRunEnd = [this](const TRunTotals&) {
            if (AtRunEnd) AtRunEnd(*run_);
            Wake();
        };
    }

    // Measured with the widest texts the run will show, so none is cut later.
    const qint64 longest = 10 * 3600 * 1000;
    const size_t count = view_->ItemCount();
    LabelFiles->setText(Tx(TextId::ProgFileOf).arg(count).arg(count));
    LabelTime->setText(Tx(TextId::ProgElapsedLeft).arg(RunClock(longest), RunClock(longest)));
    FitDialog(this, 432, 0);
    LabelFiles->setText(Tx(TextId::ProgFileOf).arg(0).arg(count));
    LabelTime->setText(Tx(TextId::ProgElapsed).arg(RunClock(0)));
}

TBatchWindow::~TBatchWindow() {
    run_.reset();
}

TBatchWindow::Row& TBatchWindow::AddRow() {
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
            if (r->planIndex) CancelItem(*r->planIndex);
        });
    });
    line->addWidget(row->name);
    line->addWidget(row->bar, 1);
    line->addWidget(row->cancel);
    Rows->layout()->addWidget(row->widget);
    rows_.push_back(std::move(row));
    return *rows_.back();
}

void TBatchWindow::ShowInRow(Row& row, std::optional<size_t> planIndex, int percent) {
    row.bar->setValue(percent);
    if (row.planIndex == planIndex) return;
    row.planIndex = planIndex;
    QString path;
    if (planIndex) {
        // Every track of a sheet has the sheet for its source; the track's own name tells the
        // rows apart.
        const TPlannedItem& planned = view_->Plan().Items[*planIndex];
        path = planned.Part ? Decoded(planned.Output) : Decoded(planned.Source);
    }
    row.name->setText(ElidedPath(path, row.name->fontMetrics(), row.name->width()));
    row.name->setToolTip(path);
    row.bar->setAccessibleDescription(path);
    row.cancel->setAccessibleDescription(path);
    row.cancel->setEnabled(planIndex.has_value());
}

void TBatchWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started from the event loop rather than from inside show(), so whoever shows the window
    // (the modal loop, a test driver) is ready before the first result arrives.
    if (!started_) {
        started_ = true;
        QTimer::singleShot(0, this, Guarded(this, &TBatchWindow::Start));
    }
}

void TBatchWindow::Wake() {
    QMetaObject::invokeMethod(this, "Refresh", Qt::QueuedConnection);
}

void TBatchWindow::Start() {
    TimerWAVtoMP3->start();
    if (!view_->Started()) view_->Start();
    Refresh();
}

void TBatchWindow::Refresh() {
    if (finished_ || !view_->Started()) return;
    // In this order, so that every item counted as ended is seen ended.
    const bool ended = view_->Finished();
    const std::vector<size_t> endedItems = view_->EndedSince(reported_);
    const std::vector<TRunItem> items = view_->Items();
    auto itemAt = [&items](size_t planIndex) -> const TRunItem& {
        return *std::find_if(items.begin(), items.end(),
                             [planIndex](const TRunItem& i) { return i.PlanIndex == planIndex; });
    };
    for (const size_t index : endedItems) {
        ++reported_;
        const TRunItem& item = itemAt(index);
        static const char* const statuses[] = {"", "Success", "Skip", "Error", ""};
        if (OnItemDone)
            OnItemDone(index, QString::fromLatin1(statuses[int(item.Result)]),
                       // A converted file that the user should hear about all the same says why.
                       QString::fromStdString(item.Result == TRunResult::Success ? item.Warning
                                                                                 : item.Reason));
    }
    LabelFiles->setText(Tx(TextId::ProgFileOf).arg(view_->StartedCount()).arg(items.size()));

    // Rows keep the file they show while it runs; a file that starts takes a row left free.
    const std::vector<size_t> running = view_->Running();
    for (const auto& row : rows_)
        if (row->planIndex &&
            std::find(running.begin(), running.end(), *row->planIndex) == running.end())
            ShowInRow(*row, std::nullopt, 0);
    for (const size_t index : running) {
        const int percent = itemAt(index).Percent;
        auto shown = std::find_if(rows_.begin(), rows_.end(),
                                  [index](const auto& r) { return r->planIndex == index; });
        if (shown == rows_.end())
            shown = std::find_if(rows_.begin(), rows_.end(),
                                 [](const auto& r) { return !r->planIndex; });
        ShowInRow(shown != rows_.end() ? **shown : AddRow(), index, percent);
    }

    ProgressBar->setValue(int(view_->Progress() * 1000));
    const qint64 elapsed = view_->ElapsedMs();
    if (const auto left = view_->LeftMs())
        LabelTime->setText(Tx(TextId::ProgElapsedLeft).arg(RunClock(elapsed), RunClock(*left)));
    else
        LabelTime->setText(Tx(TextId::ProgElapsed).arg(RunClock(elapsed)));

    if (!ended || reported_ < view_->FinishedCount()) return;
    finished_ = true;
    TimerWAVtoMP3->stop();
    view_->Wait();
    KeepLastRunReport(ReportOf(*view_));
    if (OnFinished) OnFinished(view_->Totals());
    done(QDialog::Accepted);
}

void TBatchWindow::CancelItem(size_t planIndex) {
    view_->CancelItem(planIndex);
}

void TBatchWindow::Stop() {
    ButtonStop->setEnabled(false);
    view_->Stop();
    Refresh();
}

void TBatchWindow::reject() {
    if (finished_) {
        QDialog::reject();
        return;
    }
    Stop();
}
