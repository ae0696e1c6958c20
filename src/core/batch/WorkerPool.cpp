#include "core/batch/WorkerPool.h"
#include "core/encode/SplitEncoder.h"

#include <algorithm>

unsigned TWorkerPool::WorkersFor(unsigned requested) {
    return requested ? requested : std::max(1u, std::thread::hardware_concurrency());
}

TWorkerPool::TWorkerPool(size_t count, unsigned workers, Job job, TCoreSharing sharing)
    : count_(count), job_(std::move(job)), splitLong_(sharing.SplitLong),
      encodes_(std::move(sharing.Encodes)), cores_(WorkersFor(workers)) {
    encodes_.resize(count, encodes_.empty());
    encodesFrom_.assign(count + 1, 0);
    for (size_t i = count; i-- > 0;)
        encodesFrom_[i] = encodesFrom_[i + 1] + (encodes_[i] ? 1 : 0);
    const size_t n = std::min<size_t>(cores_, count);
    threads_.reserve(n);
    for (size_t t = 0; t < n; ++t)
        threads_.emplace_back([this] { Work(); });
}

TWorkerPool::~TWorkerPool() {
    Stop();
    Wait();
}

void TWorkerPool::Wait() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void TWorkerPool::Work() {
    for (;;) {
        size_t i;
        unsigned share = 1;
        {
            // Taking the next job and its cores in one step: a later job cannot take the cores
            // an earlier one, started at the same moment, was to get.
            std::lock_guard lock(mutex_);
            if (stopped_.load() || next_ >= count_) return;
            i = next_++;
            // Cores no other file will take (the last files of a batch, or a single file) go to
            // this one, which splits itself when it is long enough to gain.
            if (encodes_[i])
                share = SplitCoresFor(splitLong_, cores_ - std::min(busyCores_, cores_),
                                      encodesFrom_[i]);
            else
                share = 0; // a skipped or failed item takes no core worth counting
            busyCores_ += share;
        }
        job_(i, std::max(share, 1u));
        std::lock_guard lock(mutex_);
        busyCores_ -= share;
    }
}
