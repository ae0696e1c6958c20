// tessaline-cli convert as a script sees it: one status line per file, exit codes, where the MP3s
// go, which settings act, and that parallel encoding changes nothing in the output.
#include "core/identify/MpegHeader.h"
#include "support/Mp3Decode.h"
#include "support/MpegFiles.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

class CliConvert : public testing::Test {
protected:
    CliConvert() {
        // Every run names its settings, so a tsln.ini left beside the program cannot leak in.
        WriteText(ini, "[Option]\n");
    }
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir / name, bytes);
        return (dir / name).string();
    }
    std::string Tone(const std::string& name, uint16_t channels = 2, uint32_t rate = 44100,
                     double seconds = 0.5) {
        return Put(name, CanonicalWav(channels, rate, 16, ToneS16(440, rate, channels, seconds)));
    }
    ProgramResult Convert(std::vector<std::string> args) {
        args.insert(args.begin(), {"convert", "--settings", ini.string()});
        return RunProgram(CliPath(), args);
    }
    TempDir dir;
    fs::path ini = dir / "settings.ini";
};

TEST_F(CliConvert, StatusLinesAndExitCodes) {
    const auto wav = Tone("a.wav");
    const auto upper = Tone("B.WAV", 1, 22050);
    const auto mp3 = Put("c.mp3", MpegFrames(MpegFrame{}, 20));
    const auto broken = Put("d.wav", Bytes().text("RIFF").le32(4).text("WAVE"));
    const auto missing = (dir / "e.wav").string();

    ProgramResult r = Convert({wav, upper, mp3, broken, missing});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  "Success\t" + wav + "\t" + (dir / "a.mp3").string(),
                  "Success\t" + upper + "\t" + (dir / "B.mp3").string(), "Skip\t" + mp3 + "\t",
                  "Error\t" + broken + "\tUnsupported WAV format: no fmt chunk",
                  "Error\t" + missing + "\tCannot open file " + missing +
                      ": No such file or directory"}));
    EXPECT_TRUE(DecodeMp3(dir / "a.mp3").ok);
    EXPECT_TRUE(DecodeMp3(dir / "B.mp3").ok);
    EXPECT_FALSE(fs::exists(dir / "d.mp3"));

    r = Convert({wav, mp3});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(CliConvert, OutDirTakesTheOutputsAndIsMadeWhenMissing) {
    const auto wav = Tone("a.wav");
    fs::create_directory(dir / "out");
    WriteFile(dir / "blocker", {1});
    for (const char* folder : {"out", "new/deeper"}) {
        SCOPED_TRACE(folder);
        const ProgramResult r = Convert({"--out-dir", (dir / folder).string(), wav});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "Success\t" + wav + "\t" + (dir / folder / "a.mp3").string() + "\n");
        EXPECT_TRUE(DecodeMp3(dir / folder / "a.mp3").ok);
    }
    EXPECT_FALSE(fs::exists(dir / "a.mp3"));

    const fs::path blocked = dir / "blocker" / "out";
    const ProgramResult r = Convert({"--out-dir", blocked.string(), wav});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Error\t" + wav + "\tCannot create folder " + blocked.string() +
                         ": Not a directory\n");
}

