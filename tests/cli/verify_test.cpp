// The check of each MP3 before it replaces anything, with outputs damaged on purpose between the
// encoder and the check: the item fails with the reason, an older MP3 stays as it was, and
// `tessaline-cli verify` says the same of the damaged files.
#include "core/batch/BatchPlan.h"
#include "core/batch/ConvertItem.h"
#include "core/encode/Mp3Verify.h"
#include "support/Mp3Decode.h"
#include "support/RunProgram.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Tone(double seconds) {
    return CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, seconds));
}

void Truncate(const fs::path& p, uintmax_t size) {
    fs::resize_file(p, size);
}

// Two bytes in the middle of the stream: inside a frame's audio data, not a header.
void FlipMiddle(const fs::path& p) {
    std::vector<uint8_t> bytes = ReadFile(p);
    const size_t at = bytes.size() / 2;
    bytes[at] ^= 0x5A;
    bytes[at + 1] ^= 0xA5;
    WriteFile(p, bytes);
}

struct Damage {
    const char* name;
    bool infoFrame; // the stream has an information frame (DisableVBRTag off)
    std::function<void(const fs::path&)> apply;
    const char* problem; // part of the reason
};

TEST(Verify, DamagedOutputsFailAndKeepTheOldMp3) {
    const Damage cases[] = {
        {"cut inside a frame", true, [](const fs::path& p) { Truncate(p, fs::file_size(p) - 300); },
         "ends inside a frame"},
        {"cut at a frame boundary", true,
         [](const fs::path& p) {
             // 128 kbit/s at 44.1 kHz: frames of 417 or 418 bytes; cut until a frame ends.
             std::vector<uint8_t> b = ReadFile(p);
             for (size_t end = b.size() - 100; end > 0; --end)
                 if (b[end] == 0xFF && (b[end + 1] & 0xE0) == 0xE0) {
                     Truncate(p, end);
                     return;
                 }
         },
         "frames where the information frame says"},
        {"bytes flipped in a frame", true, FlipMiddle, "checksum does not match"},
        {"cut, no information frame", false,
         [](const fs::path& p) {
             std::vector<uint8_t> b = ReadFile(p);
             for (size_t end = b.size() / 2; end > 0; --end)
                 if (b[end] == 0xFF && (b[end + 1] & 0xE0) == 0xE0) {
                     Truncate(p, end);
                     return;
                 }
         },
         "samples, at least"},
        {"garbage instead of a frame", false,
         [](const fs::path& p) {
             std::vector<uint8_t> b = ReadFile(p);
             std::fill(b.begin() + long(b.size() / 2), b.begin() + long(b.size() / 2) + 8, 0x11);
             WriteFile(p, b);
         },
         "damaged frame"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "a.wav", Tone(1.0));
        const std::vector<uint8_t> old = {'o', 'l', 'd'};
        WriteFile(dir / "a.mp3", old);
        TPlannedItem item;
        item.Source = (dir / "a.wav").string();
        item.Output = (dir / "a.mp3").string();
        item.Outcome = TItemOutcome::Convert;
        TOptionRecord options;
        options.DisableVBR = true;
        options.DisableVBRTag = !c.infoFrame;
        // The damage is placed by offsets into the stream alone.
        options.ReplayGain = TReplayGainScope::Off;
        ASSERT_TRUE(options.Verify) << "on by default";
        const fs::path damaged = dir / "damaged.mp3";
        std::atomic<bool> cancel{false};
        const TRunItem run =
            ConvertPlannedItem(item, options, {}, cancel, 1, [&](TMp3Encoder& coder) {
                coder.BeforeVerify = [&](const std::string& temporary) {
                    c.apply(temporary);
                    fs::copy_file(temporary, damaged);
                };
            });
        EXPECT_EQ(run.Result, TRunResult::Failed);
        EXPECT_EQ(run.Reason.rfind("Verify failed: " + item.Output + ": ", 0), 0u) << run.Reason;
        EXPECT_NE(run.Reason.find(c.problem), std::string::npos) << run.Reason;
        EXPECT_EQ(ReadFile(dir / "a.mp3"), old);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
            << "no temporary file left";

        // Without an input to hold it against, the cut stream without an information frame is
        // still a valid stream; everything else fails there too.
        const ProgramResult r = RunProgram(CliPath(), {"verify", damaged.string()});
        if (std::string(c.name) == "cut, no information frame") {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_EQ(r.out.rfind("Failed\t" + damaged.string() + "\t", 0), 0u) << r.out;
            EXPECT_NE(r.out.find(c.problem), std::string::npos) << r.out;
        }
    }
}

