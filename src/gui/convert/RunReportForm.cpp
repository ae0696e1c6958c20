/*
 * Shows the report of the last conversion run as a read-only table and copies its rows as
 * tab-separated text. One report is held in a function-local static: KeepLastRunReport replaces
 * it, and the dialog's constructor reads it once through LastRunReport, so a report kept later
 * appears only in a dialog created afterwards. Copying reads the table's cells rather than the
 * report, so the clipboard gets the same wording as the screen.
 */
#include "gui/convert/RunReportForm.h"

#include "gui/app/Seams.h"
#include "gui/lang/UiTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Empty until the first report is kept, which is how the dialog tells "no run yet" from a run with
// no items. Code outside gets only the const view.
std::optional<TRunReport>& Kept() {
    static std::optional<TRunReport> report;
    return report;
}

// Any word other than the three tested, an empty one included, is shown as cancelled.
QString ResultText(const std::string& result) {
    if (result == "success") return TxPlain(TextId::ReportSuccess);
    if (result == "skipped") return TxPlain(TextId::ReportSkipped);
    if (result == "error") return TxPlain(TextId::ReportError);
    return TxPlain(TextId::ReportCancelled);
}

QString Seconds(double s) {
    return QString::number(s, 'f', 1);
}

// Zero gives a dash instead of a size. Other values use the default locale and QLocale's default
// 1024-based units, so 1536 reads "1.50 KiB" in English.
QString Bytes(uint64_t n) {
    return n ? QLocale().formattedDataSize(qint64(n)) : QStringLiteral("-");
}

} // namespace

const std::optional<TRunReport>& LastRunReport() {
    return Kept();
}

// Overwrites the object that LastRunReport refers to, so references into the old report's items
// must not be held across this call.
void KeepLastRunReport(TRunReport report) {
    Kept() = std::move(report);
}

TFormRunReport::TFormRunReport(QWidget* owner) : QDialog(owner) {
    setObjectName("FormRunReport");
    setWindowTitle(TxPlain(TextId::ReportTitle));
    LabelTotals = new QLabel(this);
    LabelTotals->setObjectName("LabelTotals");
    TableReport = new QTableWidget(this);
    TableReport->setObjectName("TableReport");
    TableReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // TableText asks for selectedRows(), which lists only rows selected in every column; selecting
    // whole rows makes a click on one cell count.
    TableReport->setSelectionBehavior(QAbstractItemView::SelectRows);
    const QStringList headings = {TxPlain(TextId::ReportInput),  TxPlain(TextId::ReportResult),
                                  TxPlain(TextId::ReportReason), TxPlain(TextId::ReportOutput),
                                  TxPlain(TextId::ReportSeconds), TxPlain(TextId::ReportLength),
                                  TxPlain(TextId::ReportSizes)};
    TableReport->setColumnCount(int(headings.size()));
    TableReport->setHorizontalHeaderLabels(headings);
    TableReport->verticalHeader()->setVisible(false);
    ButtonCopy = new QPushButton(Tx(TextId::ReportCopy), this);
    ButtonCopy->setObjectName("ButtonCopy");
    ButtonClose = new QPushButton(Tx(TextId::TipClose), this);
    ButtonClose->setObjectName("ButtonClose");
    ButtonClose->setDefault(true);

    const std::optional<TRunReport>& report = LastRunReport();
    if (!report) {
        LabelTotals->setText(TxPlain(TextId::ReportNone));
        ButtonCopy->setEnabled(false);
    } else {
        LabelTotals->setText(TxPlain(TextId::RunCounts)
                                 .arg(report->Converted)
                                 .arg(report->Skipped)
                                 .arg(report->Failed)
                                 .arg(report->Cancelled));
        // The rows must exist before setItem can place cells in them.
        TableReport->setRowCount(int(report->Items.size()));
        int row = 0;
        for (const TReportItem& item : report->Items) {
            QString reason = TxReason(item.Reason);
            if (item.SourceTrashed)
                reason = reason.isEmpty() ? TxPlain(TextId::ReportTrashed)
                                          : reason + "; " + TxPlain(TextId::ReportTrashed);
            // Same order as the headings, which set the column count: a column added to one list
            // must be added to the other. A length of zero or less becomes a dash.
            const QString cells[] = {
                QString::fromStdString(item.Input),
                ResultText(item.Result),
                reason,
                QString::fromStdString(item.Output),
                Seconds(item.Seconds),
                item.LengthSeconds > 0 ? Seconds(item.LengthSeconds) : QStringLiteral("-"),
                Bytes(item.InputBytes) + " / " + Bytes(item.OutputBytes)};
            for (int col = 0; col < int(std::size(cells)); ++col)
                TableReport->setItem(row, col, new QTableWidgetItem(cells[col]));
            ++row;
        }
        TableReport->resizeColumnsToContents();
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonCopy);
    buttons->addWidget(ButtonClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(LabelTotals);
    column->addWidget(TableReport, 1);
    column->addLayout(buttons);
    resize(760, 360);

    connect(ButtonCopy, &QPushButton::clicked, this,
            Guarded(this, &TFormRunReport::ButtonCopyClick));
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

// Starts with the headings even when only some rows are selected. A cell without an item becomes
// an empty string, so later cells stay under their headings.
QString TFormRunReport::TableText() const {
    // The selected rows, or all of them when none is selected.
    QList<int> rows;
    for (const QModelIndex& index : TableReport->selectionModel()->selectedRows())
        rows << index.row();
    // The selection need not come in table order: rows picked as 4, then 1, are copied as 1, then
    // 4.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty())
        for (int r = 0; r < TableReport->rowCount(); ++r)
            rows << r;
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
    // join() puts line breaks only between lines; the extra one ends the last row too.
    return lines.join('\n') + '\n';
}

void TFormRunReport::ButtonCopyClick() {
    QApplication::clipboard()->setText(TableText());
}
