/*
 * Keeps the report of the last run in memory and shows a run's outcome in two dialogs: a full
 * table that can be sorted, filtered and copied, and a shorter summary of the items that did not
 * convert cleanly. A report has to be stored with KeepLastRunReport before TRunReportWindow is
 * built, because the constructor fills its table once and does not look again. The summary window
 * takes ready-made rows, which SummaryRowsOf draws from a TConversionRun. Both tables use
 * TSortCell and the TResultKind order, so failures come first in the summary and in the report's
 * opening sort. Copying in either window yields tab-separated lines under a heading line.
 */
#include "gui/dialogs/RunReportWindow.h"

#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The single slot behind LastRunReport and KeepLastRunReport. As a function-local static it is
// built on first use and lives until the program ends; it stays empty until a report is kept.
std::optional<TRunReport>& Kept() {
    static std::optional<TRunReport> report;
    return report;
}

// The five results the counts tell apart, in the order the tables list them: what needs the
// user first.
enum class TResultKind { Failed, Warned, Skipped, Cancelled, Converted };

// Maps a report item's result text to a kind. A success that carries a reason counts as Warned,
// and any text other than "success", "skipped" or "error" ends up as Cancelled, so a new result
// text needs its own line here.
TResultKind KindOf(const TReportItem& item) {
    if (item.Result == "success")
        return item.Reason.empty() ? TResultKind::Converted : TResultKind::Warned;
    if (item.Result == "skipped") return TResultKind::Skipped;
    if (item.Result == "error") return TResultKind::Failed;
    return TResultKind::Cancelled;
}

// The same texts serve the result cells, the filter box and the summary rows. Converted is handled
// by the default, so a kind added to the enum without a case would be shown as a success.
QString KindText(TResultKind kind) {
    switch (kind) {
    case TResultKind::Failed:
        return TxPlain(TextId::ReportError);
    case TResultKind::Warned:
        return TxPlain(TextId::ReportWarned);
    case TResultKind::Skipped:
        return TxPlain(TextId::ReportSkipped);
    case TResultKind::Cancelled:
        return TxPlain(TextId::ReportCancelled);
    default:
        return TxPlain(TextId::ReportSuccess);
    }
}

// One decimal, with a point whatever the locale: 12.34 becomes "12.3". Sorting uses the unrounded
// number held as the cell's key.
QString Seconds(double s) {
    return QString::number(s, 'f', 1);
}

// Zero is shown as "-" rather than as a size of 0 bytes.
QString Bytes(uint64_t n) {
    return n ? QLocale().formattedDataSize(qint64(n)) : QStringLiteral("-");
}

// The order a cell sorts by where its text would sort wrongly (numbers, results), and the result
// of a row, on its result cell.
constexpr int SortKeyRole = Qt::UserRole;
// Kept apart from SortKeyRole because the sort key of a result cell also encodes the row, so the
// filter could not compare it with a plain kind.
constexpr int KindRole = Qt::UserRole + 1;

// The order must match both the headings list and the cells array in the TRunReportWindow
// constructor, which are filled by position.
enum Column { ColInput, ColResult, ColReason, ColOutput, ColSeconds, ColLength, ColSizes };

// A table cell that shows its text on one line and may carry a numeric sort key. Cells without a
// key sort by their text.
class TSortCell : public QTableWidgetItem {
public:
    TSortCell(const QString& text, std::optional<double> key) : QTableWidgetItem(OneLine(text)) {
        // The row stays one line high; the whole text is a hover away.
        setToolTip(text);
        // With no key the role stays unset, and that is how operator< knows to compare texts.
        if (key) setData(SortKeyRole, *key);
    }
    // Numbers are compared only when both cells have a key. Without this, "10.0" would sort before
    // "9.5", since text is compared character by character.
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant a = data(SortKeyRole), b = other.data(SortKeyRole);
        if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
        return QTableWidgetItem::operator<(other);
    }

private:
    // Newlines become spaces in the shown text, which is also what the copy functions read, so a
    // reason of several lines cannot break a copied row in two.
    static QString OneLine(QString text) {
        return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
};

// Rows one line high, whatever the texts hold.
void OneLineRows(QTableWidget* table) {
    table->setWordWrap(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(0);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().lineSpacing() + 6);
}

} // namespace

