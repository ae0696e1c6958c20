// tessaline-cli and loudness: --replaygain and --apply-gain off|track|album on convert (the
// settings' choice when not given), read back through identify --json's "replayGain", the way a
// script would.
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

// a.mp3 and b.mp3 in `dir` from a tone at -20 dBFS and one at -10 dBFS: alone the first needs
// 2 dB more; as an album of two in one folder, neither with an album tag, 6.4 dB less.
void ConvertTwoTones(const TempDir& dir, const std::string& settings,
                     const std::vector<std::string>& flags) {
    WriteText(dir / "s.ini", settings);
    WriteFile(dir / "a.wav", CanonicalWav(2, 44100, 16, ToneS16(1000, 44100, 2, 1.0, 0.1)));
    WriteFile(dir / "b.wav", CanonicalWav(2, 44100, 16, ToneS16(1000, 44100, 2, 1.0, 0.316228)));
    std::vector<std::string> args = {"convert", "--settings", (dir / "s.ini").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back((dir / "a.wav").string());
    args.push_back((dir / "b.wav").string());
    const ProgramResult r = RunProgram(CliPath(), args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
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
        ConvertTwoTones(dir, c.settings, c.args);
        if (testing::Test::HasFatalFailure()) return;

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

TEST(CliReplayGain, ApplyGainFromTheFlagOrTheSettingsScalesTheAudioAndSaysSo) {
    struct Case {
        std::vector<std::string> args;
        std::string settings;
        const char* applied; // how the gain is marked, nullptr: none applied
    };
    const Case cases[] = {
        {{}, "[Option]\n", nullptr}, // off by default
        {{"--apply-gain", "track"}, "[Option]\n", "(track)"},
        {{}, "[Option]\nApplyGain=2\n", "(album)"},
        {{"--apply-gain", "off"}, "[Option]\nApplyGain=1\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + (c.args.empty() ? "" : c.args[1]));
        TempDir dir;
        ConvertTwoTones(dir, c.settings, c.args);
        if (testing::Test::HasFatalFailure()) return;

        const nlohmann::json a = ReplayGainOf(dir / "a.mp3");
        ASSERT_EQ(a["appliedGain"].is_string(), c.applied != nullptr) << a;
        if (!c.applied) {
            EXPECT_NEAR(std::stod(a["trackGain"].get<std::string>()), 2.0, 0.1);
            continue;
        }
        const std::string applied = a["appliedGain"];
        EXPECT_NE(applied.find(c.applied), std::string::npos) << applied;
        // What is left is the track's gain from its new level.
        EXPECT_NEAR(std::stod(a["trackGain"].get<std::string>()), 2.0 - std::stod(applied), 0.1);
        EXPECT_EQ(ReplayGainOf(dir / "b.mp3")["appliedGain"] == a["appliedGain"],
                  std::string(c.applied) == "(album)");
    }
}

TEST(CliReplayGain, AnUnknownChoiceIsRefusedByName) {
    for (const char* flag : {"--replaygain", "--apply-gain"}) {
        const ProgramResult r = RunProgram(CliPath(), {"convert", flag, "loud", "x.wav"});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find(flag), std::string::npos) << r.err;
    }
}
