// The conversion run that both front ends show: every item's result and reason, cancel of one
// item, stop of all, the totals and the hooks, with one and with two files at once. Runs are held
// still by a latch in their item encoder, never by a file's length.
#include "core/batch/ConversionRun.h"
#include "support/RunLatch.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

using R = TRunResult;

std::vector<uint8_t> Tone(double seconds) {
    return CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, seconds));
}

struct RunCase {
    const char* name;
    unsigned jobs;
    TExistingRule existing = TExistingRule::Replace;
    // Held at the latch until the action has run; empty: nothing is held.
    std::set<std::string> hold;
    std::function<void(TConversionRun&)> action; // once every held item waits
    std::vector<R> results;                      // a.wav, b.wav, fake.wav, c.wav, x/c.wav
    std::vector<std::string> files;              // what the folder holds afterwards
};

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// b.mp3 is left from an earlier run; fake.wav is no WAV; x/c.wav comes out where c.wav's does.
const std::vector<std::string> Inputs = {"a.wav", "b.wav", "fake.wav", "c.wav", "x/c.wav"};
const std::vector<std::string> Sources = {"a.wav", "b.mp3",    "b.wav",
                                          "c.wav", "fake.wav", "x/c.wav"};

std::vector<std::string> With(std::vector<std::string> names) {
    names.insert(names.end(), Sources.begin(), Sources.end());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConversionRun, ItemsEndAsTheirPlanAndTheirEncoderSay) {
    const RunCase cases[] = {
        {"one at a time",
         1,
         TExistingRule::Replace,
         {},
         {},
         {R::Success, R::Success, R::Failed, R::Success, R::Failed},
         With({"a.mp3", "c.mp3"})},
        {"two at once",
         2,
         TExistingRule::Replace,
         {},
         {},
         {R::Success, R::Success, R::Failed, R::Success, R::Failed},
         With({"a.mp3", "c.mp3"})},
        {"existing file skipped",
         2,
         TExistingRule::Skip,
         {},
         {},
         {R::Success, R::Skipped, R::Failed, R::Success, R::Failed},
         With({"a.mp3", "c.mp3"})},
        {"one item cancelled",
         2,
         TExistingRule::Replace,
         {"b.wav"},
         [](TConversionRun& run) { run.CancelItem(1); },
         {R::Success, R::Cancelled, R::Failed, R::Success, R::Failed},
         With({"a.mp3", "c.mp3"})},
        {"stopped with two running",
         2,
         TExistingRule::Replace,
         {"a.wav", "b.wav"},
         [](TConversionRun& run) { run.Stop(); },
         {R::Cancelled, R::Cancelled, R::Cancelled, R::Cancelled, R::Cancelled},
         With({})},
        {"stopped with one running",
         1,
         TExistingRule::Replace,
         {"a.wav"},
         [](TConversionRun& run) { run.Stop(); },
         {R::Cancelled, R::Cancelled, R::Cancelled, R::Cancelled, R::Cancelled},
         With({})},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* name : {"a.wav", "b.wav", "c.wav", "x/c.wav"}) {
            fs::create_directories((dir / name).parent_path());
            WriteFile(dir / name, Tone(0.3));
        }
        WriteFile(dir / "fake.wav", std::vector<uint8_t>(600, 0xFF));
        const std::vector<uint8_t> old = {'o', 'l', 'd'};
        WriteFile(dir / "b.mp3", old);
        TBatchRequest request;
        request.Action = TBatchAction::WavToMp3;
        request.Existing = c.existing;
        request.OutputDir = dir.path().string(); // x/c.wav's output clashes with c.wav's
        for (const std::string& name : Inputs)
            request.Items.push_back({(dir / name).string(), {}});
        RunLatch latch(40);
        if (c.hold.empty())
            latch.Release();
        else
            latch.HoldOnly(c.hold);
        TConversionRun run(PlanBatch(request), TOptionRecord{}, c.jobs, latch.Encoder());
        std::mutex hookMutex;
        std::vector<size_t> itemHooks;
        std::vector<TRunTotals> runHooks;
        run.OnItemEnd = [&](const TRunItem& item) {
            std::lock_guard lock(hookMutex);
            EXPECT_TRUE(runHooks.empty()) << "an item ended after the run";
            itemHooks.push_back(item.PlanIndex);
        };
        run.OnRunEnd = [&](const TRunTotals& totals) {
            std::lock_guard lock(hookMutex);
            runHooks.push_back(totals);
        };

        run.Start();
        if (c.action) {
            ASSERT_TRUE(latch.WaitHeld(c.hold.size()));
            for (const std::string& held : latch.Held()) {
                const auto running = run.Running();
                EXPECT_TRUE(std::any_of(running.begin(), running.end(), [&](size_t i) {
                    return run.Plan().Items[i].Source == held;
                })) << held;
            }
            EXPECT_FALSE(run.Finished());
            c.action(run);
            latch.Release();
        }
        run.Wait();

        std::vector<R> results;
        for (const TRunItem& item : run.Items()) {
            results.push_back(item.Result);
            EXPECT_EQ(item.State, TRunState::Done);
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(FilesIn(dir.path()), c.files);
        if (results[1] != R::Success) {
            EXPECT_EQ(ReadFile(dir / "b.mp3"), old);
        }
        EXPECT_DOUBLE_EQ(run.Progress(), 1.0);

        // Totals, reasons and hooks say the same as the items.
        const TRunTotals totals = run.Totals();
        auto count = [&](R r) { return size_t(std::count(results.begin(), results.end(), r)); };
        EXPECT_EQ(totals.Converted, count(R::Success));
        EXPECT_EQ(totals.Skipped, count(R::Skipped));
        EXPECT_EQ(totals.Failed, count(R::Failed));
        EXPECT_EQ(totals.Cancelled, count(R::Cancelled));
        std::vector<std::string> failures;
        for (const TRunFailure& f : totals.Failures)
            failures.push_back(fs::path(f.Source).lexically_relative(dir.path()).string() + ": " +
                               f.Reason);
        if (count(R::Failed) == 2) {
            EXPECT_EQ(failures, (std::vector<std::string>{"fake.wav: Not a WAV file",
                                                          "x/c.wav: Same output file as " +
                                                              (dir / "c.wav").string()}));
        }
        if (c.existing == TExistingRule::Skip) {
            EXPECT_FALSE(run.Items()[1].Reason.empty());
        }
        ASSERT_EQ(runHooks.size(), 1u);
        EXPECT_EQ(runHooks[0].Converted, totals.Converted);
        EXPECT_EQ(runHooks[0].Cancelled, totals.Cancelled);
        std::vector<size_t> sorted = itemHooks;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<size_t>{0, 1, 2, 3, 4}));
        // Every item is told once as ended, in the order the items ended (hooks of items that
        // end at the same moment on two workers may run in either order).
        std::vector<size_t> ended = run.EndedSince(0);
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ(ended, sorted);
        if (c.jobs == 1 && !c.action) {
            EXPECT_EQ(itemHooks, (std::vector<size_t>{0, 1, 2, 3, 4}));
        }
    }
}