// The reference is to the slot itself: a later KeepLastRunReport changes what it refers to, so a
// caller should not hold on to details of the report across a new run.
const std::optional<TRunReport>& LastRunReport() {
    return Kept();
}

// Replaces the earlier report; only one is held at a time.
void KeepLastRunReport(TRunReport report) {
    Kept() = std::move(report);
}

// The converted count passed in includes the files with a warning, so warned must not exceed
// converted or the unsigned subtraction would wrap. With 10 converted and 2 warned the text gets 8
// and 2; with no warnings the shorter text is used and gets 10. The order of the arg calls has to
// agree with the placeholders in the texts.
QString RunCountsText(size_t converted, size_t warned, size_t skipped, size_t failed,
                      size_t cancelled) {
    if (warned == 0)
        return Tx(TextId::RunCounts).arg(converted).arg(skipped).arg(failed).arg(cancelled);
    return Tx(TextId::RunCountsWarned)
        .arg(converted - warned)
        .arg(warned)
        .arg(skipped)
        .arg(failed)
        .arg(cancelled);
}

// Builds the summary's rows from the finished items of a run, leaving out successes without a
// warning. The caller may pass skipReason to word the skips from the planned item; an empty
// function falls back to the reason stored with the run item.
std::vector<TSummaryRow>
SummaryRowsOf(const TConversionRun& run,
              const std::function<QString(const TPlannedItem&)>& skipReason) {
    // Paths in the plan are byte strings in the file system's encoding, so they go through
    // decodeName before being shown.
    const auto decoded = [](const std::string& s) {
        return QFile::decodeName(QByteArray::fromStdString(s));
    };
    // The kind travels beside each row just for the sort and is dropped when the rows are moved to
    // the result.
    std::vector<std::pair<TResultKind, TSummaryRow>> rows;
    for (const TRunItem& item : run.Items()) {
        if (item.State != TRunState::Done) continue;
        // Run items refer to the plan by index, not by their own position, so the source path must
        // be looked up through PlanIndex.
        const TPlannedItem& planned = run.Plan().Items[item.PlanIndex];
        TResultKind kind;
        QString reason;
        switch (item.Result) {
        case TRunResult::Success:
            if (item.Warning.empty()) continue;
            kind = TResultKind::Warned;
            reason = TxReason(item.Warning);
            break;
        case TRunResult::Skipped:
            kind = TResultKind::Skipped;
            reason = skipReason ? skipReason(planned) : TxReason(item.Reason);
            break;
        case TRunResult::Failed:
            kind = TResultKind::Failed;
            reason = TxReason(item.Reason);
            break;
        // Every other result counts as cancelled, and its reason column stays empty.
        default:
            kind = TResultKind::Cancelled;
            break;
        }
        rows.push_back({kind, {decoded(planned.Source), KindText(kind), reason}});
    }
    // The sort must be stable so that items of one kind keep the order of the run: failed,
    // skipped, failed becomes both failures in their old order, then the skip.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TSummaryRow> out;
    out.reserve(rows.size());
    for (auto& r : rows)
        out.push_back(std::move(r.second));
    return out;
}

