// The check of an MP3 on every legal shape of file around a real encoder stream (tags of any size
// before and after the frames) and on the damage it is there to catch, at both depths: the frame
// walk with the information frame's counts and checksum, and the full decode.
#include "core/batch/BatchPlan.h"
#include "core/batch/ConvertItem.h"
#include "core/encode/Mp3Frames.h"
#include "core/encode/Mp3Verify.h"
#include "support/MpegFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

using Bytes8 = std::vector<uint8_t>;

constexpr uint64_t kInputFrames = 44100; // one second at 44.1 kHz

// Two tones and noise, stereo, so that VBR frames are of some size; one second by default.
Bytes8 MusicLikePcm(uint64_t frames = kInputFrames) {
    Bytes8 pcm;
    uint32_t seed = 1;
    for (uint64_t i = 0; i < frames; ++i) {
        for (double freq : {220.0, 330.0}) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 16) / 65536.0 - 0.5;
            const auto v =
                int16_t(7000 * std::sin(2 * M_PI * freq * double(i) / 44100) + 3000 * noise);
            pcm.push_back(uint8_t(v & 0xFF));
            pcm.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    return pcm;
}

// That second encoded by the program itself, with its information frame.
Bytes8 Encoded(bool vbr) {
    TempDir dir;
    WriteFile(dir / "a.wav", CanonicalWav(2, 44100, 16, MusicLikePcm()));
    TPlannedItem item;
    item.Source = (dir / "a.wav").string();
    item.Output = (dir / "a.mp3").string();
    item.Outcome = TItemOutcome::Convert;
    TOptionRecord options;
    options.DisableVBR = !vbr;
    options.CurrentBitrate = 192;
    options.VBRQuality = 2;
    options.VBRMaxBitrate = 320; // as the settings file has it by default
    options.Verify = false;      // what is checked is the test's business
    std::atomic<bool> cancel{false};
    const TRunItem run = ConvertPlannedItem(item, options, {}, cancel);
    EXPECT_EQ(run.Result, TRunResult::Success) << run.Reason;
    return ReadFile(dir / "a.mp3");
}

// The start of the first frame at or after `share` of the file, found by walking from the first
// frame.
size_t FrameAt(const Bytes8& mp3, double share) {
    size_t at = 0;
    while (at + 4 < mp3.size() && !(mp3[at] == 0xFF && (mp3[at + 1] & 0xE0) == 0xE0))
        ++at;
    TMp3Frame frame;
    while (at < size_t(double(mp3.size()) * share) &&
           ParseMp3Frame(mp3.data() + at, mp3.size() - at, frame))
        at += frame.size;
    return at;
}

size_t MiddleFrame(const Bytes8& mp3) {
    return FrameAt(mp3, 0.5);
}

struct Shape {
    const char* name;
    std::function<Bytes8(const Bytes8& mp3)> make;
    const char* problem; // nullptr: the file passes, at the input's length
};

const Shape kShapes[] = {
    {"clean", [](const Bytes8& mp3) { return mp3; }, nullptr},
    // A high-resolution front cover: more than the walk's read block.
    {"ID3v2 tag of 1.5 MiB", [](const Bytes8& mp3) { return Concat(Id3v2Tag(1572864), mp3); },
     nullptr},
    {"two more ID3v2 tags, one with a footer",
     [](const Bytes8& mp3) { return Concat(Id3v2Tag(3000, true), Id3v2Tag(2100000), mp3); },
     nullptr},
    {"ID3v1 tag", [](const Bytes8& mp3) { return Concat(mp3, Id3v1Tag()); }, nullptr},
    {"APE tag with header, then ID3v1",
     [](const Bytes8& mp3) { return Concat(mp3, ApeTag(), Id3v1Tag()); }, nullptr},
    {"APE tag with a footer only", [](const Bytes8& mp3) { return Concat(mp3, ApeTag(false)); },
     nullptr},
    {"ID3v2 tag that states more than the file holds",
     [](const Bytes8& mp3) { return Concat(Id3v2Header(uint32_t(mp3.size()) + 1), mp3); },
     "more than the file has"},
    {"ID3v2 bomb: ten bytes stating 256 MiB",
     [](const Bytes8&) { return Bytes8{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}; },
     "more than the file has"},
    {"APE footer that states more than the file holds",
     [](const Bytes8& mp3) { return Concat(mp3, ApeTag(false, 0x7FFFFFF0)); }, "damaged frame"},
    {"cut short inside a frame",
     [](const Bytes8& mp3) { return Bytes8(mp3.begin(), mp3.end() - 300); }, "ends inside a frame"},
    {"cut short at a frame boundary",
     [](const Bytes8& mp3) { return Bytes8(mp3.begin(), mp3.begin() + long(MiddleFrame(mp3))); },
     "frames where the information frame says"},
    {"a byte of the information frame's seek table changed",
     [](const Bytes8& mp3) {
         Bytes8 b = mp3;
         b[FrameAt(mp3, 0.0) + 100] ^= 0x10;
         return b;
     },
     "the information frame is damaged"},
    {"a byte of audio changed",
     [](const Bytes8& mp3) {
         Bytes8 b = mp3;
         b[MiddleFrame(mp3) + 100] ^= 0x10;
         return b;
     },
     "checksum does not match"},
};

