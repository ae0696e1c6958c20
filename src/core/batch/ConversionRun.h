#pragma once
// A conversion run: a planned batch executed on the worker pool, once for every front end. The
// conversion window shows it, `tessaline-cli convert` prints it; neither keeps books of its own.
//
// The run owns what both need: each item's state, percentage, result and reason; cancel of one
// item and stop of all; the totals; the size-weighted progress of the whole batch, elapsed time
// and time left; and hooks at the end of every item and of the run, where work that spans a run
// hangs once for both front ends.
//
// Thread rules: every public member may be called from any thread. The hooks run on the thread
// that ended the item or the run (a worker, or the caller of Start or Stop when nothing runs), and
// must not call Wait.
#include "core/batch/BatchPlan.h"
#include "core/batch/ConvertItem.h"
#include "core/batch/RunItem.h"
#include "core/settings/Options.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TWorkerPool;

// Encodes one planned item: what a worker does with an item to be converted. It fills the
// encoder's part of the item (see TRunItem). The default is ConvertPlannedItem; tests put in one
// that holds an item still.
using TItemEncoder = std::function<TRunItem(const TPlannedItem& item, const TOptionRecord& options,
                                            const std::function<void(uint16_t percent)>& progress,
                                            const std::atomic<bool>& cancel, unsigned cores)>;

struct TRunFailure {
    std::string Source;
    std::string Reason;
};

struct TRunTotals {
    size_t Converted = 0, Skipped = 0, Failed = 0, Cancelled = 0;
    // Of Converted, those with a warning (cut short, say): a front end that counts them apart
    // shows Converted - Warned as converted cleanly.
    size_t Warned = 0;
    std::vector<TRunFailure> Failures; // in list order
    std::vector<TRunFailure> Warnings; // converted files with a warning, in list order
    int64_t ElapsedMs = 0;
};

class TConversionRun {
public:
    // `jobs`: files at once, 0 for one per core. Items whose outcome is None take no part.
    TConversionRun(TBatchPlan plan, TOptionRecord options, unsigned jobs,
                   TItemEncoder encoder = {});
    // Stops the run and waits for its workers.
    ~TConversionRun();
    TConversionRun(const TConversionRun&) = delete;
    TConversionRun& operator=(const TConversionRun&) = delete;

    // Set before Start. OnItemEnd gets the plan index and the item as it ended (for items never
    // started after Stop too); OnRunEnd runs once, after the last OnItemEnd.
    std::function<void(const TRunItem&)> OnItemEnd;
    std::function<void(const TRunTotals&)> OnRunEnd;
    // For tests: called on a worker after one track of a finished album got the album's values
    // (its output path), before the next one does.
    std::function<void(const std::string& output)> AfterAlbumTrack;

    void Start();
    // Cancels one item: it ends Cancelled (if it has not ended already) and the run goes on.
    void CancelItem(size_t planIndex);
    // Cancels every running item; items not yet started never start.
    void Stop();
    // Until the run has ended and its workers are gone.
    void Wait();
    // Until the next item ends or `timeout` passes; true once the run has ended.
    bool WaitForChange(std::chrono::milliseconds timeout);

    bool Started() const;
    bool Stopped() const;
    bool Finished() const;
    const TBatchPlan& Plan() const { return plan_; }
    const TOptionRecord& Options() const { return options_; }
    unsigned Workers() const; // how many items can run at once

    // The items the run does something with (the m of "File n of m"), in list order.
    std::vector<TRunItem> Items() const;
    std::optional<TRunItem> Item(size_t planIndex) const;
    size_t ItemCount() const { return entries_.size(); }
    size_t StartedCount() const;  // the n of "File n of m"
    size_t FinishedCount() const; // ended items
    // Plan indexes of ended items in the order they ended, from position `from` on.
    std::vector<size_t> EndedSince(size_t from) const;
    // Plan indexes of running items, in the order they started.
    std::vector<size_t> Running() const;
    // The most items that ran at once so far.
    size_t PeakRunning() const;