// Sound checks pass for every kind of stream the encoder writes, with their lengths exact.
TEST(Verify, GoodOutputsPassWithTheInputsLength) {
    struct Good {
        const char* name;
        std::function<void(TOptionRecord&)> set;
    } cases[] = {
        {"CBR with information frame", [](TOptionRecord& o) { o.DisableVBR = true; }},
        {"CBR without it", [](TOptionRecord& o) { o.DisableVBR = true, o.DisableVBRTag = true; }},
        {"VBR", [](TOptionRecord& o) { o.DisableVBR = false, o.VBRQuality = 2; }},
        {"resampled to 22050 Hz", [](TOptionRecord& o) { o.SampleRate = 22050; }},
        {"mono with ID3v2.3",
         [](TOptionRecord& o) { o.Mode = TChannelMode::Mono, o.ID3v23 = true; }},
    };
    TempDir dir;
    WriteFile(dir / "a.wav", Tone(1.3));
    std::vector<std::string> outputs;
    for (const Good& c : cases) {
        SCOPED_TRACE(c.name);
        TPlannedItem item;
        item.Source = (dir / "a.wav").string();
        item.Output = (dir / (std::to_string(outputs.size()) + ".mp3")).string();
        item.Outcome = TItemOutcome::Convert;
        TOptionRecord options;
        c.set(options);
        std::atomic<bool> cancel{false};
        const TRunItem run = ConvertPlannedItem(item, options, {}, cancel);
        EXPECT_EQ(run.Result, TRunResult::Success) << run.Reason;
        EXPECT_NEAR(run.InputSeconds, 1.3, 1e-3);
        const TMp3Check check = CheckMp3(item.Output, TExpectedLength{57330, 44100});
        EXPECT_TRUE(check.Ok) << check.Problem;
        outputs.push_back(item.Output);
    }
    std::vector<std::string> args = {"verify"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const ProgramResult r = RunProgram(CliPath(), args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Lines(r.out).size(), outputs.size());
    for (const std::string& line : Lines(r.out))
        EXPECT_EQ(line.rfind("OK\t", 0), 0u) << line;

    // A file that is no MP3 at all, one that is missing, and ten bytes of ID3v2 header stating
    // a 256 MiB tag.
    WriteText(dir / "text.mp3", "not audio at all, just words");
    WriteFile(dir / "bomb.mp3", {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F});
    const ProgramResult bad =
        RunProgram(CliPath(), {"verify", (dir / "text.mp3").string(), (dir / "none.mp3").string(),
                               (dir / "bomb.mp3").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(Lines(bad.out),
              (std::vector<std::string>{
                  "Failed\t" + (dir / "text.mp3").string() + "\tno MPEG audio frame at byte 0",
                  "Failed\t" + (dir / "none.mp3").string() + "\tcannot open the file",
                  "Failed\t" + (dir / "bomb.mp3").string() +
                      "\tthe ID3v2 tag at byte 0 claims 268435465 bytes, more than the file has"}));
}

// A high-resolution front scan puts an ID3v2 tag of more than a mebibyte before the frames: the
// album converts with defaults (the quick check) and every MP3 passes the full check and decodes.
TEST(Verify, AlbumWithALargeCoverConvertsAndVerifies) {
    TempDir dir;
    std::vector<uint8_t> cover = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint32_t seed = 7;
    while (cover.size() < 1500000) {
        seed = seed * 1664525u + 1013904223u;
        cover.push_back(uint8_t(seed >> 24));
    }
    std::vector<std::string> args = {"convert", "-j", "2"};
    for (const char* name : {"01.flac", "02.flac"}) {
        const fs::path flac = dir / name;
        WriteFile(flac, SoundFileBytes(FlacShape(2, 44100, 0.4)));
        AddVorbisComments(flac.string(), {{"TITLE", name}, {"ALBUM", "Scans"}}, cover);
        args.push_back(flac.string());
    }
    const ProgramResult r = RunProgram(CliPath(), args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> verify = {"verify"};
    for (const char* name : {"01.mp3", "02.mp3"}) {
        const fs::path mp3 = dir / name;
        EXPECT_GT(fs::file_size(mp3), cover.size()) << "the cover went into the MP3";
        const DecodedAudio audio = DecodeMp3(mp3);
        EXPECT_TRUE(audio.ok);
        EXPECT_EQ(audio.frames(), 17640u);
        verify.push_back(mp3.string());
    }
    for (bool quick : {false, true}) {
        std::vector<std::string> a = verify;
        if (quick) a.insert(a.begin() + 1, "--quick");
        const ProgramResult v = RunProgram(CliPath(), a);
        EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
        EXPECT_EQ(Lines(v.out).size(), 2u) << v.out;
    }
}

// --verify with and without a depth: "full" and "quick" after it are the depth, anything else is
// still a file to convert.
TEST(Verify, DepthIsTakenFromTheWordAfterVerify) {
    TempDir dir;
    WriteFile(dir / "a.wav", Tone(0.2));
    WriteText(dir / "empty.ini", "[Option]\n");
    const std::string wav = (dir / "a.wav").string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--verify", wav}, 0},
        {{"--verify", "full", wav}, 0},
        {{"--verify", "quick", wav}, 0},
        {{"--verify=full", wav}, 0},
        {{wav, "--verify", "full"}, 0},
        {{"--verify=slow", wav}, 2},
        {{"--verify", "full", "--no-verify", wav}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert", "--settings", (dir / "empty.ini").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const ProgramResult r = RunProgram(CliPath(), args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(r.out, "Success\t" + wav + "\t" + (dir / "a.mp3").string() + "\n");
        }
    }
}

} // namespace
