// The planner's rules for an MP3 file that exists already, and for keeping the folder structure
// below the output folder.
#include "core/batch/BatchPlan.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

using O = TItemOutcome;

void Wav(const fs::path& p) {
    fs::create_directories(p.parent_path());
    WriteFile(p, CanonicalWav(1, 8000, 16, std::vector<uint8_t>(16)));
}

struct RuleCase {
    const char* name;
    TExistingRule rule;
    int mp3AgeHours; // the existing a.mp3 against a.wav: > 0 older, < 0 newer
    O outcome;
    const char* output; // below out/
    const char* reason; // start of the reason
};

TEST(BatchPlanExisting, FourRulesForAnExistingMp3) {
    const RuleCase cases[] = {
        {"replace", TExistingRule::Replace, -1, O::Convert, "a.mp3", ""},
        {"skip", TExistingRule::Skip, 1, O::Skip, "a.mp3", "The MP3 file exists: "},
        {"update, older mp3", TExistingRule::Update, 1, O::Convert, "a.mp3", ""},
        {"update, newer mp3", TExistingRule::Update, -1, O::Skip, "a.mp3",
         "The MP3 file is not older than the WAV file: "},
        {"number", TExistingRule::Number, -1, O::Convert, "a (3).mp3", ""},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Wav(dir / "in/a.wav");
        Wav(dir / "in/b.wav");
        fs::create_directories(dir / "out");
        WriteText(dir / "out/a.mp3", "kept");
        WriteText(dir / "out/a (2).mp3", "kept too");
        fs::last_write_time(dir / "out/a.mp3", fs::last_write_time(dir / "in/a.wav") -
                                                   std::chrono::hours(c.mp3AgeHours));
        TBatchRequest request;
        request.Items = {{(dir / "in/a.wav").string(), {}}, {(dir / "in/b.wav").string(), {}}};
        request.OutputDir = (dir / "out").string();
        request.Existing = c.rule;
        const TBatchPlan plan = PlanBatch(request);
        ASSERT_EQ(plan.Items.size(), 2u);
        const TPlannedItem& a = plan.Items[0];
        EXPECT_EQ(a.Outcome, c.outcome);
        EXPECT_EQ(a.Output, (dir / "out" / c.output).string());
        EXPECT_EQ(a.Reason.rfind(c.reason, 0), 0u) << a.Reason;
        if (*c.reason) {
            EXPECT_NE(a.Reason.find((dir / "out/a.mp3").string()), std::string::npos);
        }
        // Without an MP3 of its own every rule converts.
        EXPECT_EQ(plan.Items[1].Outcome, O::Convert);
        EXPECT_EQ(plan.Items[1].Output, (dir / "out/b.mp3").string());
        // Planning never touches what is there.
        EXPECT_EQ(ReadText(dir / "out/a.mp3"), "kept");
    }
}

TEST(BatchPlanExisting, NumberedOutputsOfOneRunDoNotMeet) {
    TempDir dir;
    Wav(dir / "in/a.wav");
    Wav(dir / "in/a (2).wav");
    fs::create_directories(dir / "out");
    WriteText(dir / "out/a.mp3", "kept");
    WriteText(dir / "out/a (2).mp3", "kept");
    TBatchRequest request;
    request.Items = {{(dir / "in/a.wav").string(), {}}, {(dir / "in/a (2).wav").string(), {}}};
    request.OutputDir = (dir / "out").string();
    request.Existing = TExistingRule::Number;
    const TBatchPlan plan = PlanBatch(request);
    EXPECT_EQ(plan.Items[0].Output, (dir / "out/a (3).mp3").string());
    EXPECT_EQ(plan.Items[1].Output, (dir / "out/a (2) (2).mp3").string());
}

// song.wav and song.flac beside each other want one song.mp3. Keeping both gives the later one
// a number, past a file already there and past the number an earlier item took; the other
// rules refuse the later one, as for any two items with one output.
TEST(BatchPlanExisting, SourcesSharingAStemGetNumbersOnlyWhenBothAreKept) {
    const struct {
        TExistingRule rule;
        std::vector<std::string> outputs; // below in/, "" for an item refused
    } cases[] = {
        {TExistingRule::Number, {"song (3).mp3", "song (4).mp3", "song (5).mp3"}},
        {TExistingRule::Replace, {"song.mp3", "", ""}},
        {TExistingRule::Skip, {"", "", ""}},
        {TExistingRule::Update, {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.rule));
        TempDir dir;
        TBatchRequest request;
        // One stem, three sources; the planner goes by content, so WAV bytes serve for all.
        for (const char* name : {"song.wav", "song.aif", "song.flac"})
            Wav(dir / "in" / name);
        request.Items = {{(dir / "in/song.wav").string(), {}},
                         {(dir / "in/song.aif").string(), {}},
                         {(dir / "in/song.flac").string(), {}}};
        request.Action = TBatchAction::AudioToMp3;
        WriteText(dir / "in/song.mp3", "kept");
        WriteText(dir / "in/song (2).mp3", "kept too");
        request.Existing = c.rule;
        const TBatchPlan plan = PlanBatch(request);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const TPlannedItem& item = plan.Items[i];
            if (c.outputs[i].empty()) {
                EXPECT_NE(item.Outcome, O::Convert);
                if (i > 0 && item.Outcome == O::Error) {
                    EXPECT_EQ(item.Reason, "Same output file as " + request.Items[0].Path);
                }
            } else {
                EXPECT_EQ(item.Outcome, O::Convert) << item.Reason;
                EXPECT_EQ(item.Output, (dir / "in" / c.outputs[i]).string());
            }
        }
        EXPECT_EQ(ReadText(dir / "in/song.mp3"), "kept");
    }
}

TEST(BatchPlanStructure, OutputsKeepTheirPlaceBelowTheFolderTheyWereAddedFrom) {
    TempDir dir;
    const fs::path root = dir / "Archive";
    for (const char* name : {"top.wav", "Disc 2/a.wav", "Disc 10/a.wav", "Disc 2/Bonus/b.wav"})
        Wav(root / name);
    Wav(dir / "loose.wav");
    TBatchRequest request;
    for (const char* name : {"top.wav", "Disc 2/a.wav", "Disc 10/a.wav", "Disc 2/Bonus/b.wav"})
        request.Items.push_back({(root / name).string(), root.string()});
    request.Items.push_back({(dir / "loose.wav").string(), {}});
    request.OutputDir = (dir / "out").string();
    request.KeepStructure = true;

    const TBatchPlan plan = PlanBatch(request);
    std::vector<std::string> outputs;
    for (const TPlannedItem& item : plan.Items) {
        EXPECT_EQ(item.Outcome, O::Convert) << item.Source << ": " << item.Reason;
        outputs.push_back(fs::path(item.Output).lexically_relative(dir / "out").string());
    }
    EXPECT_EQ(outputs, (std::vector<std::string>{"top.mp3", "Disc 2/a.mp3", "Disc 10/a.mp3",
                                                 "Disc 2/Bonus/b.mp3", "loose.mp3"}));
    EXPECT_TRUE(fs::is_directory(dir / "out/Disc 2/Bonus"));

    // Flat, the two a.wav meet; beside their inputs the structure is theirs anyway.
    request.KeepStructure = false;
    EXPECT_EQ(PlanBatch(request).Items[2].Reason, "Same output file as " + request.Items[1].Path);
    request.KeepStructure = true;
    request.OutputDir.clear();
    EXPECT_EQ(PlanBatch(request).Items[1].Output, (root / "Disc 2/a.mp3").string());
}

} // namespace