    double Progress() const; // 0..1, weighted by the items' sizes
    int64_t ElapsedMs() const;
    // Once a guess is worth showing: not in the first moments of a batch, when it only jumps.
    std::optional<int64_t> LeftMs() const;
    TRunTotals Totals() const;

private:
    struct Entry;
    void Job(size_t entry, unsigned cores);
    // After a success with TrashSource: moves the source to the Trash when that is safe; returns
    // why it stayed, or "".
    std::string TrashVerifiedSource(const TPlannedItem& item, const std::string& output) const;
    // Records the end of an item and runs its hook, then ends the run if nothing is left.
    void EndItem(std::unique_lock<std::mutex>& lock, Entry& entry, TRunResult result,
                 std::string reason, std::string warning, std::string output = {});
    // Ends the run when nothing is left to wait for: items never started end Cancelled, then the
    // hooks run. Called with the lock held; returns with it held.
    void EndIfDone(std::unique_lock<std::mutex>& lock);
    void RunHooks(std::unique_lock<std::mutex>& lock, const std::function<void()>& hooks);
    TRunTotals TotalsLocked() const;
    // With album gain: counts the item's end towards its album and, when it was the album's last,
    // writes the album's values into every converted track. Returns a warning, or "".
    std::string EndAlbumTrack(size_t entry, TRunResult result, const std::string& output,
                              std::shared_ptr<const TTrackLoudness> loudness);
    int64_t ElapsedLocked() const;
    // With album gain applied: the gain for the album's tracks. The first of them to start
    // measures every track of the album; the others wait for that. False when it was cancelled.
    bool AlbumGainToApply(size_t album, const std::atomic<bool>& cancel,
                          std::optional<double>& gain);

    TBatchPlan plan_;
    TOptionRecord options_;
    unsigned jobs_;
    TItemEncoder encoder_;
    std::vector<std::unique_ptr<Entry>> entries_;
    uint64_t totalSize_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<size_t> ended_;   // plan indexes, under mutex_
    std::vector<size_t> running_; // plan indexes, under mutex_
    size_t startedCount_ = 0;     // under mutex_
    size_t peakRunning_ = 0;      // under mutex_
    size_t hooksPending_ = 0;     // item hooks not yet returned, under mutex_
    bool started_ = false;        // under mutex_
    bool stopped_ = false;        // under mutex_
    bool ending_ = false;         // the run's end is decided, under mutex_
    bool finished_ = false;       // its hooks have returned too, under mutex_
    // Hooks run one at a time, never under mutex_, so they may read the run.
    std::mutex hookMutex_;
    std::condition_variable hookTurn_;
    uint64_t nextHookTicket_ = 0;    // under mutex_
    uint64_t servingHookTicket_ = 0; // under hookMutex_
    std::chrono::steady_clock::time_point begin_{};
    int64_t elapsedAtEnd_ = 0; // under mutex_
    std::unique_ptr<TWorkerPool> pool_;

    // The run's albums (with album gain, written or applied): items to be converted that share
    // their source folder and album tag. Only complete albums get values: one cut short by Stop
    // is no album.
    struct Album {
        size_t left = 0; // items not yet ended
        std::vector<std::pair<std::string, std::shared_ptr<const TTrackLoudness>>> tracks;
        std::vector<size_t> members; // entries; fixed after construction
        // The gain applied to every track, once measured; under `measuring`.
        std::mutex measuring;
        bool measured = false;
        std::optional<double> applied;
    };
    std::deque<Album> albums_;  // `left` and `tracks` under albumMutex_
    std::vector<long> albumOf_; // per entry, -1 for none; fixed after construction
    std::mutex albumMutex_;
};

// "" when a file the run writes besides its MP3s (a report, a playlist) may go to `target`, else
// "Cannot create file <target>: <reason>": the write gate's rule for the target itself, and the
// run's (it is none of the files the run reads or writes, by the names the items took).
std::string WhyNotRunTarget(const TConversionRun& run, const std::string& target);
