// TMp3Encoder end to end: short generated inputs are encoded and the MP3 is decoded again, so the
// checks are about the sound (rate, channels, length, pitch, level), not about bytes.
#include "core/Errors.h"
#include "core/encode/Mp3Encoder.h"
#include "core/identify/MpegHeader.h"
#include "support/Mp3Decode.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// Sample encodings of the generated input. BitsOf and TagOf turn a member into the two header
// fields that describe it, and Tone writes samples to match, so a new member needs all three.
enum class Fmt { U8, S16, S24, F32, F64 };

uint16_t BitsOf(Fmt f) {
    switch (f) {
    case Fmt::U8:
        return 8;
    case Fmt::S16:
        return 16;
    case Fmt::S24:
        return 24;
    case Fmt::F32:
        return 32;
    case Fmt::F64:
        return 64;
    }
    // Reached just for a value outside the enum, since the members all return above.
    return 16;
}

// Interleaved sine samples, a different pitch per channel so that a mix-up of channels or of
// interleaving shows as a wrong pitch.
std::vector<uint8_t> Tone(Fmt fmt, uint32_t rate, const std::vector<double>& freqs, double seconds,
                          double amplitude = 0.5) {
    Bytes b;
    // The product is cut to whole frames: 0.5 seconds at 44100 Hz gives 22050, and a frame holds
    // one sample per entry of freqs.
    const auto frames = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < frames; ++i) {
        for (double f : freqs) {
            const double v = amplitude * std::sin(2 * std::numbers::pi * f * double(i) / rate);
            switch (fmt) {
            case Fmt::U8:
                // 8-bit WAV samples are unsigned with silence at 128, unlike the wider formats: v
                // = 0.5 gives 64 + 128 = 192, and v = -0.5 gives 64.
                b.u8(static_cast<uint8_t>(std::lround(v * 127) + 128));
                break;
            case Fmt::S16:
                // Going through int16_t first keeps the two's complement bits of negative values:
                // v = -0.5 rounds to -16384 and is written as 0xC000.
                b.le16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
                break;
            case Fmt::S24: {
                // The sample is widened to 32 bits and its low three bytes are written, lowest
                // first. The dropped top byte just repeats the sign: v = -0.5 gives -4194304, or
                // 0xFFC00000, stored as 00 00 C0.
                const auto s =
                    static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 8388607)));
                b.u8(s & 0xFF).u8((s >> 8) & 0xFF).u8((s >> 16) & 0xFF);
                break;
            }
            case Fmt::F32: {
                const float x = static_cast<float>(v);
                uint32_t u;
                // Copying the bytes yields the float's bit pattern without a numeric conversion
                // and without breaking the aliasing rules.
                std::memcpy(&u, &x, 4);
                b.le32(u);
                break;
            }
            case Fmt::F64: {
                uint64_t u;
                std::memcpy(&u, &v, 8);
                // Two 32-bit halves, low half first, make one little-endian 64-bit value.
                b.le32(static_cast<uint32_t>(u)).le32(static_cast<uint32_t>(u >> 32));
                break;
            }
            }
        }
    }
    return b.data();
}

// WAV format tags: 3 is IEEE float, 1 is integer PCM, which covers the 8-, 16- and 24-bit cases
// alike.
uint16_t TagOf(Fmt f) {
    return f == Fmt::F32 || f == Fmt::F64 ? 3 : 1;
}

// The RIFF size counts what follows the size field, so the four letters of WAVE are added to the
// chunks. An empty body would give 4.
std::vector<uint8_t> Riff(const Bytes& body) {
    return Bytes().text("RIFF").le32(static_cast<uint32_t>(body.size() + 4)).text("WAVE").raw(body);
}

// The number of frequencies sets the channel count in the header, which keeps it in step with the
// interleaving done by Tone.
std::vector<uint8_t> Wav(Fmt fmt, uint32_t rate, const std::vector<double>& freqs, double seconds) {
    const auto ch = static_cast<uint16_t>(freqs.size());
    return CanonicalWav(ch, rate, BitsOf(fmt), Tone(fmt, rate, freqs, seconds), TagOf(fmt));
}

