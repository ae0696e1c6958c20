// tessaline-cli and loudness: --replaygain off|track|album on convert (the settings' choice when
// not given), read back through identify --json's "replayGain", the way a script would.
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

nlohmann::json ReplayGainOf(const fs::path& mp3) {
    const ProgramResult r = RunProgram(CliPath(), {"identify", "--json", mp3.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out).at("replayGain");
}

} // namespace

TEST(CliReplayGain, EachChoiceWritesWhatItNamesAndIdentifyShowsIt) {
    struct Case {
        std::vector<std::string> args;
        std::string settings;
        bool track, album;
    };
    const Case cases[] = {
        {{}, "[Option]\n", true, true}, // the default: track and album
        {{"--replaygain", "album"}, "[Option]\nReplayGain=0\n", true, true},
        {{"--replaygain", "track"}, "[Option]\n", true, false},
        {{"--replaygain", "off"}, "[Option]\n", false, false},
        {{}, "[Option]\nReplayGain=1\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + (c.args.empty() ? "" : c.args[1]));
        TempDir dir;
        WriteText(dir / "s.ini", c.settings);
        // -20 dBFS and -10 dBFS: an album of two in one folder, both without an album tag.
        WriteFile(dir / "a.wav", CanonicalWav(2, 44100, 16, ToneS16(1000, 44100, 2, 1.0, 0.1)));
        WriteFile(dir / "b.wav", CanonicalWav(2, 44100, 16, ToneS16(1000, 44100, 2, 1.0, 0.316228)));
        std::vector<std::string> args = {"convert", "--settings", (dir / "s.ini").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back((dir / "a.wav").string());
        args.push_back((dir / "b.wav").string());
        const ProgramResult r = RunProgram(CliPath(), args);
        ASSERT_EQ(r.exitCode, 0) << r.err;

        const nlohmann::json a = ReplayGainOf(dir / "a.mp3");
        EXPECT_EQ(a["trackGain"].is_string(), c.track);
        EXPECT_EQ(a["albumGain"].is_string(), c.album);
        if (c.track) {
            EXPECT_NEAR(std::stod(a["trackGain"].get<std::string>()), 2.0, 0.1);
        }
        if (c.album) {
            EXPECT_EQ(a["albumGain"], ReplayGainOf(dir / "b.mp3")["albumGain"]);
            EXPECT_EQ(a["albumPeak"], ReplayGainOf(dir / "b.mp3")["trackPeak"]);
        }
    }
}

TEST(CliReplayGain, AnUnknownChoiceIsRefusedByName) {
    const ProgramResult r = RunProgram(CliPath(), {"convert", "--replaygain", "loud", "x.wav"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("--replaygain"), std::string::npos) << r.err;
}
