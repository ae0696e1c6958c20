// The worker pool that runs a batch: jobs start in order, never more at once than asked, and
// Stop keeps the rest from starting while the running ones finish.
#include "core/batch/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

TEST(WorkerPool, StartsInOrderWithAtMostTheWorkersAsked) {
    for (unsigned workers : {1u, 2u, 3u}) {
        SCOPED_TRACE(workers);
        std::mutex mutex;
        std::vector<size_t> started;
        int running = 0, most = 0;
        TWorkerPool pool(12, workers, [&](size_t i, unsigned) {
            {
                std::lock_guard lock(mutex);
                started.push_back(i);
                most = std::max(most, ++running);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(mutex);
            --running;
        });
        pool.Wait();
        EXPECT_EQ(started, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        EXPECT_LE(most, int(workers));
        EXPECT_EQ(pool.Workers(), workers);
    }
    EXPECT_EQ(TWorkerPool::WorkersFor(0), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(TWorkerPool(1, 8, [](size_t, unsigned) {}).Workers(),
              1u); // no idle threads for a short batch
}

TEST(WorkerPool, StopLetsRunningJobsFinishAndStartsNoMore) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::vector<size_t> started, finished;
    TWorkerPool pool(10, 2, [&](size_t i, unsigned) {
        std::unique_lock lock(mutex);
        started.push_back(i);
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        finished.push_back(i);
    });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return started.size() == 2; });
        pool.Stop();
        release = true;
        cv.notify_all();
    }
    pool.Wait();
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(finished.size(), 2u);
}

// A file gets more than one core only with splitting on and fewer files left to encode than cores
// free; items that encode nothing neither wait for a core nor take one.
TEST(WorkerPool, SpareCoresGoToTheLastFilesToEncode) {
    struct Case {
        const char* name;
        bool split;
        std::vector<bool> encodes;
        std::vector<unsigned> cores; // each job's share, in job order
    } cases[] = {
        {"one file", true, {true}, {2}},
        {"one file, splitting off", false, {true}, {1}},
        {"a skipped item before it", true, {false, true}, {1, 2}},
        {"two files on two cores", true, {true, true}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<unsigned> cores(c.encodes.size());
        size_t started = 0;
        TWorkerPool pool(c.encodes.size(), 2,
                         [&](size_t i, unsigned n) {
                             // Every job runs until all have started, so none finishes early and
                             // frees its core for a later one.
                             std::unique_lock lock(mutex);
                             cores[i] = n;
                             ++started;
                             cv.notify_all();
                             cv.wait(lock, [&] { return started == c.encodes.size(); });
                         },
                         {c.split, c.encodes});
        pool.Wait();
        EXPECT_EQ(cores, c.cores);
    }
}

} // namespace