// While an item waits at the latch the run is visibly under way: one file started of several,
// its percentage and the batch's share of it, and a time left only once it can be told.
TEST(ConversionRun, ProgressIsWeightedBySizeWhileItemsRun) {
    TempDir dir;
    WriteFile(dir / "big.wav", Tone(1.5));
    WriteFile(dir / "small.wav", Tone(0.5));
    TBatchRequest request;
    request.Items = {{(dir / "big.wav").string(), {}}, {(dir / "small.wav").string(), {}}};
    RunLatch latch(50);
    TConversionRun run(PlanBatch(request), TOptionRecord{}, 1, latch.Encoder());
    EXPECT_EQ(run.ElapsedMs(), 0);
    run.Start();
    ASSERT_TRUE(latch.WaitHeld(1));
    EXPECT_EQ(run.StartedCount(), 1u);
    EXPECT_EQ(run.ItemCount(), 2u);
    const int percent = run.Items()[0].Percent;
    EXPECT_GE(percent, 50);
    EXPECT_LT(percent, 60);
    // The big file is three quarters of the batch.
    EXPECT_NEAR(run.Progress(), 0.75 * percent / 100.0, 0.01);
    latch.Release();
    run.Wait();
    EXPECT_EQ(run.Totals().Converted, 2u);
    EXPECT_FALSE(run.LeftMs());
}

