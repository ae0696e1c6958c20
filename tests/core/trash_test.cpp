// Sources to the Trash after a verified conversion, in a home of the test's own: a verified
// item's source lands in Trash/files with the information that restores it, and every other
// outcome leaves its source where it was.
#include "core/batch/ConversionRun.h"
#include "support/RunLatch.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

// The desktop library reads the home folders once, at its first use: they are set before any
// test of this program runs.
class TemporaryHome : public testing::Environment {
public:
    // Runs before the first test. home_ has to be filled first, because DataHome() and the other
    // paths are built from it.
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        fs::create_directories(DataHome());
        setenv("HOME", home_->path().c_str(), 1);
        // setenv copies the string, so the temporary path may die at the end of the statement.
        setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    }
    // After this Home(), DataHome() and Trash() would dereference a null pointer, so nothing may
    // ask for them once the tests are over.
    void TearDown() override { home_.reset(); }
    static fs::path Home() { return home_->path(); }
    static fs::path DataHome() { return home_->path() / "data"; }
    static fs::path Trash() { return DataHome() / "Trash"; }

private:
    // Static, so tests reach the paths without holding the environment object; null until SetUp,
    // so no path may be asked for during static initialization.
    static inline std::unique_ptr<TempDir> home_;
};
// The initializer registers the environment before main starts the tests. GoogleTest owns the
// object from then on, so it must not be deleted here.
const auto* const home = testing::AddGlobalTestEnvironment(new TemporaryHome);

using R = TRunResult;

// One way for a conversion to end. An empty set keeps the options as they are apart from
// TrashSource, and an empty prepare leaves the good WAV in place.
struct TrashCase {
    const char* name;
    std::function<void(TOptionRecord&)> set;
    std::function<void(const fs::path& source)> prepare; // before the run
    bool cancel = false;
    R result;
    bool trashed;
    // The empty default is found in every string, so a case without a text here doesn't check the
    // warning at all.
    const char* warning = ""; // part of the item's warning
};

