#include "gui/dialogs/RunReportWindow.h"

#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

std::optional<TRunReport>& Kept() {
    static std::optional<TRunReport> report;
    return report;
}

QString ResultText(const std::string& result) {
    if (result == "success") return TxPlain(TextId::ReportSuccess);
    if (result == "skipped") return TxPlain(TextId::ReportSkipped);
    if (result == "error") return TxPlain(TextId::ReportError);
    return TxPlain(TextId::ReportCancelled);
}

QString Seconds(double s) {
    return QString::number(s, 'f', 1);
}

QString Bytes(uint64_t n) {
    return n ? QLocale().formattedDataSize(qint64(n)) : QStringLiteral("-");
}

} // namespace

const std::optional<TRunReport>& LastRunReport() {
    return Kept();
}

void KeepLastRunReport(TRunReport report) {
    Kept() = std::move(report);
}

TRunReportWindow::TRunReportWindow(QWidget* owner) : QDialog(owner) {
    setObjectName("FormRunReport");
    setWindowTitle(TxPlain(TextId::ReportTitle));
    LabelTotals = new QLabel(this);
    LabelTotals->setObjectName("LabelTotals");
    TableReport = new QTableWidget(this);
    TableReport->setObjectName("TableReport");
    TableReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TableReport->setSelectionBehavior(QAbstractItemView::SelectRows);
    const QStringList headings = {TxPlain(TextId::ReportInput),   TxPlain(TextId::ReportResult),
                                  TxPlain(TextId::ReportReason),  TxPlain(TextId::ReportOutput),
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
        TableReport->setRowCount(int(report->Items.size()));
        int row = 0;
        for (const TReportItem& item : report->Items) {
            QString reason = TxReason(item.Reason);
            if (item.SourceTrashed)
                reason = reason.isEmpty() ? TxPlain(TextId::ReportTrashed)
                                          : reason + "; " + TxPlain(TextId::ReportTrashed);
            const QString cells[] = {QString::fromStdString(item.Input),
                                     ResultText(item.Result),
                                     reason,
                                     QString::fromStdString(item.Output),
                                     Seconds(item.Seconds),
                                     item.LengthSeconds > 0 ? Seconds(item.LengthSeconds)
                                                            : QStringLiteral("-"),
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
            Guarded(this, &TRunReportWindow::ButtonCopyClick));
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

QString TRunReportWindow::TableText() const {
    // The selected rows, or all of them when none is selected.
    QList<int> rows;
    for (const QModelIndex& index : TableReport->selectionModel()->selectedRows())
        rows << index.row();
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
    return lines.join('\n') + '\n';
}

void TRunReportWindow::ButtonCopyClick() {
    QApplication::clipboard()->setText(TableText());
}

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
    auto* listLabel = new QLabel(TxPlain(TextId::SummaryFailed), this);
    TableItems = new QTableWidget(int(rows.size()), 3, this);
    TableItems->setObjectName("TableItems");
    TableItems->setAccessibleName(TxPlain(TextId::SummaryFailed));
    listLabel->setBuddy(TableItems);
    TableItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TableItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableItems->setWordWrap(false);
    TableItems->setHorizontalHeaderLabels({TxPlain(TextId::ReportInput),
                                           TxPlain(TextId::ReportResult),
                                           TxPlain(TextId::ReportReason)});
    TableItems->verticalHeader()->setVisible(false);
    TableItems->horizontalHeader()->setStretchLastSection(true);
    int row = 0;
    for (const TSummaryRow& r : rows) {
        const QString cells[] = {r.Input, r.Result, r.Reason};
        for (int col = 0; col < 3; ++col) {
            auto* cell = new QTableWidgetItem(cells[col]);
            cell->setToolTip(cells[col]);
            TableItems->setItem(row, col, cell);
        }
        ++row;
    }
    // Measuring every row of a long run costs more than it shows; the first ones tell the width.
    TableItems->horizontalHeader()->setResizeContentsPrecision(200);
    TableItems->resizeColumnsToContents();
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
    const int rowsHeight = rows.empty() ? 0
                                        : TableItems->horizontalHeader()->height() +
                                              TableItems->verticalHeader()->defaultSectionSize() *
                                                  int(std::min<size_t>(rows.size(), 40)) +
                                              8;
    const int width = std::clamp(wanted, 480, room.width() * 9 / 10);
    const int height = std::min(sizeHint().height() + rowsHeight, room.height() * 8 / 10);
    setMaximumHeight(room.height());
    resize(width, height);

    connect(ButtonCopy, &QPushButton::clicked, this,
            Guarded(this, &TRunSummaryWindow::ButtonCopyClick));
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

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
