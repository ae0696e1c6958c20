// The batch planner over the batches users make: where each output goes, which items are
// converted, skipped or refused and why, and which folders it makes.
#include "core/batch/BatchPlan.h"
#include "support/MpegFiles.h"
#include "support/SoundFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

using O = TItemOutcome;

struct Expect {
    O outcome;
    const char* output; // below the test folder; "" for none
    const char* reason; // start of the reason; "" for none
};

struct PlanCase {
    const char* name;
    std::vector<const char*> items; // below the test folder
    const char* outputDir;          // below the test folder; nullptr: beside each input
    std::vector<Expect> expected;
    const char* madeFolder = nullptr; // a folder the plan must have made
    bool portable = true;             // the request's PortableNames
};

// Files every case can use. "fake.wav" is named .wav but holds MPEG bytes.
void Put(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    WriteFile(path, bytes);
}

void Populate(const fs::path& dir) {
    const auto wav = CanonicalWav(2, 44100, 16, std::vector<uint8_t>(400));
    for (const char* name : {"in/a.wav", "in/song.wav", "in/song.WAV", "in/A.wav", "x/a/song.wav",
                             "x/b/song.wav", "in/sub/b.wav", "old/a.wav", "old/b.wav"})
        Put(dir / name, wav);
    Put(dir / "in/fake.wav", std::vector<uint8_t>(600, 0xFF));
    WriteFile(dir / "in/tune.mp3", std::vector<uint8_t>(600, 0xFF));
    WriteFile(dir / "blocker", {1});
    fs::create_directory_symlink(dir / "in", dir / "link");
    // Two existing outputs that are one file: refused even though their names differ.
    Put(dir / "done/a.mp3", {1});
    fs::create_hard_link(dir / "done/a.mp3", dir / "done/b.mp3");
}

std::vector<PlanCase> Cases() {
    const char* same = "Same output file as ";
    return {
        {"beside each input",
         {"in/a.wav", "in/sub/b.wav"},
         nullptr,
         {{O::Convert, "in/a.mp3", ""}, {O::Convert, "in/sub/b.mp3", ""}}},
        {"one folder",
         {"in/a.wav", "in/sub/b.wav"},
         "out",
         {{O::Convert, "out/a.mp3", ""}, {O::Convert, "out/b.mp3", ""}}},
        {"missing folder is made",
         {"in/a.wav"},
         "new/deeper",
         {{O::Convert, "new/deeper/a.mp3", ""}},
         "new/deeper"},
        {"folder that cannot be made",
         {"in/a.wav", "in/sub/b.wav", "in/tune.mp3"},
         "blocker/out",
         {{O::Error, "blocker/out/a.mp3", "Cannot create folder "},
          {O::Error, "blocker/out/b.mp3", "Cannot create folder "},
          {O::Skip, "", ""}}},
        {"no folder made for skipped items only", {"in/tune.mp3"}, "unused", {{O::Skip, "", ""}}},
        {"clash by name in one folder",
         {"x/a/song.wav", "x/b/song.wav"},
         "out",
         {{O::Convert, "out/song.mp3", ""}, {O::Error, "out/song.mp3", same}}},
        {"clash by the extension's case beside",
         {"in/song.wav", "in/song.WAV"},
         nullptr,
         {{O::Convert, "in/song.mp3", ""}, {O::Error, "in/song.mp3", same}}},
        // Portable names (the default) are for FAT, exFAT and case-folding folders, where the
        // two names are one file: the later one would replace the earlier one's.
        {"names differing in case clash with portable names",
         {"in/a.wav", "in/A.wav"},
         "out",
         {{O::Convert, "out/a.mp3", ""}, {O::Error, "out/A.mp3", same}}},
        // Without them, a case-sensitive file system: two names, two files.
        {"names differing in case are no clash without portable names",
         {"in/a.wav", "in/A.wav"},
         "out",
         {{O::Convert, "out/a.mp3", ""}, {O::Convert, "out/A.mp3", ""}},
         nullptr,
         false},
        {"clash by ./ and ..",
         {"in/a.wav", "in/./sub/../a.wav"},
         nullptr,
         {{O::Convert, "in/a.mp3", ""}, {O::Error, "in/a.mp3", same}}},
        {"clash through a symbolic link",
         {"link/a.wav", "in/a.wav"},
         nullptr,
         {{O::Convert, "link/a.mp3", ""}, {O::Error, "in/a.mp3", same}}},
        {"clash through a hard-linked existing output",
         {"old/a.wav", "old/b.wav"},
         "done",
         {{O::Convert, "done/a.mp3", ""}, {O::Error, "done/b.mp3", same}}},
        {"a .wav that is no WAV",
         {"in/fake.wav", "in/a.wav"},
         nullptr,
         {{O::Error, "in/fake.mp3", "Not a WAV file"}, {O::Convert, "in/a.mp3", ""}}},
        // An item that is not converted writes nothing, so it takes no output name from others.
        {"refused item claims no output",
         {"in/fake.wav", "x/a/song.wav"},
         "out",
         {{O::Error, "out/fake.mp3", "Not a WAV file"}, {O::Convert, "out/song.mp3", ""}}},
        {"an MP3 item is skipped",
         {"in/tune.mp3", "in/a.wav"},
         nullptr,
         {{O::Skip, "", ""}, {O::Convert, "in/a.mp3", ""}}},
    };
}