// A source gone between the plan and the run weighs nothing: its size is unknown, and the error
// value of its size once outweighed the rest of the batch, so the bar never moved.
TEST(ConversionRun, ASourceGoneSinceThePlanDoesNotOutweighTheBatch) {
    TempDir dir;
    WriteFile(dir / "here.wav", Tone(0.5));
    WriteFile(dir / "gone.wav", Tone(0.5));
    TBatchRequest request;
    request.Items = {{(dir / "here.wav").string(), {}}, {(dir / "gone.wav").string(), {}}};
    TBatchPlan plan = PlanBatch(request);
    fs::remove(dir / "gone.wav");
    TConversionRun run(std::move(plan), TOptionRecord{}, 1);
    const std::vector<TRunItem> items = run.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Size, fs::file_size(dir / "here.wav"));
    EXPECT_EQ(items[1].Size, 1u);
}

// A run stopped before it starts converts nothing and still ends, once, with every item
// cancelled; one whose plan does nothing ends at once.
TEST(ConversionRun, AStoppedOrEmptyRunEndsAtOnce) {
    TempDir dir;
    WriteFile(dir / "a.wav", Tone(0.2));
    TBatchRequest request;
    request.Items = {{(dir / "a.wav").string(), {}}};
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        request.Action = empty ? TBatchAction::None : TBatchAction::WavToMp3;
        TConversionRun run(PlanBatch(request), TOptionRecord{}, 2);
        int ends = 0;
        run.OnRunEnd = [&](const TRunTotals&) { ++ends; };
        if (!empty) run.Stop();
        run.Start();
        run.Wait();
        EXPECT_TRUE(run.Finished());
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(run.Totals().Cancelled, empty ? 0u : 1u);
        EXPECT_FALSE(fs::exists(dir / "a.mp3"));
    }
}

// The encoder fills its part of the item and the run the rest: what the encoder says about the
// run's part (its index, state, weight) is not taken, and a result an encoder has no business
// giving ends the item Failed, as a failure of the encoder.
TEST(ConversionRun, TheEncoderFillsOnlyItsPartOfTheItem) {
    struct EncoderCase {
        const char* name;
        TRunItem given;
        R result;
        std::string reason;
    };
    const EncoderCase cases[] = {
        {"success", {.Result = R::Success}, R::Success, ""},
        {"failure", {.Result = R::Failed, .Reason = "why"}, R::Failed, "why"},
        {"cancel drops its reason", {.Result = R::Cancelled, .Reason = "why"}, R::Cancelled, ""},
        {"none", {.Result = R::None}, R::Failed, ""},
        {"skipped is the plan's", {.Result = R::Skipped, .Reason = "why"}, R::Failed, "why"},
    };
    for (const EncoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "a.wav", std::vector<uint8_t>(10, 0));
        TBatchPlan plan;
        plan.Items.resize(2); // the first does nothing
        plan.Items[1].Source = (dir / "a.wav").string();
        plan.Items[1].Output = (dir / "a.mp3").string();
        plan.Items[1].Outcome = TItemOutcome::Convert;
        TRunItem given = c.given;
        given.Warning = "loud";
        given.Output = (dir / "a (2).mp3").string();
        given.InputSeconds = 2.5;
        given.PlanIndex = 7;
        given.State = TRunState::Waiting;
        given.Percent = 3;
        given.Size = 99;
        given.Seconds = 1e6;
        given.SourceTrashed = true;
        given.Loudness = -1.0; // the run's own reading of the measurement, and there is none
        TConversionRun run(std::move(plan), TOptionRecord{}, 1,
                           [&given](const TPlannedItem&, const TOptionRecord&,
                                    const std::function<void(uint16_t)>&, const std::atomic<bool>&,
                                    unsigned) { return given; });
        run.Start();
        run.Wait();
        ASSERT_EQ(run.Items().size(), 1u);
        const TRunItem ended = run.Items()[0];
        EXPECT_EQ(ended.Result, c.result);
        EXPECT_EQ(ended.Reason, c.reason);
        EXPECT_EQ(ended.Warning, "loud");
        EXPECT_EQ(ended.Output, (dir / "a (2).mp3").string());
        EXPECT_EQ(ended.InputSeconds, 2.5);
        EXPECT_EQ(ended.PlanIndex, 1u);
        EXPECT_EQ(ended.State, TRunState::Done);
        EXPECT_EQ(ended.Percent, 100);
        EXPECT_EQ(ended.Size, 10u); // the source's size
        EXPECT_LT(ended.Seconds, 1e6);
        EXPECT_FALSE(ended.SourceTrashed);
        EXPECT_FALSE(ended.Loudness);
        EXPECT_FALSE(ended.Measurement);
    }
}

} // namespace
