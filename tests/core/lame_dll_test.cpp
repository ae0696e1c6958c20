// The encoder layer's contract with the coder: samples per call, a buffer that always suffices,
// refusals as result codes instead of crashes.
#include "core/encode/ChunkInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

BE_CONFIG Config(uint32_t rate, uint8_t channels, int32_t mode = 0) {
    BE_CONFIG c{};
    c.ConfigKind = BE_CONFIG_LAME;
    c.StructVersion = BE_CONFIG_LAME_VERSION;
    c.StructSize = sizeof(BE_CONFIG);
    c.SampleRate = rate;
    c.Mode = mode;
    c.Bitrate = 128;
    c.MaxBitrate = 320;
    c.VBRQuality = 4;
    c.InputChannels = channels;
    return c;
}

struct Stream {
    BE_ERR error = 0;
    uint32_t samples = 0, bufferSize = 0;
    HBE_STREAM handle = 0;
    explicit Stream(const BE_CONFIG& c) {
        error = beInitStream(&c, &samples, &bufferSize, &handle);
    }
    ~Stream() {
        if (!error) beCloseStream(handle);
    }
};

TEST(LameDll, VersionIsTheLinkedEngine) {
    BE_VERSION v{};
    ASSERT_EQ(beVersion(&v), BE_OK);
    EXPECT_EQ(v.MajorVersion, 3);
    EXPECT_EQ(v.MinorVersion, 100);
    EXPECT_STREQ(v.EngineVersion, "3.100");
}

struct FrameCase {
    uint32_t rate;
    uint8_t channels; // 0: from the mode
    int32_t mode;
    uint32_t outRate;
    uint32_t samples;
};

TEST(LameDll, SamplesPerCallFollowTheOutputRate) {
    const FrameCase cases[] = {
        {44100, 2, 0, 0, 2304},     // MPEG-1: 1152 per channel
        {48000, 1, 0, 0, 1152},     // mono input
        {44100, 0, 3, 0, 1152},     // no channel count: mono mode means one channel
        {44100, 0, 1, 0, 2304},     // ... any other mode two
        {22050, 2, 0, 0, 1152},     // MPEG-2: 576 per channel
        {8000, 1, 3, 0, 576},       // MPEG-2.5
        {44100, 2, 0, 16000, 1152}, // resampled down to an MPEG-2 rate
    };
    for (const auto& c : cases) {
        BE_CONFIG cfg = Config(c.rate, c.channels, c.mode);
        cfg.ReSampleRate = c.outRate;
        Stream s(cfg);
        ASSERT_EQ(s.error, BE_OK) << c.rate;
        EXPECT_EQ(s.samples, c.samples) << c.rate << " Hz, " << int(c.channels);
    }
}

TEST(LameDll, RefusedConfigurationsFailWithACode) {
    BE_CONFIG badSize = Config(44100, 2);
    badSize.StructSize = 330;
    BE_CONFIG badKind = Config(44100, 2);
    badKind.ConfigKind = 0;
    BE_CONFIG badOutRate = Config(44100, 2);
    badOutRate.ReSampleRate = 12345;
    BE_CONFIG badVbrQuality = Config(44100, 2);
    badVbrQuality.EnableVBR = -1;
    badVbrQuality.VBRQuality = 12;
    BE_CONFIG threeChannels = Config(44100, 3);
    BE_CONFIG zeroRate = Config(0, 2);
    EXPECT_EQ(Stream(badSize).error, BE_ERR_CONFIG_FORM);
    EXPECT_EQ(Stream(badKind).error, BE_ERR_CONFIG_FORM);
    EXPECT_EQ(Stream(badOutRate).error, BE_ERR_REFUSED);
    EXPECT_EQ(Stream(badVbrQuality).error, BE_ERR_REFUSED);
    EXPECT_EQ(Stream(threeChannels).error, BE_ERR_REFUSED);
    EXPECT_EQ(Stream(zeroRate).error, BE_ERR_REFUSED);
}

// The largest call the stream accepts, at the loudest settings and with upsampling, fits the
// reported buffer; one sample more per channel is refused rather than overrunning it.
TEST(LameDll, LargestCallFitsTheReportedBuffer) {
    for (const auto& [rate, outRate] : {std::pair<uint32_t, uint32_t>{44100, 0}, {8000, 48000}}) {
        BE_CONFIG cfg = Config(rate, 2);
        cfg.Bitrate = 320;
        cfg.ReSampleRate = outRate;
        Stream s(cfg);
        ASSERT_EQ(s.error, BE_OK);
        const uint32_t values = s.samples * 2; // samples per channel = s.samples
        std::vector<int16_t> noise(values + 2);
        uint32_t seed = 1;
        for (auto& v : noise)
            v = static_cast<int16_t>((seed = seed * 1103515245 + 12345) >> 16);
        std::vector<uint8_t> out(s.bufferSize);
        uint32_t produced = 0;
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(beEncodeChunk(s.handle, values, noise.data(), out.data(), &produced), BE_OK);
            EXPECT_LE(produced, s.bufferSize);
        }
        EXPECT_EQ(beEncodeChunk(s.handle, values + 2, noise.data(), out.data(), &produced),
                  BE_ERR_TOO_MANY_SAMPLES);
        ASSERT_EQ(beDeinitStream(s.handle, out.data(), &produced), BE_OK);
        EXPECT_GT(produced, 0u);
    }
}

TEST(LameDll, UnknownOrClosedHandlesAreRefused) {
    std::vector<uint8_t> out(8000);
    uint32_t produced = 0;
    int16_t pcm[4] = {};
    EXPECT_EQ(beEncodeChunk(0xDEAD, 4, pcm, out.data(), &produced), BE_ERR_BAD_HANDLE);
    BE_CONFIG cfg = Config(44100, 2);
    uint32_t samples = 0, size = 0;
    HBE_STREAM h = 0;
    ASSERT_EQ(beInitStream(&cfg, &samples, &size, &h), BE_OK);
    EXPECT_EQ(beCloseStream(h), BE_OK);
    EXPECT_EQ(beCloseStream(h), BE_ERR_BAD_HANDLE);
    EXPECT_EQ(beDeinitStream(h, out.data(), &produced), BE_ERR_BAD_HANDLE);
}

} // namespace
