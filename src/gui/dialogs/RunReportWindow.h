#pragma once
// "Convert > Last run's report...": the report of the window's last conversion run as a table the
// user can sort, filter by result, select and copy. The report is kept when a run ends, until
// the next one ends.
#include "core/batch/RunReport.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QPushButton;
class QTableWidget;
class QLabel;

const std::optional<TRunReport>& LastRunReport();
void KeepLastRunReport(TRunReport report);

// The counts of a run's end, each item in exactly one: `converted` counts every converted item,
// `warned` those of them with a warning, which are counted apart when there are any.
QString RunCountsText(size_t converted, size_t warned, size_t skipped, size_t failed,
                      size_t cancelled);

class TRunReportWindow : public QDialog {
    Q_OBJECT
public:
    explicit TRunReportWindow(QWidget* owner = nullptr);

    QLabel* LabelTotals;
    // Which results the table shows: all, or one of the five the counts tell apart.
    QComboBox* ComboShow;
    // A row per item, failures first; a click on a heading sorts by that column.
    QTableWidget* TableReport;
    QPushButton* ButtonCopy;
    QPushButton* ButtonClose;

    // The rows shown as text, in the order shown, a line per row with tabs between the cells,
    // headings first: what Copy puts on the clipboard.
    QString TableText() const;

private:
    void ButtonCopyClick();
    // Hides the rows whose result the combo leaves out (again after a sort moves the rows).
    void ApplyFilter();
    // Widths that keep every column in view: the long ones (paths, reasons) share what the short
    // ones leave of `width`, each shortened in the middle where it must be.
    void FitColumns(int width);
};

// The end of a run that did not simply convert everything: the counts and the time, and a table
// of the items that failed, converted with a warning, were skipped or were cancelled, in that
// order, each with its reason. Never taller than the screen: a run of thousands of failures
// scrolls in the table.
struct TSummaryRow {
    QString Input;
    QString Result;
    QString Reason;
};

// The summary's rows for a run that has ended: every item it did not simply convert, exactly as
// the run's totals count them, failures first, then warnings, skips and cancels, each group in
// list order. `skipReason` words a skipped item's reason for the user ({} for the run's own).
std::vector<TSummaryRow>
SummaryRowsOf(const TConversionRun& run,
              const std::function<QString(const TPlannedItem&)>& skipReason = {});

class TRunSummaryWindow : public QDialog {
    Q_OBJECT
public:
    TRunSummaryWindow(QWidget* owner, const QString& counts, const std::vector<TSummaryRow>& rows);

    QLabel* LabelCounts;
    QTableWidget* TableItems;
    QPushButton* ButtonCopy;
    QPushButton* ButtonClose;

    // The counts, then the table (headings first) a line per row with tabs between the cells:
    // what Copy puts on the clipboard.
    QString Text() const;

private:
    void ButtonCopyClick();
};
