// The option record as the coder receives it, and where a list item's MP3 goes.
#include "core/encode/CoderConfig.h"
#include "core/identify/MpegHeader.h"
#include "core/io/OutputPath.h"
#include "support/Mp3Decode.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace tsln::test;

namespace {

// A value as the settings file spells it, read by its key's rule.
void Store(TOptionRecord& o, const char* key, const char* stored) {
    SetStoredValue(o, OptionKeyNamed(key), stored);
}

TOptionRecord Defaults() {
    TOptionRecord o;
    o.CurrentBitrate = 128;
    o.VBRMaxBitrate = 320;
    o.DisableVBR = false;
    o.VBRQuality = 4;
    o.Mode = TChannelMode::Stereo;
    o.Quality = TQualityPreset::Normal;
    o.SampleRate = 44100;
    o.CRC = true;
    return o;
}

struct ConfigCase {
    const char* name;
    std::function<void(TOptionRecord&)> change;
    std::function<void(const TMp3Encoder&)> check;
};

TEST(CoderConfig, OptionsReachTheCoder) {
    const ConfigCase cases[] = {
        {"flags",
         [](TOptionRecord& o) { o.Copyright = o.Original = o.Private = true, o.CRC = false; },
         [](const TMp3Encoder& c) {
             EXPECT_TRUE(c.Copyright() && c.Original() && c.Private());
             EXPECT_FALSE(c.CRC());
         }},
        {"vbr on", [](TOptionRecord& o) { Store(o, "MaxBitrate", "10"), o.VBRQuality = 2; },
         [](const TMp3Encoder& c) {
             EXPECT_TRUE(c.EnableVBR() && c.WriteVBRHeader());
             EXPECT_EQ(c.VBRQuality(), 2);
             EXPECT_EQ(c.MaxBitrate(), 128u);
         }},
        {"vbr off keeps coder defaults but the Info frame",
         [](TOptionRecord& o) {
             o.DisableVBR = true, Store(o, "MaxBitrate", "0"), o.VBRQuality = 9;
         },
         [](const TMp3Encoder& c) {
             EXPECT_FALSE(c.EnableVBR());
             EXPECT_TRUE(c.WriteVBRHeader());
             EXPECT_EQ(c.MaxBitrate(), 320u);
             EXPECT_EQ(c.VBRQuality(), 4);
         }},
        {"max position past the list", [](TOptionRecord& o) { Store(o, "MaxBitrate", "17"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.MaxBitrate(), 320u); }},
        {"negative max position", [](TOptionRecord& o) { Store(o, "MaxBitrate", "-1"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.MaxBitrate(), 320u); }},
        {"vbr quality out of range", [](TOptionRecord& o) { o.VBRQuality = 12; },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.VBRQuality(), 9); }},
        {"no vbr tag", [](TOptionRecord& o) { o.DisableVBRTag = true; },
         [](const TMp3Encoder& c) {
             EXPECT_TRUE(c.EnableVBR());
             EXPECT_FALSE(c.WriteVBRHeader());
         }},
        {"bitrate", [](TOptionRecord& o) { o.DisableVBR = true, o.CurrentBitrate = 192; },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Bitrate(), 192u); }},
        {"vbr minimum of its own",
         [](TOptionRecord& o) { o.CurrentBitrate = 192, o.VBRMinBitrate = 64; },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Bitrate(), 64u); }},
        {"joint", [](TOptionRecord& o) { Store(o, "Mode", "JOINT_STEREO"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Mode(), TChannelMode::JointStereo); }},
        {"dual", [](TOptionRecord& o) { Store(o, "Mode", "DUAL_CHANNEL"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Mode(), TChannelMode::DualChannel); }},
        {"mono", [](TOptionRecord& o) { Store(o, "Mode", "MONO"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Mode(), TChannelMode::Mono); }},
        {"mode by exact text", [](TOptionRecord& o) { Store(o, "Mode", "joint_stereo"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Mode(), TChannelMode::Stereo); }},
        {"high", [](TOptionRecord& o) { Store(o, "Quality", "HIGH_QUALITY"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Quality(), TQualityPreset::High); }},
        {"voice", [](TOptionRecord& o) { Store(o, "Quality", "VOICE_QUALITY"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Quality(), TQualityPreset::Voice); }},
        // The options dialog shows an unknown text as its first item, HIGH_QUALITY.
        {"unknown quality", [](TOptionRecord& o) { Store(o, "Quality", "BEST"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Quality(), TQualityPreset::High); }},
        {"normal quality", [](TOptionRecord& o) { Store(o, "Quality", "NORMAL_QUALITY"); },
         [](const TMp3Encoder& c) { EXPECT_EQ(c.Quality(), TQualityPreset::Normal); }},
        {"output rate", [](TOptionRecord& o) { o.SampleRate = 22050; },
         [](const TMp3Encoder& c) {
             EXPECT_EQ(c.OutputSampleRate(), 22050u);
             EXPECT_FALSE(c.SameRateAsSource());
         }},
        {"same as source", [](TOptionRecord& o) { o.SampleRate = 0; },
         [](const TMp3Encoder& c) {
             EXPECT_EQ(c.OutputSampleRate(), 0u);
             EXPECT_TRUE(c.SameRateAsSource());
         }},
        {"rate LAME cannot write", [](TOptionRecord& o) { o.SampleRate = 96000; },
         [](const TMp3Encoder& c) {
             EXPECT_EQ(c.OutputSampleRate(), 0u);
             EXPECT_TRUE(c.SameRateAsSource());
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TOptionRecord o = Defaults();
        tc.change(o);
        TMp3Encoder coder;
        ConfigureCoder(coder, o);
        tc.check(coder);
        EXPECT_EQ(coder.SampleRate(), 44100u); // the headerless input rate is not an option
    }
}

