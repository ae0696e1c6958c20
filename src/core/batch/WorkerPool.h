#pragma once
// The one place that decides which batch item runs on which worker thread, and with how many
// cores, for the CLI's -j and the conversion window alike. Jobs start in index order, at most
// `workers` at once; the caller's thread is never used, so a user interface stays free to show
// progress.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// How a pool hands out cores beyond one per job.
struct TCoreSharing {
    // Long files may be split: an encode started while fewer encodes wait than cores are free
    // gets the free cores shared among the waiting ones.
    bool SplitLong = false;
    // Which jobs encode (the others, a skipped item, take no core worth counting); empty: every
    // job.
    std::vector<bool> Encodes;
};

class TWorkerPool {
public:
    // `cores`: how many cores the job may use (more than one only for an encode that may split).
    using Job = std::function<void(size_t index, unsigned cores)>;

    // The worker count for a "Files at once" value: 0 means one per core.
    static unsigned WorkersFor(unsigned requested);

    // Starts running job(0) .. job(count - 1) at once on min(WorkersFor(workers), count) threads.
    TWorkerPool(size_t count, unsigned workers, Job job, TCoreSharing sharing = {});
    // Stops starting jobs and waits for the running ones.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Jobs not yet started are never started; running ones go on until they return (ask them to
    // stop by their own means). Safe from any thread.
    void Stop() { stopped_.store(true); }
    // Waits until every started job has returned.
    void Wait();
    unsigned Workers() const { return unsigned(threads_.size()); }

private:
    void Work();

    size_t count_;
    Job job_;
    bool splitLong_;
    std::vector<bool> encodes_;
    std::vector<size_t> encodesFrom_; // encodes at index i and after
    unsigned cores_;
    std::mutex mutex_;
    unsigned busyCores_ = 0; // under mutex_
    size_t next_ = 0;        // under mutex_
    std::atomic<bool> stopped_{false};
    std::vector<std::thread> threads_;
};
