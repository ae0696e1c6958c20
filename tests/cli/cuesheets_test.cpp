// CUE sheets given to tessaline-cli: each track one MP3, a bad sheet one error line naming it with
// nothing written for it while the rest goes on, folders taking a sheet in place of its image,
// --no-cue, and identify's view of the tracks.
#include "support/Mp3Decode.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// Runs the command-line program on a small album folder made afresh for each test and checks its
// exit code, output lines and the files it leaves. The fixture writes this two-track sheet beside
// a 1.5 second image, and the tests add inputs and go through Run. Expected lengths follow from
// the sheet: CUE times count 75 frames a second, so at 44100 Hz one frame is 588 samples and track
// 2 starts at 50 * 588 = 29400. Changing the sheet's times or the tone's length means changing
// those numbers too.
const char* kSheet = "PERFORMER \"Trio\"\nTITLE \"Live\"\nFILE \"image.wav\" WAVE\n"
                     "  TRACK 01 AUDIO\n    TITLE \"Intro\"\n    INDEX 01 00:00:00\n"
                     "  TRACK 02 AUDIO\n    TITLE \"Tune\"\n    INDEX 00 00:00:40\n"
                     "    INDEX 01 00:00:50\n";

class CliCue : public testing::Test {
protected:
    CliCue() {
        WriteText(ini, "[Option]\n");
        fs::create_directories(dir / "album");
        WriteFile(dir / "album/image.wav", CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 1.5)));
        WriteText(dir / "album/album.cue", kSheet);
    }
    // Needs at least one argument, the command first. Only convert gets the test's own settings
    // file, put straight after the command; identify is passed on unchanged.
    ProgramResult Run(std::vector<std::string> args) {
        if (args.front() == "convert") args.insert(args.begin() + 1, {"--settings", ini.string()});
        return RunProgram(CliPath(), args);
    }
    // A folder that was never created gives an empty list. Sorting is needed because directory
    // iteration has no fixed order.
    std::vector<std::string> Written(const fs::path& folder) {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir;
    // Must stay declared after dir, since members are initialised in order and this one is built
    // from it.
    fs::path ini = dir / "settings.ini";
};

TEST_F(CliCue, ASheetBecomesOneMp3PerTrackAndABadOneFailsAloneNamingItself) {
    WriteText(dir / "album/broken.cue",
              "FILE \"gone.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    WriteFile(dir / "single.wav", CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.2)));
    const fs::path out = dir / "out";
    const ProgramResult r =
        Run({"convert", "--out-dir", out.string(), (dir / "album/broken.cue").string(),
             (dir / "album/album.cue").string(), (dir / "single.wav").string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto lines = Lines(r.out);
    // One error, one line for each of the two tracks and one for the WAV; the indexing below
    // relies on it.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "Error\t" + (dir / "album/broken.cue").string() +
                            "\tBad CUE sheet: the image gone.wav is missing");
    EXPECT_EQ(lines[1].rfind("Success\t" + (dir / "album/album.cue").string() + "\t", 0), 0u);
    EXPECT_EQ(lines[3].rfind("Success\t" + (dir / "single.wav").string(), 0), 0u);
    // Comparing the whole folder also shows that the broken sheet left nothing behind.
    EXPECT_EQ(Written(out),
              (std::vector<std::string>{"01 - Intro.mp3", "02 - Tune.mp3", "single.mp3"}));
    // Track 1 runs to track 2's INDEX 01: its pregap is the end of track 1.
    EXPECT_EQ(DecodeMp3(out / "01 - Intro.mp3").frames(), 50u * 588);
    // The last track runs to the end of the image: 1.5 s is 66150 samples, less 29400 leaves
    // 36750.
    EXPECT_EQ(DecodeMp3(out / "02 - Tune.mp3").frames(), 66150u - 50 * 588);
}

TEST_F(CliCue, FoldersTakeTheSheetInPlaceOfItsImageUnlessToldNotTo) {
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> written;
    };
    const std::vector<Case> cases = {
        {{}, {"01 - Intro.mp3", "02 - Tune.mp3"}},
        {{"--no-cue"}, {"image.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.empty() ? "sheets" : "--no-cue");
        // Gives out0 and out1, so neither case sees the other's files, and both lie outside the
        // album folder being walked.
        const fs::path out = dir / ("out" + std::to_string(c.flags.size()));
        std::vector<std::string> args = {"convert", "-r", "--out-dir", out.string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back((dir / "album").string());
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Written(out), c.written);
    }
}

TEST_F(CliCue, IdentifyShowsTheSheetAndItsTracks) {
    const ProgramResult plain = Run({"identify", (dir / "album/album.cue").string()});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out.rfind("CUE\t", 0), 0u) << plain.out;

    const ProgramResult r = Run({"identify", "--json", (dir / "album/album.cue").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["type"], "CUE");
    EXPECT_EQ(j["cue"]["title"], "Live");
    const auto& tracks = j["cue"]["tracks"];
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]["title"], "Intro");
    // The track has no PERFORMER of its own, so the sheet's applies.
    EXPECT_EQ(tracks[0]["performer"], "Trio");
    EXPECT_DOUBLE_EQ(tracks[0]["start"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(tracks[0]["length"].get<double>(), 50.0 / 75);
    EXPECT_DOUBLE_EQ(tracks[1]["start"].get<double>(), 50.0 / 75);
    EXPECT_DOUBLE_EQ(tracks[1]["length"].get<double>(), 1.5 - 50.0 / 75);
}

} // namespace
