// Split encoding: an input cut into segments, encoded by several coders at once and joined, must
// decode like one coder's encoding of it - the same length to the sample, no damage a decoder
// notices, no more error at the joins than elsewhere - and its information frame must describe the
// joined stream. Segments of 40 frames (about a second) put several joins into a short input.
#include "core/Errors.h"
#include "core/encode/Mp3Encoder.h"
#include "core/encode/Mp3Frames.h"
#include "core/encode/SplitEncoder.h"
#include "core/settings/Options.h"
#include "support/Mp3Decode.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <numbers>
#include <sstream>
#include <unistd.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSegmentFrames = 40;

// Something the psychoacoustic model works on: tones (one gliding), coloured noise and clicks
// every 0.37 s, so some joins fall near an attack and the coder switches to short windows there.
std::vector<int16_t> MusicLike(uint32_t rate, uint16_t channels, double seconds) {
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    };
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> x(frames * channels);
    double lowpass[2] = {0, 0};
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (uint16_t c = 0; c < channels; ++c) {
            lowpass[c] = 0.9 * lowpass[c] + 0.1 * noise();
            double v = 0.25 * std::sin(2 * std::numbers::pi * (220 + 110 * c) * t) +
                       0.12 * std::sin(2 * std::numbers::pi * (1500 + 400 * t) * t) +
                       1.2 * lowpass[c];
            const double sinceClick = std::fmod(t, 0.37);
            if (sinceClick < 0.01) v += 0.6 * std::exp(-sinceClick * 300) * noise();
            x[i * channels + c] =
                static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 20000));
        }
    }
    return x;
}

std::vector<uint8_t> LittleEndian(const std::vector<int16_t>& x) {
    Bytes b;
    for (int16_t v : x)
        b.le16(static_cast<uint16_t>(v));
    return b.data();
}

struct Case {
    const char* name;
    bool vbr;
    uint16_t channels;
    uint32_t rate;
};

const Case kCases[] = {
    {"CBR stereo 44.1 kHz", false, 2, 44100}, {"VBR stereo 44.1 kHz", true, 2, 44100},
    {"CBR mono 44.1 kHz", false, 1, 44100},   {"VBR mono 44.1 kHz", true, 1, 44100},
    {"CBR stereo 48 kHz", false, 2, 48000},   {"VBR stereo 48 kHz", true, 2, 48000},
    {"CBR mono 48 kHz", false, 1, 48000},     {"VBR mono 48 kHz", true, 1, 48000},
};

void Encode(const fs::path& in, const fs::path& out, const Case& c, uint32_t cores) {
    TMp3Encoder coder;
    coder.SetMode(c.channels == 1 ? TChannelMode::Mono : TChannelMode::JointStereo);
    coder.SetBitrate(c.vbr ? 0 : 128);
    coder.SetEnableVBR(c.vbr);
    coder.SetWriteVBRHeader(true); // CBR too: the information frame carries delay and padding
    coder.SetCRC(true);            // so that a decoder checking CRCs sees the widened frames
    coder.SetSplitCores(cores);
    coder.SplitMinimumSeconds = 0;
    coder.SplitSegmentFrames = kSegmentFrames;
    coder.InputFiles().push_back(in.string());
    coder.OutputFiles().push_back(out.string());
    coder.Encode();
}

struct Encoded {
    std::vector<int16_t> input;
    DecodedAudio split, whole;
    std::string splitMessages, wholeMessages;
    fs::path splitPath, wholePath;
};

Encoded EncodeBoth(const fs::path& dir, const Case& c, double seconds) {
    Encoded e;
    e.input = MusicLike(c.rate, c.channels, seconds);
    const fs::path wav = dir / "in.wav";
    WriteFile(wav, CanonicalWav(c.channels, c.rate, 16, LittleEndian(e.input)));
    e.splitPath = dir / "split.mp3";
    e.wholePath = dir / "whole.mp3";
    Encode(wav, e.splitPath, c, 2);
    Encode(wav, e.wholePath, c, 1);
    e.split = DecodeMp3(e.splitPath, &e.splitMessages);
    e.whole = DecodeMp3(e.wholePath, &e.wholeMessages);
    return e;
}

