#pragma once
// The conversion window: runs a whole planned batch with a pool of workers, each encoding one
// file with its own coder, and shows it: "File n of m", one bar for the batch weighted by the
// files' sizes, the time elapsed and left, and a row per file being encoded (name, bar,
// percentage, its own Cancel). Stop, Escape and the close box end the run: running files are
// cancelled (no partial files) and the items not yet started are left alone. A long file gets
// the cores no waiting file will take, when "Split long files" is on.
//
// Workers never touch a widget: their progress and results arrive as queued calls on the
// user-interface thread, which alone writes the window and, through OnItemDone, the list.
#include "core/convert/BatchPlan.h"
#include "core/settings/Unit_Util.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TWorkerPool;

struct TBatchFailure {
    std::string Source;
    std::string Reason;
};

struct TBatchTotals {
    size_t Converted = 0, Skipped = 0, Failed = 0, Cancelled = 0;
    std::vector<TBatchFailure> Failures; // in list order
    qint64 ElapsedMs = 0;
};

// A duration as the run shows it: m:ss, or h:mm:ss from an hour on.
QString RunClock(qint64 ms);

class TFormWAVtoMP3 : public QDialog {
    Q_OBJECT
public:
    // `jobs`: files at once, 0 for one per core.
    TFormWAVtoMP3(QWidget* owner, TBatchPlan plan, TOptionRecord options, unsigned jobs);
    ~TFormWAVtoMP3() override;

    // The final Status of plan item `index`: "Success", "Skip", "Error" or "" (cancelled, or
    // never started after Stop), with the reason for an error or a skip that has one. Called on
    // the user-interface thread.
    std::function<void(size_t index, const QString& status, const QString& reason)> OnItemDone;

    // Once, when the run has ended (before the window closes).
    std::function<void(const TBatchTotals&)> OnFinished;

    const TBatchTotals& Totals() const { return totals_; }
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
    struct Entry; // one plan item of the run
    struct Row;

    // A worker's report, run on the user-interface thread in the order posted. The reports wait
    // in a mailbox of this window's own, which Qt's queue only wakes, so the hand-over is one a
    // thread checker sees (Qt's own locks are invisible to it).
    void Post(std::function<void()> report);
    Q_INVOKABLE void TakeMail();

    void Start();
    void ItemStarted(size_t entry);
    void ItemFinished(size_t entry, int result, const QString& reason);
    Row& AddRow();
    void ShowInRow(Row& row, std::optional<size_t> entry);
    void Refresh();
    void FinishIfDone();

    TBatchPlan plan_;
    TOptionRecord options_;
    unsigned jobs_;
    std::vector<std::unique_ptr<Entry>> entries_; // items the action does something with
    std::vector<std::unique_ptr<Row>> rows_;
    std::mutex mailMutex_;
    std::deque<std::function<void()>> mail_; // under mailMutex_
    std::unique_ptr<TWorkerPool> pool_;
    TBatchTotals totals_;
    QElapsedTimer clock_;
    uint64_t totalSize_ = 0;
    size_t startedCount_ = 0;
    size_t finishedCount_ = 0;
    bool started_ = false;
    bool stopped_ = false;
    bool finished_ = false;
};
