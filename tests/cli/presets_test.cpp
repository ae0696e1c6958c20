// tessaline-cli convert with presets: the list, a preset chosen by name (exactly or without
// regard to case), a flag that overrides it, and a name that fits no preset.
#include "core/settings/Presets.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

TEST(CliPresets, ListChooseOverrideAndUnknownNames) {
    TempDir dir;
    const fs::path ini = dir / "tsln.ini";
    WriteText(ini, "[Option]\n");
    TOptionRecord mine = LoadOptionsFrom({}, ""); // the defaults
    mine.DisableVBR = true;
    mine.CurrentBitrate = 64;
    mine.Mode = TChannelMode::Mono;
    SaveUserPresets(ini, {PresetFromOptions("Mine", mine)});
    WriteFile(dir / "a.wav", CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 2.0)));
    auto convert = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"convert", "--settings", ini.string()});
        args.push_back((dir / "a.wav").string());
        return RunProgram(CliPath(), args);
    };

    const ProgramResult list =
        RunProgram(CliPath(), {"convert", "--settings", ini.string(), "--list-presets"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "Archive (VBR 0)\t--vbr 0 --bitrate 32 --max-bitrate 320 --mode joint --quality "
              "high --sample-rate 44100 --no-crc");
    // Saved without a rate: each source keeps its own, which needs no flag. A preset of the
    // user's holds the loudness choices too.
    EXPECT_EQ(lines[4], "Mine\t--cbr --bitrate 64 --mode mono --quality normal --crc "
                        "--replaygain album --apply-gain off");

    struct Case {
        std::vector<std::string> args;
        double kbit; // constant: two seconds make about 250 bytes a kbit/s
    } cases[] = {
        {{"--preset", "Mine"}, 64},
        {{"--preset", "Mine", "--bitrate", "96"}, 96}, // a flag over the preset
        {{"--preset", "portable (128 kbit/s)"}, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramResult r = convert(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const double size = double(fs::file_size(dir / "a.mp3"));
        EXPECT_GT(size, c.kbit * 250 * 0.95);
        EXPECT_LT(size, c.kbit * 250 * 1.15);
    }

    const ProgramResult unknown = convert({"--preset", "Nope"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("no preset named \"Nope\""), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("\"Speech (mono, VBR 7)\", \"Mine\""), std::string::npos)
        << unknown.err;
    EXPECT_EQ(unknown.out, "");
}

} // namespace