// The program's path from PATH, or empty.
std::string FindProgram(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return {};
}

// Error energy of a decode against the input over sample frames [from, to).
double ErrorEnergy(const DecodedAudio& d, const std::vector<int16_t>& x, size_t from, size_t to) {
    double sum = 0;
    const size_t ch = size_t(d.channels);
    for (size_t i = from * ch; i < to * ch && i < d.samples.size() && i < x.size(); ++i) {
        const double e = double(d.samples[i]) - double(x[i]) / 32768.0;
        sum += e * e;
    }
    return sum;
}

// The split and one-coder encodings of each case, made once for the tests that look at them.
class SplitEncoder : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        encodings_.clear();
        dir_.reset();
    }
    static const Encoded& Encodings(const Case& c) {
        if (!dir_) dir_ = std::make_unique<TempDir>();
        auto& e = encodings_[c.name];
        if (!e) {
            fs::create_directories(dir_->path() / c.name);
            e = std::make_unique<Encoded>(EncodeBoth(dir_->path() / c.name, c, 4.0));
        }
        return *e;
    }

private:
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::map<std::string, std::unique_ptr<Encoded>> encodings_;
};

} // namespace

// The joined stream is one stream: a gapless decoder returns exactly the input's samples, and the
// information frame's counts, checksums and seek table are those of the joined bytes.
TEST_F(SplitEncoder, JoinedStreamDecodesToTheInputsLength) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Encoded& e = Encodings(c);
        ASSERT_TRUE(e.split.ok);
        EXPECT_EQ(e.split.rate, long(c.rate));
        EXPECT_EQ(e.split.channels, int(c.channels));
        EXPECT_EQ(e.split.frames(), e.input.size() / c.channels);
        EXPECT_EQ(e.whole.frames(), e.input.size() / c.channels);

        std::vector<uint8_t> bytes = ReadFile(e.splitPath);
        TMp3Frame first;
        ASSERT_TRUE(ParseMp3Frame(bytes.data(), bytes.size(), first));
        TStreamSummary summary;
        uint32_t delay = 0, padding = 0;
        ASSERT_TRUE(ReadInfoTag(bytes.data(), first, summary, delay, padding));
        EXPECT_EQ(summary.frames, CountMpegFrames(bytes) - 1);
        EXPECT_EQ(summary.bytes, bytes.size());
        EXPECT_EQ(summary.musicCrc,
                  LameCrc16(0, bytes.data() + first.size, bytes.size() - first.size));
        // The frame's own checksum: writing the same summary again changes no byte.
        std::vector<uint8_t> tag(bytes.begin(), bytes.begin() + first.size);
        ASSERT_TRUE(PatchInfoTag(tag.data(), first, summary));
        EXPECT_TRUE(std::equal(tag.begin(), tag.end(), bytes.begin()));

        // The seek table leads to the same places as the one-coder stream's.
        std::vector<uint8_t> whole = ReadFile(e.wholePath);
        TMp3Frame wholeFirst;
        TStreamSummary wholeSummary;
        ASSERT_TRUE(ParseMp3Frame(whole.data(), whole.size(), wholeFirst));
        ASSERT_TRUE(ReadInfoTag(whole.data(), wholeFirst, wholeSummary, delay, padding));
        for (size_t i = 0; i < 100; ++i)
            EXPECT_NEAR(summary.toc[i], wholeSummary.toc[i], 3) << "seek table entry " << i;
        EXPECT_EQ(summary.frames, wholeSummary.frames);
    }
}

