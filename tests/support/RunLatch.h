#pragma once
// Holds a conversion run still, whatever the machine's speed: an item encoder that lets the real
// one work until an item reaches a chosen percentage, then keeps that item waiting there until
// the test releases it or the item is cancelled. A test then acts on a run it knows is under way.
#include "core/batch/ConversionRun.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tsln::test {

class RunLatch {
public:
    // Holds items at `percent` (100: after the last chunk, before the file is finished). `inner`
    // does the work; by default the real encoder.
    explicit RunLatch(int percent = 50, TItemEncoder inner = {});
    RunLatch(const RunLatch&) = delete;
    RunLatch& operator=(const RunLatch&) = delete;
    ~RunLatch(); // releases every item, so no run waits on a latch that is gone

    // Holds only items whose source's file name is one of these (default: every item).
    void HoldOnly(std::set<std::string> fileNames);
    // The encoder to give the run; it refers to this latch.
    TItemEncoder Encoder();

    // Sources of the items waiting at the latch now, in the order they arrived.
    std::vector<std::string> Held() const;
    // Blocks until `count` items wait at the latch (false after a minute: a hang, not a speed).
    bool WaitHeld(size_t count);
    // Lets every item go on, now and from now on.
    void Release();

private:
    int percent_;
    TItemEncoder inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> only_;    // under mutex_
    std::vector<std::string> held_; // under mutex_
    bool released_ = false;         // under mutex_
};

} // namespace tsln::test
