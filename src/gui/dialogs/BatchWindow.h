#pragma once
// The conversion window: a view of one conversion run (the core's, which tessaline-cli prints
// too): "File n of m", one bar for the batch weighted by the files' sizes, the time elapsed and
// left, and a row per file being encoded (name, bar, percentage, its own Cancel). Stop, Escape
// and the close box end the run: running files are cancelled (no partial files) and the items
// not yet started are left alone.
//
// Workers never touch a widget: the window reads the run on its own thread, ten times a second
// and whenever an item ends, and alone writes the window and, through OnItemDone, the list.
#include "core/batch/ConversionRun.h"
#include "core/settings/Options.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// A duration as the run shows it: m:ss, or h:mm:ss from an hour on.
QString RunClock(qint64 ms);

// Test hook: the item encoder of the runs the window starts from now on ({}: the real one).
void SetRunItemEncoder(TItemEncoder encoder);

class TBatchWindow : public QDialog {
    Q_OBJECT
public:
    // `jobs`: files at once, 0 for one per core.
    TBatchWindow(QWidget* owner, TBatchPlan plan, TOptionRecord options, unsigned jobs);
    // Shows a run its owner made (a mirror's sync) and may have started: the window starts it
    // only if nobody has, and leaves its hooks alone, so the owner calls Wake from its own
    // OnItemEnd. The run must outlive the window.
    TBatchWindow(QWidget* owner, TConversionRun& run);
    ~TBatchWindow() override;

    // The final Status of plan item `index`: "Success", "Skip", "Error" or "" (cancelled, or
    // never started after Stop), with the reason for an error or a skip that has one, in the
    // order the items ended. Called on the user-interface thread.
    std::function<void(size_t index, const QString& status, const QString& reason)> OnItemDone;

    // Once, when the run has ended (before the window closes).
    std::function<void(const TRunTotals&)> OnFinished;
    // Work that closes the run, on the thread that ended it, before the window hears of the end
    // (the playlist of what was converted).
    std::function<void(const TConversionRun&)> AtRunEnd;

    const TConversionRun& Run() const { return *view_; }
    // Brings the window up to the run soon, on its own thread; callable from any thread while the
    // window lives.
    void Wake();
    bool Finished() const { return finished_; }

    QLabel* LabelFiles;        // "File n of m"
    QProgressBar* ProgressBar; // the whole batch
    QLabel* LabelTime;         // elapsed, and time left once it can be told
    // One child named "Row" for each file that can be encoded at once; a row shows the file it
    // is encoding, or nothing between two files.
    QWidget* Rows;
    QPushButton* ButtonStop;
    QTimer* TimerWAVtoMP3; // refreshes the bars and the times, ten times a second

    void Stop();
    void CancelItem(size_t planIndex);

    // Escape and the close box are Stop; the window closes itself once the workers are done.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row;

    void Start();
    // Brings the window up to what the run says: ended items to OnItemDone, rows, bars, times;
    // closes the window once the run has ended. Woken by the run's hooks and by the timer.
    Q_INVOKABLE void Refresh();
    Row& AddRow();
    void ShowInRow(Row& row, std::optional<size_t> planIndex, int percent);

    TBatchWindow(QWidget* owner, std::unique_ptr<TConversionRun> owned, TConversionRun* borrowed);

    std::unique_ptr<TConversionRun> run_; // null for a run its owner keeps
    TConversionRun* view_;                // the run shown
    std::vector<std::unique_ptr<Row>> rows_;
    size_t reported_ = 0; // ended items handed to OnItemDone
    bool started_ = false;
    bool finished_ = false;
};