// Around every join the decode is as close to the input as the one-coder decode is around the
// same frames (error energy at most 1 dB above), and the decoder reports no damaged frame.
TEST_F(SplitEncoder, JoinsAreAsCleanAsTheUnsplitStream) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Encoded& e = Encodings(c);
        ASSERT_TRUE(e.split.ok && e.whole.ok);
        EXPECT_EQ(e.splitMessages, "");
        EXPECT_EQ(e.wholeMessages, "");
        const size_t total = e.input.size() / c.channels;
        int joins = 0;
        // A join lies within a few frames after each segment boundary; the window covers them
        // and the overlap of the filter bank on both sides.
        for (size_t b = kSegmentFrames; (b + kSegmentFrames) * 1152 <= total; b += kSegmentFrames) {
            const size_t from = (b - 3) * 1152, to = (b + 12) * 1152;
            const double split = ErrorEnergy(e.split, e.input, from, to);
            const double whole = ErrorEnergy(e.whole, e.input, from, to);
            EXPECT_LE(10 * std::log10(split / whole), 1.0) << "join after frame " << b;
            ++joins;
        }
        EXPECT_GE(joins, 2);
    }
}

// When the coder resamples, segment starts must still fall on whole input samples: the split
// stream is as long as the one-coder stream, and around each join its decode stays within a
// coder's noise of the one-coder decode (about -20 dB; away from the joins the two are equal).
// A sample slipped or lost at a join would put them about as far apart as the signal itself.
TEST(SplitEncoderResampled, MatchesTheOneCoderStream) {
    for (const bool vbr : {false, true}) {
        SCOPED_TRACE(vbr ? "VBR" : "CBR");
        TempDir dir;
        const std::vector<int16_t> input = MusicLike(44100, 2, 4.0);
        const fs::path wav = dir.path() / "in.wav";
        WriteFile(wav, CanonicalWav(2, 44100, 16, LittleEndian(input)));
        std::map<uint32_t, DecodedAudio> decoded;
        for (const uint32_t cores : {1u, 2u}) {
            TMp3Encoder coder;
            coder.SetMode(TChannelMode::JointStereo);
            coder.SetBitrate(vbr ? 0 : 128);
            coder.SetEnableVBR(vbr);
            coder.SetWriteVBRHeader(true);
            coder.SetOutputSampleRate(32000);
            coder.SetSplitCores(cores);
            coder.SplitMinimumSeconds = 0;
            coder.SplitSegmentFrames = kSegmentFrames;
            const fs::path out = dir.path() / (std::to_string(cores) + ".mp3");
            coder.InputFiles().push_back(wav.string());
            coder.OutputFiles().push_back(out.string());
            coder.Encode();
            std::string messages;
            decoded[cores] = DecodeMp3(out, &messages);
            ASSERT_TRUE(decoded[cores].ok);
            EXPECT_EQ(messages, "");
        }
        const DecodedAudio& whole = decoded[1];
        const DecodedAudio& split = decoded[2];
        EXPECT_EQ(whole.rate, 32000);
        EXPECT_EQ(split.rate, 32000);
        EXPECT_EQ(split.frames(), whole.frames());
        // Difference between the two decodes against the signal, in dB, over frames [from, to).
        const auto apart = [&](size_t from, size_t to) {
            double diff = 0, signal = 0;
            for (size_t i = from * 2; i < to * 2 && i < split.samples.size(); ++i) {
                const double d = double(split.samples[i]) - double(whole.samples[i]);
                diff += d * d;
                signal += double(whole.samples[i]) * double(whole.samples[i]);
            }
            return 10 * std::log10(diff / signal);
        };
        const size_t total = whole.frames();
        int joins = 0;
        for (size_t b = kSegmentFrames; (b + 12) * 1152 <= total; b += kSegmentFrames) {
            EXPECT_LE(apart((b - 3) * 1152, (b + 12) * 1152), -12.0) << "join after frame " << b;
            ++joins;
        }
        EXPECT_GE(joins, 2);
    }
}

