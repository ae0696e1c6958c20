// tessaline-cli convert and long files: a file that has cores to spare (alone, or the last of a
// batch) is split across them unless the settings or --no-split say otherwise, and a split file
// still decodes to its input's length. A split encoding differs from the one-coder bytes at its
// joins, which tells the two apart.
#include "core/encode/SplitEncoder.h"
#include "core/settings/Options.h"
#include "support/Mp3Decode.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace tsln::test;
namespace fs = std::filesystem;

TEST(CliSplit, OptionAndFlagsDecideWhetherAFileIsSplit) {
    TempDir dir;
    // Past the length from which splitting pays; mono keeps the encodes short.
    const double seconds = kSplitMinimumSeconds + 2;
    const fs::path wav = dir / "long.wav";
    WriteFile(wav, CanonicalWav(1, 44100, 16, ToneS16(440, 44100, 1, seconds)));
    const fs::path other = dir / "other.wav";
    WriteFile(other, CanonicalWav(1, 44100, 16, ToneS16(440, 44100, 1, 1.0)));
    const fs::path ini = dir / "settings.ini";
    const fs::path mp3 = dir / "long.mp3";
    auto convert = [&](const std::string& settings, std::vector<std::string> args) {
        WriteText(ini, settings);
        args.insert(args.begin(), {"convert", "--settings", ini.string(), wav.string()});
        return RunProgram(CliPath(), args);
    };
    ASSERT_EQ(convert("[Option]\n", {"-j", "1"}).exitCode, 0);
    const std::vector<uint8_t> oneCoder = ReadFile(mp3);

    struct Row {
        const char* settings;
        std::vector<std::string> args;
        bool split;
    };
    const Row rows[] = {
        {"[Option]\n", {"-j", "2"}, kSplitLongByDefault},
        {"[Option]\nSplitLong=1\n", {"-j", "2"}, true},
        {"[Option]\nSplitLong=0\n", {"-j", "2"}, false},
        {"[Option]\nSplitLong=1\n", {"-j", "2", "--no-split"}, false},
        {"[Option]\nSplitLong=0\n", {"-j", "2", "--split"}, true},
        {"[Option]\nSplitLong=1\n", {"-j", "1"}, false}, // no spare core
        // Two files for two cores: the long one, first, gets one core like the other.
        {"[Option]\nSplitLong=1\n", {"-j", "2", other.string()}, false},
    };
    for (const Row& row : rows) {
        std::string args;
        for (const std::string& a : row.args)
            args += " " + a;
        SCOPED_TRACE(row.settings + args);
        const ProgramResult r = convert(row.settings, row.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFile(mp3) != oneCoder, row.split);
        EXPECT_EQ(DecodeMp3(mp3).frames(), size_t(seconds * 44100));
    }
    EXPECT_NE(RunProgram(CliPath(), {"convert", "--split", "--no-split", wav.string()}).exitCode,
              0);
}
