// The option record as the coder receives it, and where a list item's MP3 goes.
#include "core/convert/CoderConfig.h"
#include "core/convert/OutputPath.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TOptionRecord Defaults() {
    TOptionRecord o;
    o.CurrentBitrate = 128;
    o.MaxBitrate = 16;
    o.DisableVBR = false;
    o.VBRQuality = 4;
    o.Mode = "STEREO";
    o.Quality = "NORMAL_QUALITY";
    o.SampleRate = 44100;
    o.CRC = true;
    return o;
}

struct ConfigCase {
    const char* name;
    std::function<void(TOptionRecord&)> change;
    std::function<void(const TLameCoder&)> check;
};

TEST(CoderConfig, OptionsReachTheCoder) {
    const ConfigCase cases[] = {
        {"flags",
         [](TOptionRecord& o) { o.Copyright = o.Original = o.Private = true, o.CRC = false; },
         [](const TLameCoder& c) {
             EXPECT_TRUE(c.Copyright() && c.Original() && c.Private());
             EXPECT_FALSE(c.CRC());
         }},
        {"vbr on", [](TOptionRecord& o) { o.MaxBitrate = 10, o.VBRQuality = 2; },
         [](const TLameCoder& c) {
             EXPECT_TRUE(c.EnableVBR() && c.WriteVBRHeader());
             EXPECT_EQ(c.VBRQuality(), 2);
             EXPECT_EQ(c.MaxBitrate(), 128u);
         }},
        {"vbr off keeps coder defaults",
         [](TOptionRecord& o) { o.DisableVBR = true, o.MaxBitrate = 0, o.VBRQuality = 9; },
         [](const TLameCoder& c) {
             EXPECT_FALSE(c.EnableVBR() || c.WriteVBRHeader());
             EXPECT_EQ(c.MaxBitrate(), 320u);
             EXPECT_EQ(c.VBRQuality(), 4);
         }},
        {"max position past the list", [](TOptionRecord& o) { o.MaxBitrate = 17; },
         [](const TLameCoder& c) { EXPECT_EQ(c.MaxBitrate(), 320u); }},
        {"negative max position", [](TOptionRecord& o) { o.MaxBitrate = -1; },
         [](const TLameCoder& c) { EXPECT_EQ(c.MaxBitrate(), 320u); }},
        {"vbr quality out of range", [](TOptionRecord& o) { o.VBRQuality = 12; },
         [](const TLameCoder& c) { EXPECT_EQ(c.VBRQuality(), 9); }},
        {"no vbr tag", [](TOptionRecord& o) { o.DisableVBRTag = true; },
         [](const TLameCoder& c) {
             EXPECT_TRUE(c.EnableVBR());
             EXPECT_FALSE(c.WriteVBRHeader());
         }},
        {"bitrate", [](TOptionRecord& o) { o.CurrentBitrate = 192; },
         [](const TLameCoder& c) { EXPECT_EQ(c.Bitrate(), 192u); }},
        {"joint", [](TOptionRecord& o) { o.Mode = "JOINT_STEREO"; },
         [](const TLameCoder& c) { EXPECT_EQ(c.Mode(), TLameMode::JSTEREO); }},
        {"dual", [](TOptionRecord& o) { o.Mode = "DUAL_CHANNEL"; },
         [](const TLameCoder& c) { EXPECT_EQ(c.Mode(), TLameMode::DUALCHANNEL); }},
        {"mono", [](TOptionRecord& o) { o.Mode = "MONO"; },
         [](const TLameCoder& c) { EXPECT_EQ(c.Mode(), TLameMode::MONO); }},
        {"mode by exact text", [](TOptionRecord& o) { o.Mode = "joint_stereo"; },
         [](const TLameCoder& c) { EXPECT_EQ(c.Mode(), TLameMode::STEREO); }},
        {"high", [](TOptionRecord& o) { o.Quality = "HIGH_QUALITY"; },
         [](const TLameCoder& c) { EXPECT_EQ(c.Quality(), MPEG_QUALITY::HIGH_QUALITY); }},
        {"voice", [](TOptionRecord& o) { o.Quality = "VOICE_QUALITY"; },
         [](const TLameCoder& c) { EXPECT_EQ(c.Quality(), MPEG_QUALITY::VOICE_QUALITY); }},
        {"unknown quality", [](TOptionRecord& o) { o.Quality = "BEST"; },
         [](const TLameCoder& c) { EXPECT_EQ(c.Quality(), MPEG_QUALITY::NORMAL_QUALITY); }},
        {"output rate", [](TOptionRecord& o) { o.SampleRate = 22050; },
         [](const TLameCoder& c) { EXPECT_EQ(c.OutputSampleRate(), 22050u); }},
        {"rate LAME cannot write", [](TOptionRecord& o) { o.SampleRate = 96000; },
         [](const TLameCoder& c) { EXPECT_EQ(c.OutputSampleRate(), 0u); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TOptionRecord o = Defaults();
        tc.change(o);
        TLameCoder coder;
        ConfigureCoder(coder, o);
        tc.check(coder);
        EXPECT_EQ(coder.SampleRate(), 44100u); // the headerless input rate is not an option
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