// Builds the controls, fills the table from the kept report, sorts it, and then sizes columns and
// window. The signals are connected last, so filling and the first sort do not call ApplyFilter;
// nothing is hidden yet, as the filter starts on its first entry.
TRunReportWindow::TRunReportWindow(QWidget* owner) : QDialog(owner) {
    setObjectName("FormRunReport");
    setWindowTitle(TxPlain(TextId::ReportTitle));
    LabelTotals = new QLabel(this);
    LabelTotals->setObjectName("LabelTotals");
    LabelTotals->setTextFormat(Qt::PlainText);
    LabelTotals->setWordWrap(true);
    ComboShow = new QComboBox(this);
    ComboShow->setObjectName("ComboShow");
    ComboShow->setAccessibleName(TxPlain(TextId::ReportShow));
    auto* showLabel = new QLabel(Tx(TextId::ReportShow), this);
    showLabel->setBuddy(ComboShow);
    // The item data is what ApplyFilter reads: -1 stands for all rows, any other value is a
    // TResultKind as a number.
    ComboShow->addItem(TxPlain(TextId::ReportShowAll), -1);
    for (TResultKind kind : {TResultKind::Failed, TResultKind::Warned, TResultKind::Skipped,
                             TResultKind::Cancelled, TResultKind::Converted})
        ComboShow->addItem(KindText(kind), int(kind));
    TableReport = new QTableWidget(this);
    TableReport->setObjectName("TableReport");
    TableReport->setAccessibleName(TxPlain(TextId::ReportTitle));
    TableReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TableReport->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A path keeps its file name in view, a reason its start and its end.
    TableReport->setTextElideMode(Qt::ElideMiddle);
    OneLineRows(TableReport);
    const QStringList headings = {TxPlain(TextId::ReportInput),   TxPlain(TextId::ReportResult),
                                  TxPlain(TextId::ReportReason),  TxPlain(TextId::ReportOutput),
                                  TxPlain(TextId::ReportSeconds), TxPlain(TextId::ReportLength),
                                  TxPlain(TextId::ReportSizes)};
    TableReport->setColumnCount(int(headings.size()));
    TableReport->setHorizontalHeaderLabels(headings);
    TableReport->verticalHeader()->setVisible(false);
    TableReport->horizontalHeader()->setStretchLastSection(true);
    ButtonCopy = new QPushButton(Tx(TextId::ReportCopy), this);
    ButtonCopy->setObjectName("ButtonCopy");
    ButtonClose = new QPushButton(Tx(TextId::ReportClose), this);
    ButtonClose->setObjectName("ButtonClose");
    ButtonClose->setDefault(true);

    const std::optional<TRunReport>& report = LastRunReport();
    // Without a report the table keeps its headings but has no rows, and copying and filtering are
    // switched off.
    if (!report) {
        LabelTotals->setText(TxPlain(TextId::ReportNone));
        ButtonCopy->setEnabled(false);
        ComboShow->setEnabled(false);
    } else {
        LabelTotals->setText(RunCountsText(report->Converted, report->Warned, report->Skipped,
                                           report->Failed, report->Cancelled));
        TableReport->setRowCount(int(report->Items.size()));
        int row = 0;
        for (const TReportItem& item : report->Items) {
            // The note that the source was trashed shares the reason column: alone if there is no
            // reason, otherwise after "; ".
            QString reason = TxReason(item.Reason);
            if (item.SourceTrashed)
                reason = reason.isEmpty() ? TxPlain(TextId::ReportTrashed)
                                          : reason + "; " + TxPlain(TextId::ReportTrashed);
            const TResultKind kind = KindOf(item);
            // Within one result the rows keep the list's order.
            const double rank = double(kind) * double(report->Items.size() + 1) + row;
            // The table takes ownership of each cell in setItem. The sizes column shows input and
            // output but sorts by the input size, and an unknown length shows "-" while sorting by
            // its number.
            TSortCell* cells[] = {
                new TSortCell(QString::fromStdString(item.Input), {}),
                new TSortCell(KindText(kind), rank),
                new TSortCell(reason, {}),
                new TSortCell(QString::fromStdString(item.Output), {}),
                new TSortCell(Seconds(item.Seconds), item.Seconds),
                new TSortCell(item.LengthSeconds > 0 ? Seconds(item.LengthSeconds)
                                                     : QStringLiteral("-"),
                              item.LengthSeconds),
                new TSortCell(Bytes(item.InputBytes) + " / " + Bytes(item.OutputBytes),
                              double(item.InputBytes))};
            // The kind is stored on the item, so it moves along when a sort rearranges the rows.
            cells[ColResult]->setData(KindRole, int(kind));
            for (int col = 0; col < int(std::size(cells)); ++col)
                TableReport->setItem(row, col, cells[col]);
            ++row;
        }
        // Set before sorting is enabled, because enabling sorts at once by the indicated column.
        // Sorting stays off while the rows are filled, since each setItem could otherwise move a
        // row and the next cells would land in the wrong one.
        TableReport->horizontalHeader()->setSortIndicator(ColResult, Qt::AscendingOrder);
        TableReport->setSortingEnabled(true);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(showLabel);
    buttons->addWidget(ComboShow);
    buttons->addStretch(1);
    buttons->addWidget(ButtonCopy);
    buttons->addWidget(ButtonClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(LabelTotals);
    column->addWidget(TableReport, 1);
    column->addLayout(buttons);

    // As wide as the columns need, within most of the screen; what still does not fit is
    // shortened rather than pushed out of view.
    TableReport->horizontalHeader()->setResizeContentsPrecision(200);
    TableReport->resizeColumnsToContents();
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The 48 pixels leave room beside the columns and are taken off again for FitColumns. On a
    // screen 1440 wide, columns of 1500 ask for 1548, are held to 1296, and then have to fit in
    // 1248.
    const int width =
        std::clamp(TableReport->horizontalHeader()->length() + 48, 760, room.width() * 9 / 10);
    FitColumns(width - 48);
    resize(width, std::min(420, room.height() * 8 / 10));

    connect(ComboShow, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TRunReportWindow::ApplyFilter));
    // A sort moves the items between rows; the rows hidden must follow.
    connect(TableReport->model(), &QAbstractItemModel::layoutChanged, this,
            Guarded(this, &TRunReportWindow::ApplyFilter));
    connect(ButtonCopy, &QPushButton::clicked, this,
            Guarded(this, &TRunReportWindow::ButtonCopyClick));
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

// Shrinks the three text columns until the table fits the width; the short columns keep their
// size. It reads the current section sizes, so resizeColumnsToContents has to run first.
void TRunReportWindow::FitColumns(int width) {
    QHeaderView* header = TableReport->horizontalHeader();
    std::vector<int> wide = {ColInput, ColReason, ColOutput};
    int left = width;
    for (int c = 0; c < TableReport->columnCount(); ++c)
        if (std::find(wide.begin(), wide.end(), c) == wide.end()) left -= header->sectionSize(c);
    // The narrowest first: what one does not need, the others may take.
    std::sort(wide.begin(), wide.end(),
              [header](int a, int b) { return header->sectionSize(a) < header->sectionSize(b); });
    const int least = fontMetrics().averageCharWidth() * 12;
    for (size_t i = 0; i < wide.size(); ++i) {
        // Each column is offered an equal part of what is left. With 600 left and columns of 100,
        // 300 and 500, the first keeps 100, the second gets 500 / 2 = 250 and the third the
        // remaining 250. The floor of about 12 characters holds even when left is small or
        // negative; the table is then wider than asked.
        const int share = std::max(least, left / int(wide.size() - i));
        const int size = std::min(header->sectionSize(wide[i]), share);
        header->resizeSection(wide[i], size);
        left -= size;
    }
}

// Hides the rows whose kind differs from the chosen one. It sets every row afresh, because hiding
// belongs to the row position and not to the items, which a sort moves.
void TRunReportWindow::ApplyFilter() {
    const int shown = ComboShow->currentData().toInt();
    for (int r = 0; r < TableReport->rowCount(); ++r) {
        const QTableWidgetItem* result = TableReport->item(r, ColResult);
        TableReport->setRowHidden(r,
                                  shown >= 0 && result && result->data(KindRole).toInt() != shown);
    }
}

// Returns the headings and rows as tab-separated lines, in the order now on screen. If every
// selected row is hidden by the filter, the result is the same as with no selection: all the shown
// rows.
QString TRunReportWindow::TableText() const {
    // The selected rows, or all of them when none is selected; only those the filter shows.
    QList<int> rows;
    for (const QModelIndex& index : TableReport->selectionModel()->selectedRows())
        if (!TableReport->isRowHidden(index.row())) rows << index.row();
    // The selection does not promise its rows from top to bottom, so they are put in table order.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty())
        for (int r = 0; r < TableReport->rowCount(); ++r)
            if (!TableReport->isRowHidden(r)) rows << r;
    QStringList lines;
    QStringList cells;
    for (int c = 0; c < TableReport->columnCount(); ++c)
        cells << TableReport->horizontalHeaderItem(c)->text();
    lines << cells.join('\t');
    for (int r : rows) {
        cells.clear();
        for (int c = 0; c < TableReport->columnCount(); ++c)
            cells << (TableReport->item(r, c) ? TableReport->item(r, c)->text() : QString());
        lines << cells.join('\t');
    }
    return lines.join('\n') + '\n';
}

void TRunReportWindow::ButtonCopyClick() {
    QApplication::clipboard()->setText(TableText());
}

// Shows the counts and, if there are rows, the list of what needs attention. Sorting is not
// enabled here, so the rows stay in the order given by the caller.
TRunSummaryWindow::TRunSummaryWindow(QWidget* owner, const QString& counts,
                                     const std::vector<TSummaryRow>& rows)
    : QDialog(owner) {
    setObjectName("FormRunSummary");
    setWindowTitle(TxPlain(TextId::RunDone));
    LabelCounts = new QLabel(counts, this);
    LabelCounts->setObjectName("LabelCounts");
    LabelCounts->setTextFormat(Qt::PlainText);
    LabelCounts->setWordWrap(true);
    LabelCounts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* listLabel = new QLabel(TxPlain(TextId::SummaryList), this);
    TableItems = new QTableWidget(int(rows.size()), 3, this);
    TableItems->setObjectName("TableItems");
    TableItems->setAccessibleName(TxPlain(TextId::SummaryList));
    listLabel->setBuddy(TableItems);
    TableItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TableItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    OneLineRows(TableItems);
    TableItems->setHorizontalHeaderLabels({TxPlain(TextId::ReportInput),
                                           TxPlain(TextId::ReportResult),
                                           TxPlain(TextId::ReportReason)});
    TableItems->verticalHeader()->setVisible(false);
    TableItems->horizontalHeader()->setStretchLastSection(true);
    int row = 0;
    for (const TSummaryRow& r : rows) {
        const QString cells[] = {r.Input, r.Result, r.Reason};
        for (int col = 0; col < 3; ++col)
            TableItems->setItem(row, col, new TSortCell(cells[col], {}));
        ++row;
    }
    // Measuring every row of a long run costs more than it shows; the first ones tell the width.
    TableItems->horizontalHeader()->setResizeContentsPrecision(200);
    TableItems->resizeColumnsToContents();
    // With no rows the window comes down to the counts and the buttons.
    listLabel->setVisible(!rows.empty());
    TableItems->setVisible(!rows.empty());

    ButtonCopy = new QPushButton(Tx(TextId::ReportCopy), this);
    ButtonCopy->setObjectName("ButtonCopy");
    ButtonClose = new QPushButton(Tx(TextId::ButtonOK), this);
    ButtonClose->setObjectName("ButtonClose");
    ButtonClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonCopy);
    buttons->addWidget(ButtonClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(LabelCounts);
    column->addWidget(listLabel);
    column->addWidget(TableItems, 1);
    column->addLayout(buttons);

    // As wide as the reasons need and as tall as the rows need, within most of the screen; the
    // table scrolls the rest.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int wanted = TableItems->horizontalHeader()->length() + 40;
    // Room for the heading and at most 40 rows, so 500 rows ask for no more height than 40; an
    // empty list adds nothing.
    const int rowsHeight = rows.empty() ? 0
                                        : TableItems->horizontalHeader()->height() +
                                              TableItems->verticalHeader()->defaultSectionSize() *
                                                  int(std::min<size_t>(rows.size(), 40)) +
                                              8;
    const int width = std::clamp(wanted, 480, room.width() * 9 / 10);
    // The rows' height is added to the layout's own hint, then held to 80 percent of the usable
    // screen: 720 on a height of 900.
    const int height = std::min(sizeHint().height() + rowsHeight, room.height() * 8 / 10);
    setMaximumHeight(room.height());
    resize(width, height);

    connect(ButtonCopy, &QPushButton::clicked, this,
            Guarded(this, &TRunSummaryWindow::ButtonCopyClick));
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

// The counts come first, then the whole table whatever is selected. The headings are left out when
// there are no rows, so the text is then just the counts.
QString TRunSummaryWindow::Text() const {
    QStringList lines{LabelCounts->text()};
    if (TableItems->rowCount() > 0) {
        QStringList cells;
        for (int c = 0; c < TableItems->columnCount(); ++c)
            cells << TableItems->horizontalHeaderItem(c)->text();
        lines << cells.join('\t');
        for (int r = 0; r < TableItems->rowCount(); ++r) {
            cells.clear();
            for (int c = 0; c < TableItems->columnCount(); ++c)
                cells << (TableItems->item(r, c) ? TableItems->item(r, c)->text() : QString());
            lines << cells.join('\t');
        }
    }
    return lines.join('\n') + '\n';
}

void TRunSummaryWindow::ButtonCopyClick() {
    QApplication::clipboard()->setText(Text());
}