// What the options make of a real file: the bitrate chosen is the bitrate written (the rate moves
// when the chosen one cannot carry it), and the decoded length is the input's, CBR or VBR,
// because the Info frame is written unless it is switched off.
TEST(CoderConfig, TheMp3HasTheChosenBitrateAndTheInputsLength) {
    struct Case {
        const char* name;
        bool vbr;
        int32_t kbit;
        int32_t rate;
        bool noTag;
        uint32_t wantRate; // 0: VBR, no fixed bitrate to check
        bool moved;
    } cases[] = {
        {"Cbr128", false, 128, 44100, false, 44100, false},
        {"Cbr8At44100", false, 8, 44100, false, 24000, true},
        {"Cbr16At44100", false, 16, 44100, false, 24000, true},
        {"Cbr24At48000", false, 24, 48000, false, 24000, true},
        {"Cbr144At44100", false, 144, 44100, false, 24000, true},
        {"Cbr320At22050", false, 320, 22050, false, 32000, true},
        {"Cbr64At11025", false, 64, 11025, false, 11025, false},
        {"Vbr", true, 128, 44100, false, 0, false},
        {"CbrWithoutTag", false, 128, 44100, true, 44100, false},
    };
    TempDir dir;
    // Long enough that even 8 kbit/s makes a stream the MPEG reader loads.
    const size_t inputFrames = 44100 * 4;
    WriteFile(dir / "in.wav", CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 4)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOptionRecord o = Defaults();
        o.DisableVBR = !c.vbr;
        o.CurrentBitrate = c.kbit;
        o.SampleRate = c.rate;
        o.DisableVBRTag = c.noTag;
        TMp3Encoder coder;
        const std::string notice = ConfigureCoder(coder, o);
        EXPECT_EQ(notice.empty(), !c.moved) << notice;
        if (c.moved) {
            EXPECT_NE(notice.find("written at " + std::to_string(c.wantRate) + " Hz"),
                      std::string::npos)
                << notice;
        }
        coder.InputFiles() = {(dir / "in.wav").string()};
        coder.OutputFiles() = {(dir / "out.mp3").string()};
        coder.Encode();

        TMpegHeader mp3;
        ASSERT_TRUE(mp3.Load((dir / "out.mp3").string()));
        if (c.wantRate) {
            EXPECT_EQ(FrameBitRate(mp3.Frame), c.kbit);
            EXPECT_EQ(FrameSampleRate(mp3.Frame), c.wantRate);
        }
        const DecodedAudio d = DecodeMp3(dir / "out.mp3");
        ASSERT_TRUE(d.ok);
        if (d.rate != 44100) continue; // resampled: no sample-exact length to hold it to
        if (c.noTag)
            EXPECT_GT(d.frames(), inputFrames); // the encoder's delay and padding stay in
        else
            EXPECT_EQ(d.frames(), inputFrames);
    }
}

// What a new user's options make of real sources: each keeps its own rate (the nearest an MP3
// can have where it has none, and at a constant bitrate that rate's MPEG version lacks, the
// nearest rate of one that has it), and VBR quality 4 on a plain tone comes out well below the
// 128 kbit/s that once stood as its floor.
TEST(CoderConfig, NewOptionsKeepTheSourcesRateAndLetVbrQualityDecide) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        uint32_t sourceRate;
        bool vbr;
        int32_t kbit; // CBR only
        long wantRate;
    } cases[] = {
        {"48 kHz stays", 48000, true, 0, 48000},
        {"22.05 kHz stays", 22050, true, 0, 22050},
        {"96 kHz to the nearest", 96000, true, 0, 48000},
        {"320 kbit at 22.05 kHz", 22050, false, 320, 32000},
    };
    TempDir dir;
    TOptionRecord fresh = LoadOptionsFrom(dir / "none.ini", dir.path().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / (std::string(c.name) + ".wav");
        const fs::path out = dir / (std::string(c.name) + ".mp3");
        WriteFile(in, CanonicalWav(2, c.sourceRate, 16, ToneS16(440, c.sourceRate, 2, 3)));
        TOptionRecord o = fresh;
        o.DisableVBR = !c.vbr;
        if (!c.vbr) o.CurrentBitrate = c.kbit;
        TMp3Encoder coder;
        ConfigureCoder(coder, o);
        coder.InputFiles() = {in.string()};
        coder.OutputFiles() = {out.string()};
        coder.Encode();
        const DecodedAudio d = DecodeMp3(out);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.rate, c.wantRate);
        if (c.vbr && c.sourceRate == 48000) {
            const double kbitPerSecond = double(fs::file_size(out)) * 8 / 3 / 1000;
            EXPECT_LT(kbitPerSecond, 100) << kbitPerSecond;
        }
    }
}

TEST(OutputPath, NamesAndFolders) {
    struct Case {
        const char* source;
        const char* outputDir;
        const char* expected;
        bool wav;
    };
    const Case cases[] = {
        {"/music/a.b.wav", "/out", "/out/a.b.mp3", true},
        {"/music/a.b.wav", "", "/music/a.b.mp3", true},
        {"/music/Song.WAV", "", "/music/Song.mp3", true},
        {"/music/song.mp3", "", "/music/song.mp3", false},
        {"/music.d/noext", "", "/music.d/noext.mp3", false},
        {"/music/a.wav", "/", "//a.mp3", true},
        {"/music/a.wave", "/out/", "/out//a.mp3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputPathFor(c.source, c.outputDir), c.expected) << c.source;
        EXPECT_EQ(IsWavFileName(c.source), c.wav) << c.source;
    }
}

} // namespace