TEST(Mp3Verify, TagsOfAnySizePassAndDamageFailsAtBothDepths) {
    const struct {
        const char* name;
        Bytes8 mp3;
    } streams[] = {{"CBR 192", Encoded(false)}, {"VBR 2", Encoded(true)}};
    TempDir dir;
    for (const auto& stream : streams) {
        ASSERT_GT(stream.mp3.size(), 10000u);
        for (const Shape& shape : kShapes) {
            for (TMp3CheckDepth depth : {TMp3CheckDepth::Frames, TMp3CheckDepth::Decode}) {
                SCOPED_TRACE(std::string(stream.name) + ", " + shape.name +
                             (depth == TMp3CheckDepth::Frames ? ", frames" : ", decode"));
                const fs::path file = dir / "x.mp3";
                WriteFile(file, shape.make(stream.mp3));
                const TMp3Check check =
                    CheckMp3(file.string(), TExpectedLength{kInputFrames, 44100}, depth);
                if (!shape.problem) {
                    EXPECT_TRUE(check.Ok) << check.Problem;
                    EXPECT_TRUE(check.HasInfoFrame);
                    EXPECT_EQ(check.Samples, kInputFrames);
                } else {
                    EXPECT_FALSE(check.Ok);
                    EXPECT_NE(check.Problem.find(shape.problem), std::string::npos)
                        << check.Problem;
                }
            }
        }
    }
}

// A stream encoded in pieces on two cores and joined: the default check's checksum runs over the
// whole of it, so a byte changed in the last piece fails the item as one in the first would.
TEST(Mp3Verify, DefaultCheckCoversEveryPieceOfASplitEncode) {
    for (double share : {0.0, 0.1, 0.95}) {
        SCOPED_TRACE(share);
        TempDir dir;
        WriteFile(dir / "a.wav", CanonicalWav(2, 44100, 16, MusicLikePcm(6 * 44100)));
        TPlannedItem item;
        item.Source = (dir / "a.wav").string();
        item.Output = (dir / "a.mp3").string();
        item.Outcome = TItemOutcome::Convert;
        TOptionRecord options;
        options.SplitLong = true;
        ASSERT_TRUE(options.Verify && !options.VerifyFull) << "the default check";
        std::atomic<bool> cancel{false};
        const TRunItem run = ConvertPlannedItem(item, options, {}, cancel, 2, [&](TMp3Encoder& c) {
            c.SplitMinimumSeconds = 1; // two pieces of three seconds
            c.BeforeVerify = [&](const std::string& temporary) {
                if (share == 0.0) return; // undamaged
                Bytes8 b = ReadFile(temporary);
                b[FrameAt(b, share) + 60] ^= 0x01;
                WriteFile(temporary, b);
            };
        });
        if (share == 0.0) {
            EXPECT_EQ(run.Result, TRunResult::Success) << run.Reason;
            // It was split: one coder makes another stream of the same sound.
            const Bytes8 joined = ReadFile(item.Output);
            EXPECT_EQ(ConvertPlannedItem(item, options, {}, cancel, 1).Result, TRunResult::Success);
            EXPECT_NE(ReadFile(item.Output), joined);
        } else {
            EXPECT_EQ(run.Result, TRunResult::Failed);
            EXPECT_NE(run.Reason.find("checksum does not match"), std::string::npos) << run.Reason;
        }
    }
}

} // namespace