// A decoder that checks CRCs and bitstream limits strictly finds nothing wrong in a split stream.
TEST_F(SplitEncoder, StrictDecoderFindsNoDamage) {
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "no ffmpeg here";
    for (const Case& c : {kCases[0], kCases[1]}) {
        SCOPED_TRACE(c.name);
        const Encoded& e = Encodings(c);
        const ProgramResult r =
            RunProgram(ffmpeg, {"-hide_banner", "-nostdin", "-v", "error", "-err_detect",
                                "crccheck+bitstream+buffer+explode", "-i", e.splitPath.string(),
                                "-f", "null", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

// Cancel in the middle of a split file stops every worker and leaves nothing behind; an existing
// file of the target's name stays as it was.
TEST_F(SplitEncoder, CancelLeavesNoFile) {
    TempDir dir;
    const fs::path wav = dir / "in.wav";
    WriteFile(wav, CanonicalWav(2, 44100, 16, LittleEndian(MusicLike(44100, 2, 6.0))));
    WriteText(dir / "out.mp3", "older file");
    TMp3Encoder coder;
    coder.SetSplitCores(2);
    coder.SplitMinimumSeconds = 0;
    coder.SplitSegmentFrames = kSegmentFrames;
    coder.InputFiles().push_back(wav.string());
    coder.OutputFiles().push_back((dir / "out.mp3").string());
    bool ended = false;
    coder.OnProgress = [](TMp3Encoder& sender, uint16_t percent) {
        if (percent >= 20) sender.Cancel();
    };
    coder.OnEndFile = [&ended](TMp3Encoder&, uint16_t, const std::string&) { ended = true; };
    coder.Encode();
    EXPECT_FALSE(ended);
    EXPECT_EQ(ReadText(dir / "out.mp3"), "older file");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 2u); // the input and the older file: no temporary left
}

namespace {

class FailingSource : public TSampleSource {
public:
    explicit FailingSource(uint64_t failAt) : failAt_(failAt) {}
    bool Read(uint64_t first, size_t frames, float* out) override {
        if (first + frames > failAt_) return false;
        std::fill(out, out + frames * 2, 0.1f);
        return true;
    }

private:
    uint64_t failAt_;
};

TSplitJob JobFor(int fd, uint64_t frames) {
    TSplitJob job;
    job.settings.InputRate = 44100;
    job.settings.Mode = TChannelMode::JointStereo;
    job.settings.Bitrate = 128;
    job.settings.InputChannels = 2;
    job.settings.CRC = false;
    job.inputFrames = frames;
    job.output = fd;
    job.threads = 2;
    job.segmentFrames = kSegmentFrames;
    return job;
}

} // namespace

// A failure in any worker ends the whole file with its error instead of a stream with a hole, and
// a failure to open the input in a worker reaches the caller as that error.
TEST_F(SplitEncoder, WorkerFailuresReachTheCaller) {
    TempDir dir;
    const int fd = ::open((dir / "out.mp3").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const uint64_t frames = 44100 * 6;
    struct Row {
        const char* name;
        std::function<std::unique_ptr<TSampleSource>()> open;
        std::string message;
    };
    const Row rows[] = {
        {"read error late in the file", [] { return std::make_unique<FailingSource>(44100 * 5); },
         "Read Error"},
        {"read error at the start", [] { return std::make_unique<FailingSource>(0); },
         "Read Error"},
        {"input gone",
         []() -> std::unique_ptr<TSampleSource> { throw EFOpenError("Cannot open file x.wav"); },
         "Cannot open file x.wav"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TSplitJob job = JobFor(fd, frames);
        job.openSource = row.open;
        try {
            SplitEncode(job);
            ADD_FAILURE() << "no error";
        } catch (const TslnError& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
    // Too short for two segments: nothing is split and nothing written.
    TSplitJob job = JobFor(fd, 44100);
    job.openSource = [] { return std::make_unique<FailingSource>(44100); };
    EXPECT_EQ(SplitEncode(job), TSplitOutcome::NotSplit);
    ::close(fd);
}

// The frame reader against the engine's own output: main data of consecutive frames lies end to
// end (so the reservoir room a frame leaves is what the next one reaches back for), the header CRC
// is the engine's, and the information frame written from what it states is the engine's own.
TEST(Mp3Frames, ReadsTheEnginesFramesAsItWroteThem) {
    for (const Case& c : {kCases[0], kCases[3], kCases[5]}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path wav = dir / "in.wav";
        WriteFile(wav, CanonicalWav(c.channels, c.rate, 16,
                                    LittleEndian(MusicLike(c.rate, c.channels, 2.0))));
        Encode(wav, dir / "out.mp3", c, 1);
        std::vector<uint8_t> bytes = ReadFile(dir / "out.mp3");
        TMp3Frame tagFrame;
        ASSERT_TRUE(ParseMp3Frame(bytes.data(), bytes.size(), tagFrame));
        TStreamSummary summary;
        uint32_t delay = 0, padding = 0;
        ASSERT_TRUE(ReadInfoTag(bytes.data(), tagFrame, summary, delay, padding));
        EXPECT_EQ(summary.bytes, bytes.size());
        EXPECT_EQ(summary.frames, CountMpegFrames(bytes) - 1);
        EXPECT_EQ(summary.musicCrc,
                  LameCrc16(0, bytes.data() + tagFrame.size, bytes.size() - tagFrame.size));
        EXPECT_EQ(delay + padding + size_t(2.0 * c.rate), size_t(summary.frames) * 1152);
        std::vector<uint8_t> tag(bytes.begin(), bytes.begin() + tagFrame.size);
        ASSERT_TRUE(PatchInfoTag(tag.data(), tagFrame, summary));
        EXPECT_TRUE(std::equal(tag.begin(), tag.end(), bytes.begin()));

        size_t at = tagFrame.size, frames = 0, shortBlocks = 0;
        int64_t room = 0;
        while (at < bytes.size()) {
            TMp3Frame f;
            ASSERT_TRUE(ParseMp3Frame(bytes.data() + at, bytes.size() - at, f)) << "at " << at;
            EXPECT_TRUE(f.crc);
            EXPECT_EQ(int64_t(f.mainDataBegin), room) << "frame " << frames;
            room = f.FreeAtEnd();
            std::vector<uint8_t> copy(bytes.begin() + long(at), bytes.begin() + long(at + f.size));
            SetMp3Bitrate(copy.data(), f, f.bitrateIndex);
            EXPECT_TRUE(std::equal(copy.begin(), copy.end(), bytes.begin() + long(at)))
                << "header CRC of frame " << frames;
            for (int g = 0; g < f.granules; ++g)
                shortBlocks += f.blockType[g][0] == 2;
            at += f.size;
            ++frames;
        }
        EXPECT_GT(shortBlocks, 0u); // the clicks made the coder switch windows
    }
}

// A file gets the cores no waiting file will take: all free cores when it is the only one left,
// a fair share when fewer files wait than cores are free, one otherwise or with splitting off.
TEST(SplitCoresFor, SharesOnlySpareCores) {
    struct Row {
        bool on;
        unsigned free;
        size_t waiting;
        unsigned cores;
    };
    const Row rows[] = {
        {true, 2, 1, 2}, {true, 2, 2, 1}, {true, 4, 2, 2},  {true, 8, 3, 2},
        {true, 1, 1, 1}, {true, 0, 1, 1}, {false, 8, 1, 1}, {true, 4, 5, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SplitCoresFor(r.on, r.free, r.waiting), r.cores)
            << r.on << " " << r.free << " free, " << r.waiting << " waiting";
}

// The option lives in the settings file like every other: its default where the file says
// nothing, and what was saved.
TEST(SplitLongOption, DefaultAndRoundTrip) {
    TempDir dir;
    const fs::path ini = dir / "tsln.ini";
    EXPECT_EQ(LoadOptionsFrom(ini, dir.path().string()).SplitLong, kSplitLongByDefault);
    for (bool value : {!kSplitLongByDefault, kSplitLongByDefault}) {
        TOptionRecord o = LoadOptionsFrom(ini, dir.path().string());
        o.SplitLong = value;
        SaveOptionsTo(ini, o);
        EXPECT_EQ(LoadOptionsFrom(ini, dir.path().string()).SplitLong, value);
    }
}
