#pragma once
// A sync carried out: the plan's moves and removals first (quick, on the caller's thread), then
// one conversion run for everything to convert or copy, which a front end shows like any other
// run. Each finished item is written into the mirror's record at once (Manifest.h).
#include "core/batch/ConversionRun.h"
#include "core/mirror/MirrorPlan.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct TMirrorTotals {
    size_t Converted = 0, Copied = 0, Moved = 0, Removed = 0, Unchanged = 0, NotOurs = 0,
           Failed = 0, Cancelled = 0;
    // "<source>: <reason>" for every step that failed or was left alone, in plan order.
    std::vector<std::string> Problems;
};

class TMirrorSync {
public:
    // `wrap`, when given, gets the mirror's own item encoder and returns the one the run uses
    // (tests hold an item still with it). `jobs`: files at once, 0 for one per core.
    using TEncoderWrap = std::function<TItemEncoder(TItemEncoder mirrorEncoder)>;
    TMirrorSync(TMirrorPlan plan, unsigned jobs, TEncoderWrap wrap = {});
    ~TMirrorSync();
    TMirrorSync(const TMirrorSync&) = delete;
    TMirrorSync& operator=(const TMirrorSync&) = delete;

    // Opens the record, moves and removes, plans the run and starts it. False, with Error() set,
    // when the record cannot be opened or the destination cannot be made (nothing is written).
    bool Start();
    const std::string& Error() const { return error_; }
    // The run of the conversions and copies, once Start has made it (it may hold no item).
    TConversionRun* Run() { return run_.get(); }
    const TMirrorPlan& Plan() const { return plan_; }
    // Until the run has ended and its record is written.
    void Wait();
    void Stop();
    TMirrorTotals Totals() const;

    // Called after a step of the run ended and its record is written (on the run's thread).
    std::function<void(const TRunItem&)> OnItemEnd;

private:
    struct State;
    void EndItem(const TRunItem& item);
    TMirrorPlan plan_;
    unsigned jobs_;
    TEncoderWrap wrap_;
    std::string error_;
    std::unique_ptr<State> state_;
    std::unique_ptr<TConversionRun> run_;
};