// Each case makes a real WAV, runs a batch of that one item with TrashSource on, and then compares
// the source and the Trash with what the case expects.
TEST(TrashSource, OnlyAVerifiedSourceGoesAndCanBeRestored) {
    const TrashCase cases[] = {
        {"verified", {}, {}, false, R::Success, true},
        {"not verified",
         [](TOptionRecord& o) { o.Verify = false; },
         {},
         false,
         R::Success,
         false,
         "not verified"},
        {"failed",
         {},
         [](const fs::path& s) { WriteFile(s, std::vector<uint8_t>(600, 0xFF)); },
         false,
         R::Failed,
         false},
        {"skipped (the MP3 exists)", [](TOptionRecord& o) { o.Existing = TExistingRule::Skip; },
         [](const fs::path& s) { WriteText(fs::path(s).replace_extension(".mp3"), "old"); }, false,
         R::Skipped, false},
        {"cancelled", {}, {}, true, R::Cancelled, false},
        {"the Trash cannot be made",
         {},
         [](const fs::path&) {
             // A plain file takes the place of the Trash folder, so nothing can be stored below
             // it. The conversion still counts as a success, and only the warning tells that the
             // source stayed.
             fs::remove_all(TemporaryHome::Trash());
             WriteText(TemporaryHome::Trash(), "a file in the way");
         },
         false,
         R::Success,
         false,
         "Source not moved to the Trash: "},
    };
    int n = 0;
    for (const TrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps a source or MP3 left by one case out of the next. The file
        // name stays song.wav, so every case would use the same entry in the Trash.
        const fs::path folder = TemporaryHome::Home() / ("music" + std::to_string(n++));
        fs::create_directories(folder);
        const fs::path source = folder / "song.wav";
        WriteFile(source, CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.3)));
        if (c.prepare) c.prepare(source);
        // Read after prepare, so the "failed" case is compared with its 600 bytes of 0xFF and not
        // with the WAV they replaced.
        const std::vector<uint8_t> before = ReadFile(source);
        TOptionRecord options;
        options.TrashSource = true;
        // Must come before the request is filled: Existing is copied from the options, so the plan
        // and the run follow the same rule.
        if (c.set) c.set(options);
        TBatchRequest request;
        request.Action = TBatchAction::WavToMp3;
        request.Existing = options.Existing;
        request.Items.push_back({source.string(), {}});
        RunLatch latch(50);
        // Only the cancelled case keeps the encoder held; the others are let through before the
        // run starts.
        if (!c.cancel) latch.Release();
        TConversionRun run(PlanBatch(request), options, 1, latch.Encoder());
        run.Start();
        if (c.cancel) {
            // The cancel falls between the hold and the release, so the item is already being
            // encoded and can't finish before the cancel reaches it.
            ASSERT_TRUE(latch.WaitHeld(1));
            run.CancelItem(0);
            latch.Release();
        }
        run.Wait();

        const TRunItem item = run.Items().at(0);
        EXPECT_EQ(item.Result, c.result) << item.Reason;
        EXPECT_EQ(item.SourceTrashed, c.trashed);
        EXPECT_NE(item.Warning.find(c.warning), std::string::npos) << item.Warning;
        const fs::path inTrash = TemporaryHome::Trash() / "files" / "song.wav";
        const fs::path info = TemporaryHome::Trash() / "info" / "song.wav.trashinfo";
        if (c.trashed) {
            EXPECT_FALSE(fs::exists(source));
            EXPECT_EQ(ReadFile(inTrash), before);
            const std::string text = ReadText(info);
            EXPECT_EQ(text.rfind("[Trash Info]\n", 0), 0u) << text;
            // The line breaks on both sides make this match a whole line, so a longer or shorter
            // path would not pass.
            EXPECT_NE(text.find("\nPath=" + source.string() + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\nDeletionDate="), std::string::npos) << text;
            // Both parts of the entry go, so that the next case finds the name song.wav free and a
            // source that wrongly lands there is noticed.
            fs::remove(inTrash);
            fs::remove(info);
        } else {
            EXPECT_EQ(ReadFile(source), before);
            EXPECT_FALSE(fs::exists(inTrash));
        }
        // Clears the file that the last case put in the way, so later tests can have a Trash
        // folder again.
        if (fs::is_regular_file(TemporaryHome::Trash())) fs::remove(TemporaryHome::Trash());
    }
}

// An output that is its own source (a WAV named .mp3 converted in place) is never let go of.
TEST(TrashSource, NeverTheFileThatIsItsOwnOutput) {
    const fs::path folder = TemporaryHome::Home() / "same";
    fs::create_directories(folder);
    const fs::path source = folder / "song.wav";
    WriteFile(source, CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.3)));
    // The plan is filled by hand, without PlanBatch, to give the item the same path as source and
    // output.
    TBatchPlan plan;
    TPlannedItem item;
    item.Source = source.string();
    item.Output = source.string();
    item.Outcome = TItemOutcome::Convert;
    plan.Items.push_back(item);
    TOptionRecord options;
    options.TrashSource = true;
    // An encoder that reports success without touching anything, as a same-file output would.
    TConversionRun run(std::move(plan), options, 1,
                       [](const TPlannedItem&, const TOptionRecord&,
                          const std::function<void(uint16_t)>&, const std::atomic<bool>&,
                          unsigned) { return TRunItem{.Result = TRunResult::Success}; });
    run.Start();
    run.Wait();
    const TRunItem ended = run.Items().at(0);
    EXPECT_EQ(ended.Result, R::Success);
    EXPECT_FALSE(ended.SourceTrashed);
    // Keeping the source is no failure: the item stays a success, and the warning says why the
    // file was not moved.
    EXPECT_NE(ended.Warning.find("it is its own MP3"), std::string::npos) << ended.Warning;
    EXPECT_TRUE(fs::exists(source));
}

} // namespace
