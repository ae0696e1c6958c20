#pragma once
// "Convert > Last run's report...": the report of the window's last conversion run as a table the
// user can select and copy. The report is kept when a run ends, until the next one ends.
#include "core/batch/RunReport.h"

#include <QDialog>

#include <optional>
#include <vector>

class QPushButton;
class QTableWidget;
class QLabel;

const std::optional<TRunReport>& LastRunReport();
void KeepLastRunReport(TRunReport report);

class TRunReportWindow : public QDialog {
    Q_OBJECT
public:
    explicit TRunReportWindow(QWidget* owner = nullptr);

    QLabel* LabelTotals;
    QTableWidget* TableReport;
    QPushButton* ButtonCopy;
    QPushButton* ButtonClose;

    // The table as text, a line per row with tabs between the cells, headings first: what Copy
    // puts on the clipboard.
    QString TableText() const;

private:
    void ButtonCopyClick();
};

// The end of a run that did not simply convert everything: the counts and the time, and a table
// of the items that failed, were skipped or were cancelled, or converted with a warning, each with
// its reason. Never taller than the screen: a run of thousands of failures scrolls in the table.
struct TSummaryRow {
    QString Input;
    QString Result;
    QString Reason;
};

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