TEST(BatchPlan, EveryItemGetsItsOutputAndOutcome) {
    for (const PlanCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Populate(dir.path());
        TBatchRequest request;
        for (const char* item : c.items)
            request.Items.push_back({(dir / item).string(), {}});
        if (c.outputDir) request.OutputDir = (dir / c.outputDir).string();
        request.PortableNames = c.portable;

        const TBatchPlan plan = PlanBatch(request);

        ASSERT_EQ(plan.Items.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(c.items[i]);
            const TPlannedItem& got = plan.Items[i];
            const Expect& want = c.expected[i];
            EXPECT_EQ(got.Source, request.Items[i].Path);
            EXPECT_EQ(got.Outcome, want.outcome);
            const std::string output = *want.output ? (dir / want.output).string() : "";
            EXPECT_EQ(fs::path(got.Output).lexically_normal().string(), output);
            EXPECT_EQ(got.Reason.rfind(want.reason, 0), 0u) << got.Reason;
            if (want.outcome != O::Error) {
                EXPECT_EQ(got.Reason, "");
            }
        }
        if (c.madeFolder) {
            EXPECT_TRUE(fs::is_directory(dir / c.madeFolder));
        }
        if (c.outputDir && plan.Count(O::Convert) == 0 && plan.Count(O::Error) == 0) {
            EXPECT_FALSE(fs::exists(dir / c.outputDir));
        }
    }
}

TEST(BatchPlan, ReasonsNameTheEarlierItemAndTheFolder) {
    TempDir dir;
    Populate(dir.path());
    TBatchRequest request{
        {{(dir / "x/a/song.wav").string(), {}}, {(dir / "x/b/song.wav").string(), {}}},
        TBatchAction::WavToMp3,
        (dir / "out").string()};
    EXPECT_EQ(PlanBatch(request).Items[1].Reason, "Same output file as " + request.Items[0].Path);

    request.OutputDir = (dir / "blocker/out").string();
    EXPECT_EQ(PlanBatch(request).Items[0].Reason,
              "Cannot create folder " + request.OutputDir + ": Not a directory");
}

TEST(BatchPlan, WithoutAnActionNothingHappensToAnyItem) {
    TempDir dir;
    Populate(dir.path());
    TBatchRequest request{{{(dir / "in/a.wav").string(), {}}, {(dir / "in/tune.mp3").string(), {}}},
                          BatchActionFromRequest(-1),
                          (dir / "out").string()};
    const TBatchPlan plan = PlanBatch(request);
    EXPECT_EQ(plan.Count(O::None), 2u);
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_EQ(BatchActionFromRequest(0), TBatchAction::WavToMp3);
    EXPECT_EQ(BatchActionFromRequest(1), TBatchAction::AudioToMp3);
}

// "Audio To MP3": content decides; MP3 is skipped, a .wav that is no audio is an error, a WAV
// under another name is converted.
TEST(BatchPlan, AudioToMp3GoesByContent) {
    TempDir dir;
    Populate(dir.path());
    fs::copy_file(dir / "in/a.wav", dir / "in/renamed.dat");
    WriteFile(dir / "in/real.mp3", MpegFrames(MpegFrame{}, 20));
    TBatchRequest request{{{(dir / "in/renamed.dat").string(), {}},
                           {(dir / "in/real.mp3").string(), {}},
                           {(dir / "in/fake.wav").string(), {}}},
                          TBatchAction::AudioToMp3,
                          ""};
    const TBatchPlan plan = PlanBatch(request);
    ASSERT_EQ(plan.Items.size(), 3u);
    EXPECT_EQ(plan.Items[0].Outcome, O::Convert);
    EXPECT_EQ(plan.Items[0].Output, (dir / "in/renamed.mp3").string());
    EXPECT_EQ(plan.Items[1].Outcome, O::Skip);
    EXPECT_EQ(plan.Items[2].Outcome, O::Error);
    EXPECT_EQ(plan.Items[2].Reason, "Unsupported file format");
}

// What the convert dialog counts before a run must be what the plan then does: for every kind of
// listed file, an action "converts" it exactly when the plan converts it.
TEST(BatchPlan, ActionConvertsAgreesWithThePlan) {
    TempDir dir;
    const auto wav = CanonicalWav(2, 44100, 16, std::vector<uint8_t>(400));
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"a.wav", wav},
        {"b.WAV", wav},
        {"c.wave", wav},
        {"d.flac", SoundFileBytes(FlacShape(2, 44100, 0.1))},
        {"e.wav", SoundFileBytes(FlacShape(2, 44100, 0.1))}, // FLAC under a WAV name
        {"f.ogg", SoundFileBytes(VorbisShape(2, 44100, 0.1))},
        {"g.aiff", SoundFileBytes(AiffShape(2, 44100, 0.1))},
        {"h.mp3", MpegFrames(MpegFrame{}, 20)},
    };
    for (const auto& [name, bytes] : files)
        WriteFile(dir / name, bytes);
    for (const TBatchAction action : {TBatchAction::WavToMp3, TBatchAction::AudioToMp3}) {
        TBatchRequest request;
        request.Action = action;
        for (const auto& f : files)
            request.Items.push_back({(dir / f.first).string(), {}});
        const TBatchPlan plan = PlanBatch(request);
        ASSERT_EQ(plan.Items.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].first + (action == TBatchAction::WavToMp3 ? " WAV" : " Audio"));
            const std::string& path = request.Items[i].Path;
            EXPECT_EQ(ActionConverts(action, path, IdentifyFile(path).Type),
                      plan.Items[i].Outcome == O::Convert);
        }
    }
    EXPECT_FALSE(ActionConverts(TBatchAction::None, (dir / "a.wav").string(), TFileType::WAV));
}

} // namespace
