/*
 * Wraps an item encoder so that its progress callback blocks the reporting thread once the item
 * reaches the chosen percentage. The blocked callback lists its source as held and sleeps until a
 * release or the run's cancel flag, while a test thread waits for that list to fill, acts, and
 * releases. One mutex guards the list, the name filter and the released flag, and one condition
 * variable announces changes in both directions.
 */
#include "support/RunLatch.h"

#include <algorithm>
#include <filesystem>

namespace tsln::test {

RunLatch::RunLatch(int percent, TItemEncoder inner) : percent_(percent), inner_(std::move(inner)) {
    if (!inner_)
        inner_ = [](const TPlannedItem& item, const TOptionRecord& o,
                    const std::function<void(uint16_t)>& progress, const std::atomic<bool>& cancel,
                    unsigned cores) {
            return ConvertPlannedItem(item, o, progress, cancel, cores);
        };
}

RunLatch::~RunLatch() {
    Release();
}

void RunLatch::HoldOnly(std::set<std::string> fileNames) {
    std::lock_guard lock(mutex_);
    only_ = std::move(fileNames);
}

TItemEncoder RunLatch::Encoder() {
    return [this](const TPlannedItem& item, const TOptionRecord& o,
                  const std::function<void(uint16_t)>& progress, const std::atomic<bool>& cancel,
                  unsigned cores) {
        bool passed = false; // each item waits once (a split file reports from several threads)
        std::mutex passedMutex;
        return inner_(
            item, o,
            [&](uint16_t p) {
                progress(p);
                if (p < percent_) return;
                {
                    // This lock covers just the check, so other threads of a split file keep
                    // reporting while the first one waits at the latch.
                    std::lock_guard once(passedMutex);
                    if (passed) return;
                    passed = true;
                }
                std::unique_lock lock(mutex_);
                const std::string name = std::filesystem::path(item.Source).filename().string();
                if (released_ || (!only_.empty() && !only_.count(name))) return;
                held_.push_back(item.Source);
                changed_.notify_all();
                // The cancel flag is the run's, which does not know this latch: look at it often.
                while (!released_ && !cancel.load())
                    changed_.wait_for(lock, std::chrono::milliseconds(2));
                // Looked up afresh because the wait gives up the mutex, and other items may have
                // changed the list meanwhile.
                held_.erase(std::find(held_.begin(), held_.end(), item.Source));
                changed_.notify_all();
            },
            cancel, cores);
    };
}

std::vector<std::string> RunLatch::Held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

bool RunLatch::WaitHeld(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return held_.size() >= count; });
}

void RunLatch::Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

} // namespace tsln::test