TEST_F(CliConvert, ParallelJobsWriteTheSameBytes) {
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(Tone("t" + std::to_string(i) + ".wav", 2, 44100, 1));
    fs::create_directory(dir / "one");
    fs::create_directory(dir / "two");
    auto args = [&](const char* jobs, const char* out) {
        std::vector<std::string> a = {"-j", jobs, "--out-dir", (dir / out).string()};
        a.insert(a.end(), files.begin(), files.end());
        return a;
    };
    ASSERT_EQ(Convert(args("1", "one")).exitCode, 0);
    const ProgramResult r = Convert(args("2", "two"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Lines come in the order the files were given, whichever finished first.
    ASSERT_EQ(Lines(r.out).size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Lines(r.out)[i].rfind("Success\t" + files[i], 0), 0u);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "t" + std::to_string(i) + ".mp3";
        EXPECT_EQ(ReadFile(dir / "one" / name), ReadFile(dir / "two" / name)) << name;
    }
}

TEST_F(CliConvert, SettingsFileAndFlagsReachTheEncoder) {
    const auto wav = Tone("a.wav", 2, 44100);
    struct Case {
        const char* ini;
        std::vector<std::string> flags;
        long rate;
        int channels;
        bool vbrHeader;
        int frameMode = 1; // of the audio frames: 0 stereo, 1 joint stereo, 3 single channel
    };
    const Case cases[] = {
        {"", {}, 44100, 2, true},                         // defaults: VBR with its header
        {"[option]\nmode=MONO\n", {}, 44100, 1, true, 3}, // names in any case
        {"[Option]\nMode=MONO\n", {"--mode", "joint"}, 44100, 2, true},
        // New settings start at joint stereo; a file that names plain stereo keeps it.
        {"[Option]\nMode=STEREO\n", {}, 44100, 2, true, 0},
        {"", {"--mode", "stereo"}, 44100, 2, true, 0},
        {"[Option]\nSampleRate=22050\n", {}, 22050, 2, true},
        {"", {"--sample-rate", "32000", "--cbr"}, 32000, 2, true}, // CBR has its Info frame
        {"", {"--cbr", "--no-vbr-tag"}, 44100, 2, false},
        {"[Option]\nDisableVBR=1\n", {"--vbr", "2"}, 44100, 2, true},
        {"", {"--no-vbr-tag"}, 44100, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + " flags " + std::to_string(c.flags.size()));
        WriteText(ini, *c.ini ? c.ini : "[Option]\n");
        std::vector<std::string> args = c.flags;
        // No loudness tag before the stream: its first bytes are the information frame's.
        args.insert(args.end(), {"--replaygain", "off"});
        args.push_back(wav);
        const ProgramResult r = Convert(args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const DecodedAudio d = DecodeMp3(dir / "a.mp3");
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.channels, c.channels);
        const auto bytes = ReadFile(dir / "a.mp3");
        const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
        EXPECT_EQ(head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos,
                  c.vbrHeader);
        // The second frame is audio whether or not the first is the information frame.
        ASSERT_TRUE(bytes.size() > 4 && IsFrameHeader(bytes.data()));
        const size_t second = FrameLength(DecodeFrameHeader(bytes.data()));
        ASSERT_TRUE(second + 4 <= bytes.size() && IsFrameHeader(bytes.data() + second));
        EXPECT_EQ(DecodeFrameHeader(bytes.data() + second).ModeCode, c.frameMode);
    }
}

TEST_F(CliConvert, UsageErrorsAreOneLineAndExitTwo) {
    const auto wav = Tone("a.wav");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--vbr", "10", wav},
        {"--vbr", "2", "--cbr", wav},
        {"--mode", "quad", wav},
        {"--max-bitrate", "112", wav},
        {"--bitrate", "100", wav},
        {"--sample-rate", "96000", wav},
        {"-j", "0", wav},
        {"--crc", "--no-crc", wav},
        {"--bogus", wav},
    };
    for (const auto& args : cases) {
        const ProgramResult r = Convert(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "a.mp3"));
}

TEST_F(CliConvert, BitrateIsOneOfTheListAndTheMp3HasIt) {
    const auto wav = Tone("a.wav", 2, 44100, 4); // 8 kbit/s of it is enough for the MPEG reader
    ProgramResult r = Convert({"--bitrate", "100", wav});
    EXPECT_EQ(r.exitCode, 2);
    // The refusal lists what may be chosen.
    for (const char* rate : {"8", "112", "144", "320"})
        EXPECT_NE(r.err.find(rate), std::string::npos) << r.err;

    r = Convert({"--cbr", "--bitrate", "8", "--sample-rate", "44100", wav});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "tessaline-cli: 8 kbit/s does not exist at 44100 Hz: the MP3 is written at "
                     "24000 Hz\n");
    TMpegHeader mp3;
    ASSERT_TRUE(mp3.Load((dir / "a.mp3").string()));
    EXPECT_EQ(FrameBitRate(mp3.Frame), 8);
    EXPECT_EQ(FrameSampleRate(mp3.Frame), 24000u);
}

// "Files at once" and "When the MP3 file exists" come from the settings file as every other
// option does; flags given on the command line win. The program's test hook makes every file wait
// at its first chunk until as many wait as may run at once, so the most that ran at once is the
// run's limit whatever the machine's speed.
TEST_F(CliConvert, JobsAndExistingComeFromTheSettingsUnlessFlagsSayOtherwise) {
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    const struct {
        const char* settings;
        std::vector<std::string> flags;
        size_t mostAtOnce;
        bool replaced;
    } cases[] = {
        {"Jobs=1\nExisting=1\n", {}, 1, false},
        {"Jobs=2\nExisting=1\n", {}, 2, false},
        {"Jobs=2\nExisting=1\n", {"-j", "1", "--existing", "replace"}, 1, true},
        {"Jobs=1\nExisting=0\n", {"--jobs", "2"}, 2, true},
    };
    const fs::path peak = dir / "peak";
    setenv("TSLN_TEST_OVERLAP", peak.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings + testing::PrintToString(c.flags));
        WriteText(ini, std::string("[Option]\n") + c.settings);
        std::vector<std::string> args = c.flags;
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            args.push_back(Tone(name));
        Put("a.mp3", old);
        fs::remove(dir / "b.mp3");
        fs::remove(dir / "c.mp3");

        const ProgramResult r = Convert(args);

        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadText(peak), std::to_string(c.mostAtOnce) + "\n");
        EXPECT_EQ(Lines(r.out)[0].substr(0, 5), c.replaced ? "Succe" : "Skip\t") << r.out;
        EXPECT_EQ(ReadFile(dir / "a.mp3") == old, !c.replaced);
        EXPECT_TRUE(fs::exists(dir / "c.mp3"));
    }
    unsetenv("TSLN_TEST_OVERLAP");
}

} // namespace
