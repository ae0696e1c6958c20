#pragma once
// "Convert > Last run's report...": the report of the window's last conversion run as a table the
// user can select and copy. The report is kept when a run ends, until the next one ends.
#include "core/convert/RunReport.h"

#include <QDialog>

#include <optional>

class QPushButton;
class QTableWidget;
class QLabel;

const std::optional<TRunReport>& LastRunReport();
void KeepLastRunReport(TRunReport report);

class TFormRunReport : public QDialog {
    Q_OBJECT
public:
    explicit TFormRunReport(QWidget* owner = nullptr);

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