// WAVE_FORMAT_EXTENSIBLE: cbSize 22, valid bits, channel mask, the sub-format GUID.
std::vector<uint8_t> ExtensibleFmt(uint16_t subTag, uint16_t channels, uint32_t rate,
                                   uint16_t bits) {
    Bytes f;
    // The 22 extra bytes are 2 for valid bits, 4 for the channel mask and 16 for the GUID. The
    // mask is 4 (front centre) for mono and 3 (front left plus front right) otherwise, so the
    // helper suits one or two channels.
    f.raw(FmtBody(0xFFFE, channels, rate, bits)).le16(22).le16(bits).le32(channels == 1 ? 4 : 3);
    // The real format tag is the first two bytes of the GUID; the 14 bytes after it complete the
    // 16.
    f.le16(subTag).raw(
        {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return f.data();
}

// Two 0x7f bytes read as one 16-bit sample make 32639, about 0.996 of full scale. That is far
// above the 0.62 peak limit in the decode test, so a chunk wrongly encoded as sound is noticed.
std::vector<uint8_t> ListChunkBody() {
    // Loud text in the middle of the audio region is exactly what must not be heard.
    return Bytes()
        .text("INFO")
        .chunk("ISFT", Bytes().text("\x7f\x7f\x80\x80 Encoder X\x7f").fill(301, 0x7f))
        .data();
}

// input is a function, so the samples are built when the case runs and not while tests are
// registered. setup may be null, which leaves the encoder at its defaults. inputFrames is counted
// at the output rate: the upsampling case reads 8000 frames but lists 48000, because that is what
// the decoder returns.
struct EncodeCase {
    const char* name;
    std::function<std::vector<uint8_t>()> input;
    std::function<void(TMp3Encoder&)> setup;
    size_t inputFrames;
    long rate;
    int channels;
    std::vector<double> freqs; // expected pitch per output channel
    bool exactLength = false;  // a LAME header lets the decoder drop delay and padding
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a raw
// byte dump of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Encodes : public ::testing::TestWithParam<EncodeCase> {};

// Encodes one generated input to a named output, decodes the result and measures it. The length
// check comes first, then pitch, level and peak are taken per channel.
TEST_P(Encodes, DecodedSoundMatchesInput) {
    const EncodeCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "in.wav", c.input());
    TMp3Encoder coder;
    if (c.setup) c.setup(coder);
    // Input and output lists are paired by index. Both are set directly here, so the output name
    // is not derived from the input name as it is with SetInputFiles.
    coder.InputFiles() = {(dir / "in.wav").string()};
    coder.OutputFiles() = {(dir / "out.mp3").string()};
    coder.Encode();

    const DecodedAudio d = DecodeMp3(dir / "out.mp3");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, c.rate);
    // A fatal check, because the loop below indexes freqs by decoded channel and would run past
    // its end if there were more channels than expected.
    ASSERT_EQ(d.channels, c.channels);
    // Samples per channel in one MP3 frame: 1152 for MPEG-1 rates (32000 Hz and up), 576 for the
    // lower rates.
    const long frameSize = c.rate >= 32000 ? 1152 : 576;
    if (c.exactLength) {
        EXPECT_NEAR(double(d.frames()), double(c.inputFrames), 2.0);
    } else {
        EXPECT_GE(d.frames(), c.inputFrames);
        // Encoder delay and padding may lengthen the sound but must not cut it. At 44100 Hz, 44100
        // input frames may decode to at most 44100 + 3 * 1152 = 47556.
        EXPECT_LE(d.frames(), c.inputFrames + 3 * size_t(frameSize));
    }
    for (int ch = 0; ch < d.channels; ++ch) {
        // The middle half avoids the silence and the ramps that delay and padding leave at both
        // ends, which would lower the level and disturb the pitch.
        const auto mid = d.channel(ch, d.frames() / 4, d.frames() * 3 / 4);
        // One percent of 440 Hz is 4.4 Hz, so swapped channels carrying 440 and 660 fail clearly.
        EXPECT_NEAR(ToneFrequency(mid, d.rate), c.freqs[size_t(ch)], c.freqs[size_t(ch)] * 0.01)
            << "channel " << ch;
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354; the accepted range is
        // roughly 0.304 to 0.404. This catches wrong scaling of a sample format, which pitch alone
        // would not show.
        EXPECT_NEAR(Rms(mid), 0.5 / std::sqrt(2.0), 0.05) << "channel " << ch;
        // Header bytes or foreign chunks encoded as samples would show as a burst above the tone.
        EXPECT_LT(Peak(d.channel(ch)), 0.62) << "channel " << ch;
    }
}

const size_t kSecond44 = 44100;

INSTANTIATE_TEST_SUITE_P(
    Formats, Encodes,
    ::testing::Values(
        EncodeCase{"S16Stereo44100",
                   [] {
                       return Wav(Fmt::S16, 44100, {440, 660}, 1);
                   },
                   nullptr,
                   kSecond44,
                   44100,
                   2,
                   {440, 660}},
        EncodeCase{"S16Mono22050",
                   [] { return Wav(Fmt::S16, 22050, {500}, 1); },
                   nullptr,
                   22050,
                   22050,
                   1,
                   {500}},
        EncodeCase{"S24Stereo48000",
                   [] {
                       return Wav(Fmt::S24, 48000, {440, 880}, 1);
                   },
                   nullptr,
                   48000,
                   48000,
                   2,
                   {440, 880}},
        EncodeCase{"F32Stereo44100",
                   [] {
                       return Wav(Fmt::F32, 44100, {330, 550}, 1);
                   },
                   nullptr,
                   kSecond44,
                   44100,
                   2,
                   {330, 550}},
        EncodeCase{"F64Mono32000",
                   [] { return Wav(Fmt::F64, 32000, {700}, 1); },
                   nullptr,
                   32000,
                   32000,
                   1,
                   {700}},
        EncodeCase{"U8Mono16000",
                   [] { return Wav(Fmt::U8, 16000, {400}, 1); },
                   nullptr,
                   16000,
                   16000,
                   1,
                   {400}},
        EncodeCase{"ExtensibleS16Stereo",
                   [] {
                       // The outer tag merely says "extensible", so the reader has to take PCM
                       // from the sub-format tag 1.
                       return Riff(Bytes()
                                       .chunk("fmt ", ExtensibleFmt(1, 2, 44100, 16))
                                       .chunk("data", Tone(Fmt::S16, 44100, {440, 660}, 1)));
                   },
                   nullptr,
                   kSecond44,
                   44100,
                   2,
                   {440, 660}},
        EncodeCase{"ExtensibleFloatMono",
                   [] {
                       // Same header with sub-format tag 3: 32 bits must be read as float here,
                       // not as integer PCM.
                       return Riff(Bytes()
                                       .chunk("fmt ", ExtensibleFmt(3, 1, 48000, 32))
                                       .chunk("data", Tone(Fmt::F32, 48000, {1000}, 1)));
                   },
                   nullptr,
                   48000,
                   48000,
                   1,
                   {1000}},
        EncodeCase{"ListChunksAroundData",
                   [] {
                       // The LIST before fmt moves the header away from its usual offset, and the
                       // one after data must not be encoded as sound. JUNK has an odd size of 27;
                       // RIFF adds a pad byte that the size does not count, so a reader stepping
                       // by 27 would miss the data chunk.
                       return Riff(Bytes()
                                       .chunk("LIST", ListChunkBody())
                                       .chunk("fmt ", FmtBody(1, 2, 44100, 16))
                                       .chunk("JUNK", std::vector<uint8_t>(27, 0x7f))
                                       .chunk("data", Tone(Fmt::S16, 44100, {440, 660}, 1))
                                       .chunk("LIST", ListChunkBody()));
                   },
                   nullptr,
                   kSecond44,
                   44100,
                   2,
                   {440, 660}},
        EncodeCase{"DataSizeZeroMeansToTheEnd",
                   [] {
                       // The data header is written by hand to hold size 0 although 88200 bytes
                       // (44100 mono frames of 2 bytes) follow.
                       return Riff(Bytes()
                                       .chunk("fmt ", FmtBody(1, 1, 44100, 16))
                                       .text("data")
                                       .le32(0)
                                       .raw(Tone(Fmt::S16, 44100, {440}, 1)));
                   },
                   nullptr,
                   kSecond44,
                   44100,
                   1,
                   {440}},
        EncodeCase{"HeaderlessStereo",
                   [] {
                       // Bare samples with no RIFF header: the encoder falls back on its settings,
                       // and the defaults must match 16-bit stereo at 44100 Hz for the pitch to
                       // come out right.
                       return Tone(Fmt::S16, 44100, {440, 660}, 1);
                   },
                   nullptr,
                   kSecond44,
                   44100,
                   2,
                   {440, 660}},
        EncodeCase{"HeaderlessMonoAtSampleRate",
                   [] { return Tone(Fmt::S16, 22050, {300}, 1); },
                   [](TMp3Encoder& c) {
                       // Without a header, mode and rate describe the input. The 22050 mono frames
                       // are 44100 bytes; read as stereo they would be just 11025 frames, with the
                       // wrong length and pitch.
                       c.SetMode(TChannelMode::Mono);
                       c.SetSampleRate(22050);
                   },
                   22050,
                   22050,
                   1,
                   {300}},
        EncodeCase{"StereoInputMonoMode",
                   [] {
                       // Both channels carry the same tone in phase, so averaging them leaves
                       // pitch and level unchanged and the usual checks still hold.
                       return Wav(Fmt::S16, 44100, {440, 440}, 1);
                   },
                   [](TMp3Encoder& c) { c.SetMode(TChannelMode::Mono); },
                   kSecond44,
                   44100,
                   1,
                   {440}},
        // Eight-fold upsampling makes many more output frames per call than input frames.
        EncodeCase{"UpsampledTo48000",
                   [] { return Wav(Fmt::S16, 8000, {250}, 1); },
                   [](TMp3Encoder& c) { c.SetOutputSampleRate(48000); },
                   48000,
                   48000,
                   1,
                   {250}},
        EncodeCase{"VbrWithHeader",
                   [] {
                       // Enabling VBR also turns on the VBR header, as
                       // PropertiesAssignAndOutputNames checks. The header tells the decoder how
                       // much delay and padding to drop, hence the exact length check for this
                       // case.
                       return Wav(Fmt::S16, 44100, {440, 660}, 1);
                   },
                   [](TMp3Encoder& c) { c.SetEnableVBR(true); },
                   kSecond44,
                   44100,
                   2,
                   {440, 660},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// A float file may hold anything; LAME itself aborts the process on NaN.
TEST(LameCoder, FloatNanInfinityAndOversAreTamed) {
    TempDir dir;
    Bytes data;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         1e30f,
                         -7.5f,
                         0.25f};
    // The six values repeat through one second of mono sound, 7350 times each, so bad samples fall
    // in all parts of the stream and not just in the first call.
    for (int i = 0; i < 44100; ++i) {
        uint32_t u;
        std::memcpy(&u, &bad[i % 6], 4);
        data.le32(u);
    }
    WriteFile(dir / "in.wav", CanonicalWav(1, 44100, 32, data.data(), 3));
    TMp3Encoder coder;
    // SetInputFiles also fills the output list, here with in.mp3 beside the input. Such input has
    // no defined pitch or level, so the checks stop at a decodable file of full length.
    coder.SetInputFiles({(dir / "in.wav").string()});
    coder.Encode();
    const DecodedAudio d = DecodeMp3(dir / "in.mp3");
    ASSERT_TRUE(d.ok);
    EXPECT_GE(d.frames(), 44100u);
}

// One input the encoder must refuse, with the exact message expected from the exception.
struct BadWav {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
};

void PrintTo(const BadWav& c, std::ostream* os) {
    *os << c.name;
}

class RefusedWav : public ::testing::TestWithParam<BadWav> {};

TEST_P(RefusedWav, FailsWithReasonAndWritesNothing) {
    TempDir dir;
    WriteFile(dir / "in.wav", GetParam().bytes);
    TMp3Encoder coder;
    coder.SetInputFiles({(dir / "in.wav").string()});
    try {
        coder.Encode();
        // FAIL returns from the test, so the directory count below is reached only after the
        // expected exception was caught.
        FAIL() << "no error";
    } catch (const ELameError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    // The one entry left is in.wav: neither in.mp3 nor a temporary file may remain after a
    // refusal.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Pairs the given fmt body with an ordinary data chunk, so that the fmt fields are the sole ground
// for refusal.
std::vector<uint8_t> WithFmt(const std::vector<uint8_t>& fmt, size_t dataBytes = 400) {
    return Riff(Bytes().chunk("fmt ", fmt).chunk("data", std::vector<uint8_t>(dataBytes, 1)));
}

// The messages show which check fires. ExtensibleAdpcm is reported by its sub-format tag, not by
// the outer one, and 0x1234 appears in decimal as 4660. BlockAlignMismatch declares 3 where 2
// channels of 16 bits need 2 * 16 / 8 = 4. ShortFmt stops after the rate, 8 bytes into the 16 that
// a basic fmt body has. NoFmt and HeaderOnlyTwelveBytes must give the same text.
INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedWav,
    ::testing::Values(
        BadWav{"Adpcm", WithFmt(FmtBody(2, 2, 44100, 4)),
               "Unsupported WAV format: ADPCM compression"},
        BadWav{"MuLaw", WithFmt(FmtBody(7, 1, 8000, 8)),
               "Unsupported WAV format: \xC2\xB5-law compression"},
        BadWav{"UnknownTag", WithFmt(FmtBody(0x1234, 1, 8000, 8)),
               "Unsupported WAV format: format tag 4660"},
        BadWav{"ExtensibleAdpcm", WithFmt(ExtensibleFmt(2, 2, 44100, 16)),
               "Unsupported WAV format: ADPCM compression"},
        BadWav{"SixChannels", WithFmt(FmtBody(1, 6, 48000, 16)),
               "Unsupported WAV format: 6 channels"},
        BadWav{"ZeroChannels", WithFmt(FmtBody(1, 0, 48000, 16)),
               "Unsupported WAV format: 0 channels"},
        BadWav{"RateZero", WithFmt(FmtBody(1, 2, 0, 16)), "Unsupported WAV format: sample rate 0"},
        BadWav{"ZeroBits", WithFmt(FmtBody(1, 2, 44100, 0)),
               "Unsupported WAV format: 0 bits per sample"},
        BadWav{"TwelveBitPcm", WithFmt(FmtBody(1, 1, 44100, 12)),
               "Unsupported WAV format: 12-bit PCM"},
        BadWav{"HalfFloat", WithFmt(FmtBody(3, 1, 44100, 16)),
               "Unsupported WAV format: 16-bit float"},
        BadWav{"BlockAlignMismatch",
               WithFmt(Bytes().le16(1).le16(2).le32(44100).le32(176400).le16(3).le16(16)),
               "Unsupported WAV format: block alignment 3 for 2 channels of 16 bits"},
        BadWav{"ShortFmt", WithFmt(Bytes().le16(1).le16(2).le32(44100)),
               "Unsupported WAV format: fmt chunk too short"},
        BadWav{"NoFmt", Riff(Bytes().chunk("data", std::vector<uint8_t>(400, 1))),
               "Unsupported WAV format: no fmt chunk"},
        BadWav{"NoData", Riff(Bytes().chunk("fmt ", FmtBody(1, 2, 44100, 16))),
               "Unsupported WAV format: no data chunk"},
        BadWav{"HeaderOnlyTwelveBytes", Bytes().text("RIFF").le32(4).text("WAVE"),
               "Unsupported WAV format: no fmt chunk"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LameCoder, MissingInputIsReportedByPath) {
    TempDir dir;
    TMp3Encoder coder;
    const std::string in = (dir / "gone.wav").string();
    // Setting the list does not touch the disk; the missing file comes to light in Encode, which
    // is why just that call sits inside the try.
    coder.SetInputFiles({in});
    try {
        coder.Encode();
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + in + ": No such file or directory");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LameCoder, OutputThatCannotBeCreatedLeavesNothingBehind) {
    TempDir dir;
    WriteFile(dir / "in.wav", Wav(Fmt::S16, 44100, {440, 440}, 0.2));
    // A folder that does not exist, and a target that is a folder (the rename is what fails).
    fs::create_directory(dir / "taken.mp3");
    // The two targets fail at opposite ends of a run: the first when the output is opened, the
    // second when the finished file is moved into place. Both must raise the same exception type
    // and name the requested path, not that of a temporary file.
    for (const auto& [out, reason] : std::vector<std::pair<std::string, std::string>>{
             {(dir / "nowhere" / "out.mp3").string(), "No such file or directory"},
             {(dir / "taken.mp3").string(), "Is a directory"}}) {
        TMp3Encoder coder;
        coder.InputFiles() = {(dir / "in.wav").string()};
        coder.OutputFiles() = {out};
        try {
            coder.Encode();
            FAIL() << "no error for " << out;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + out + ": " + reason);
        }
        // Two entries are expected, in.wav and the taken.mp3 folder; a third would be a leftover
        // temporary file.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
        EXPECT_TRUE(fs::is_empty(dir / "taken.mp3"));
    }
}

TEST(LameCoder, CancelLeavesExistingTargetAndNoTemporaryFile) {
    TempDir dir;
    // Two seconds of sound are long enough to give at least three progress events, which the
    // cancel below depends on.
    WriteFile(dir / "in.wav", Wav(Fmt::S16, 44100, {440, 440}, 2));
    WriteText(dir / "in.mp3", "previous");
    TMp3Encoder coder;
    coder.SetInputFiles({(dir / "in.wav").string()});
    std::vector<std::string> events;
    int progress = 0;
    coder.OnProgress = [&](TMp3Encoder&, uint16_t) {
        // Cancel is called from inside a callback while Encode is running. The count must stay at
        // 3 afterwards, so no further progress may be reported once the flag is set.
        if (++progress == 3) coder.Cancel();
    };
    coder.OnEndFile = [&](TMp3Encoder&, uint16_t, const std::string&) { events.push_back("end"); };
    coder.OnEndProcess = [&](TMp3Encoder&) { events.push_back("done"); };
    // A cancelled run returns normally: an exception would fail the test here. It fires neither
    // OnEndFile nor OnEndProcess, so events stays empty.
    coder.Encode();
    EXPECT_EQ(progress, 3);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ReadText(dir / "in.mp3"), "previous");
    // in.wav and the old in.mp3. The old target still holds its text because the new file replaces
    // it only on success.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // The flag is cleared by the next run, which then completes and replaces the target.
    coder.OnProgress = nullptr;
    // The end callbacks are still attached and events is still empty, so the list compared below
    // belongs to this run alone.
    coder.Encode();
    EXPECT_EQ(events, (std::vector<std::string>{"end", "done"}));
    EXPECT_TRUE(DecodeMp3(dir / "in.mp3").ok);
}

TEST(LameCoder, EventsFireInOrderWithProgressEndingAtHundred) {
    TempDir dir;
    WriteFile(dir / "a.wav", Wav(Fmt::S16, 44100, {440, 440}, 0.5));
    WriteFile(dir / "b.wav", CanonicalWav(2, 44100, 16, {})); // 44 bytes: only the flush
    TMp3Encoder coder;
    coder.SetInputFiles({(dir / "a.wav").string(), (dir / "b.wav").string()});
    std::vector<std::string> events;
    std::vector<uint16_t> progress;
    // The callback must receive the encoder itself, not a copy, so that a handler can act on the
    // running object.
    coder.OnBeginProcess = [&](TMp3Encoder& s) {
        EXPECT_EQ(&s, &coder);
        events.push_back("BeginProcess");
    };
    coder.OnBeginFile = [&](TMp3Encoder&, uint16_t i, const std::string& f) {
        events.push_back("BeginFile " + std::to_string(i) + " " + fs::path(f).filename().string());
    };
    coder.OnProgress = [&](TMp3Encoder&, uint16_t p) {
        // Consecutive progress calls are folded into one "Progress" entry, because their number
        // depends on the input length. The values themselves go to the other vector.
        if (progress.empty() || events.back() != "Progress") events.push_back("Progress");
        progress.push_back(p);
    };
    coder.OnEndFile = [&](TMp3Encoder&, uint16_t i, const std::string& f) {
        // OnEndFile is given the output path while OnBeginFile is given the input path; the
        // indexes match.
        events.push_back("EndFile " + std::to_string(i) + " " + fs::path(f).filename().string());
    };
    coder.OnEndProcess = [&](TMp3Encoder&) { events.push_back("EndProcess"); };
    coder.Encode();
    // b.wav has no samples, so no progress stands between its begin and end events. The final 100
    // checked below therefore comes from a.wav.
    EXPECT_EQ(events, (std::vector<std::string>{"BeginProcess", "BeginFile 0 a.wav", "Progress",
                                                "EndFile 0 a.mp3", "BeginFile 1 b.wav",
                                                "EndFile 1 b.mp3", "EndProcess"}));
    ASSERT_FALSE(progress.empty());
    // Equal neighbours are allowed: progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    // An input without samples still yields an output file.
    EXPECT_TRUE(fs::exists(dir / "b.mp3"));
}

TEST(LameCoder, VbrHeaderCountsTheFramesOfTheFile) {
    TempDir dir;
    WriteFile(dir / "in.wav", Wav(Fmt::S16, 44100, {440, 660}, 3));
    TMp3Encoder coder;
    coder.SetEnableVBR(true);
    coder.SetInputFiles({(dir / "in.wav").string()});
    coder.Encode();
    const auto bytes = ReadFile(dir / "in.mp3");
    TMpegHeader reader;
    ASSERT_TRUE(reader.Load((dir / "in.mp3").string()));
    ASSERT_TRUE(reader.VBR.Present);
    // The header frame itself is not counted; its byte count is the whole stream.
    EXPECT_EQ(size_t(reader.VBR.FrameCount), CountMpegFrames(bytes) - 1);
    EXPECT_EQ(size_t(reader.VBR.ByteCount), bytes.size());
    // The 0.05 seconds leave room for delay and padding; one frame lasts 1152 / 44100, about 0.026
    // seconds.
    EXPECT_NEAR(reader.Duration(), 3.0, 0.05);
}

TEST(LameCoder, SettingsWithoutVbrHeaderWriteNone) {
    TempDir dir;
    WriteFile(dir / "in.wav", Wav(Fmt::S16, 44100, {440, 660}, 0.5));
    TMp3Encoder coder;
    coder.SetEnableVBR(true);
    // Has to follow SetEnableVBR(true), which switches the header on again.
    coder.SetWriteVBRHeader(false);
    coder.SetInputFiles({(dir / "in.wav").string()});
    coder.Encode();
    TMpegHeader reader;
    reader.Load((dir / "in.mp3").string());
    EXPECT_FALSE(reader.VBR.Present);
}

TEST(LameCoder, PropertiesAssignAndOutputNames) {
    TMp3Encoder a;
    EXPECT_EQ(a.SampleRate(), 44100u);
    EXPECT_EQ(a.Bitrate(), 128u);
    EXPECT_EQ(a.MaxBitrate(), 320u);
    EXPECT_TRUE(a.CRC());
    EXPECT_EQ(a.VBRQuality(), 4);
    EXPECT_EQ(a.DefaultExt, ".mp3");
    EXPECT_EQ(a.LameVersion().MajorVersion(), 3);
    EXPECT_EQ(a.LameVersion().MinorVersion(), 100);

    a.SetEnableVBR(true);
    EXPECT_TRUE(a.WriteVBRHeader());
    a.SetMode(TChannelMode::JointStereo);
    a.SetMode(static_cast<TChannelMode>(7)); // not a member: ignored
    EXPECT_EQ(a.Mode(), TChannelMode::JointStereo);
    a.SetBitrate(192);
    // Output names are derived from the paths alone; none of these files exists. Just the last
    // extension is replaced, so x.tar.wav becomes x.tar.mp3, and the dot in the folder a.b does
    // not count as one.
    a.SetInputFiles({"/a/song.wav", "/a/noext", "/a.b/noext", "/a/x.tar.wav"});
    EXPECT_EQ(a.OutputFiles(), (std::vector<std::string>{"/a/song.mp3", "/a/noext.mp3",
                                                         "/a.b/noext.mp3", "/a/x.tar.mp3"}));

    TMp3Encoder b;
    // Assign copies the settings but not the file lists, so b has no inputs even though a has
    // four.
    b.Assign(a);
    EXPECT_TRUE(b.EnableVBR());
    EXPECT_EQ(b.Mode(), TChannelMode::JointStereo);
    EXPECT_EQ(b.Bitrate(), 192u);
    EXPECT_TRUE(b.InputFiles().empty());
    // The coupling works both ways: switching VBR off leaves the header off too.
    b.SetEnableVBR(false);
    EXPECT_FALSE(b.WriteVBRHeader());
}

} // namespace
