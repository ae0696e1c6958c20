#include "core/identify/MpegHeader.h"
#include "support/MpegFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <optional>

using namespace tsln::test;

namespace {

// MPEG-1 Layer III, 44100 Hz.
MpegFrame L3(uint8_t bitrateIndex = 9, uint16_t length = 417, bool padded = false) {
    return MpegFrame{.bitrateIndex = bitrateIndex, .padded = padded, .length = length};
}

struct MpegCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loaded;
    bool found;
    bool valid;
    int32_t position = 0;
    uint16_t length = 0;
    uint16_t bitrate = 0;
    double duration = 0;
    const char* vbr = "";
    int32_t id3v2Size = 0;
    bool id3v1 = false;
};

std::vector<MpegCase> Cases() {
    const auto cbr = MpegFrames(L3(), 20); // 8340 bytes, 0.52125 s at 128 kbit/s
    const auto tag4096 = Id3v2Tag(4096);
    // A Xing first frame followed by ordinary frames (the successor check needs the second).
    const auto xing = [](int32_t frames, int32_t bytes) {
        return Concat(XingFrame(L3(), frames, bytes, 78, "LAME3.99"), MpegFrames(L3(), 2));
    };
    const MpegFrame layer1{.layer = 3, .bitrateIndex = 12, .length = 416};
    const MpegFrame layer1pad{.layer = 3, .bitrateIndex = 12, .padded = true, .length = 420};
    const MpegFrame layer2{.layer = 2, .bitrateIndex = 10, .length = 626};
    const MpegFrame layer2pad{.layer = 2, .bitrateIndex = 10, .padded = true, .length = 627};
    // MPEG-2 Layer III 22050 Hz 64 kbit/s: 72 x 64000 / 22050 = 208; MPEG-2.5 8000 Hz 8 kbit/s: 72.
    const MpegFrame mpeg2{.version = 2, .bitrateIndex = 8, .length = 208};
    const MpegFrame mpeg25{.version = 0, .bitrateIndex = 1, .rateIndex = 2, .length = 72};
    const MpegFrame mpeg2mono{.version = 2, .bitrateIndex = 8, .mode = 3, .length = 208};
    // 320 kbit/s: 144 x 320000 / 44100 = 1044.
    const auto s320 = L3(14, 1044);
    return {
        {"Cbr128", cbr, true, true, true, 0, 417, 128, 0.52125},
        {"Cbr128Padded", MpegFrames(L3(9, 418, true), 20), true, true, true, 0, 418, 128, 0.5225},
        {"BehindId3v2", Concat(tag4096, cbr), true, true, true, 0, 417, 128, 0.52125, "", 4096},
        {"Id3v2AndId3v1", Concat(tag4096, cbr, Id3v1Tag()), true, true, true, 0, 417, 128, 0.52125,
         "", 4096, true},
        {"Id3v2WithFooter", Concat(Id3v2Tag(300, true), cbr), true, true, true, 0, 417, 128,
         0.52125, "", 300},
        // A stated size beyond the end is ignored: the search starts at 0 and finds the frames
        // that follow the 10 header bytes.
        {"Id3v2SizeBeyondEnd", Concat(Id3v2Header(1000000), cbr), true, true, true, 10, 417, 128,
         (8340.0) * 8 / 128000, "", 0},
        // The size bytes are used whole: 0x80 in the last one counts 128, not 0.
        {"Id3v2SizeBytesNotMasked",
         Concat(Bytes().text("ID3").u8(3).u8(0).u8(0).be32(0x80).fill(128).data(), cbr), true, true,
         true, 0, 417, 128, 0.52125, "", 138},
        // Header-like bytes at 0 whose successor is missing are skipped.
        {"FalseSyncAtZero", Concat(MpegHeader(L3()), cbr), true, true, true, 4, 417, 128,
         (8344.0 - 4) * 8 / 128000},
        {"Xing1000Frames", xing(1000, 417000), true, true, true, 0, 417, 128, 1000 * 1152 / 44100.0,
         "Xing"},
        // Frame count 0: the constant-bit-rate rules apply.
        {"XingZeroFrames", Concat(XingFrame(L3(), 0, 417000), MpegFrames(L3(), 20)), true, true,
         true, 0, 417, 128, 8757.0 * 8 / 128000, "Xing"},
        // 2000 bytes a frame average 612.5 kbit/s, rounded half to even.
        {"XingAverageAbove448", xing(1000, 2000000), true, true, false, 0, 417, 612,
         1000 * 1152 / 44100.0, "Xing"},
        // 214419 bytes in one frame average 65664 kbit/s, which must not wrap round to 128.
        {"XingAverageFarOutOfRange", xing(1, 214419), true, true, false, 0, 417, 65535,
         1152 / 44100.0, "Xing"},
        {"XingNegativeByteCount", xing(1000, -5), true, true, false, 0, 417, 0,
         1000 * 1152 / 44100.0, "Xing"},
        {"XingThreeFrames", xing(3, 1251), true, true, false, 0, 417, 128, 3 * 1152 / 44100.0,
         "Xing"},
        {"Vbri", Concat(VbriFrame(L3(), 500, 500 * 417, 75), MpegFrames(L3(), 2)), true, true, true,
         0, 417, 128, 500 * 1152 / 44100.0, "VBRI"},
        {"XingMpeg2Mono", Concat(XingFrame(mpeg2mono, 100, 100 * 208), MpegFrames(mpeg2mono, 2)),
         true, true, true, 0, 208, 64, 100 * 576 / 22050.0, "Xing"},
        // Short files: the encoder text block must fit before the end (and the ID3v1 tag).
        {"Cbr320Of3500Bytes", MpegStream(s320, 3500), true, true, false, 0, 1044, 320, 0.0875},
        {"Cbr320Of3000Bytes", MpegStream(s320, 3000), false, true, false, 0, 1044, 320, 0.075},
        {"ExactlyOneBlockWithId3v1", Concat(MpegStream(s320, 3458), Id3v1Tag()), true, true, false,
         0, 1044, 320, 0.08645, "", 0, true},
        {"OneByteShortWithId3v1", Concat(MpegStream(s320, 3457), Id3v1Tag()), false, true, false, 0,
         1044, 320, 0.08642, "", 0, true},
        {"LayerI", MpegFrames(layer1, 30), true, true, true, 0, 416, 384, 12480.0 * 8 / 384000},
        {"LayerIPadded", MpegFrames(layer1pad, 30), true, true, true, 0, 420, 384,
         12600.0 * 8 / 384000},
        {"LayerII", MpegFrames(layer2, 20), true, true, true, 0, 626, 192, 12520.0 * 8 / 192000},
        {"LayerIIPadded", MpegFrames(layer2pad, 20), true, true, true, 0, 627, 192,
         12540.0 * 8 / 192000},
        {"Mpeg2", MpegFrames(mpeg2, 40), true, true, true, 0, 208, 64, 8320.0 * 8 / 64000},
        {"Mpeg25", MpegFrames(mpeg25, 120), true, true, true, 0, 72, 8, 8640.0 * 8 / 8000},
        {"ReservedEmphasis", MpegFrames(MpegFrame{.emphasis = 2}, 20), true, false, false},
        {"NoFrames", std::vector<uint8_t>(5000, 0x41), true, false, false},
        {"HundredBytes", MpegStream(L3(), 100), false, false, false},
        {"NineBytes", std::vector<uint8_t>(9, 0xFF), false, false, false},
        {"Empty", {}, false, false, false},
    };
}

class MpegReader : public testing::TestWithParam<MpegCase> {};

TEST_P(MpegReader, FindsFirstFrameAndRates) {
    const MpegCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "f.mp3", c.bytes);
    TMpegHeader m;
    EXPECT_EQ(m.Load((dir / "f.mp3").string()), c.loaded);
    EXPECT_EQ(m.Frame.Found, c.found);
    EXPECT_EQ(m.IsValidAudio(), c.valid);
    EXPECT_EQ(m.Frame.Position, c.position);
    EXPECT_EQ(m.Frame.Length, c.length);
    EXPECT_EQ(m.BitRate(), c.bitrate);
    EXPECT_NEAR(m.Duration(), c.duration, 1e-4);
    EXPECT_EQ(m.VBR.Tag, c.vbr);
    EXPECT_EQ(m.ID3v2Tag.Size, c.id3v2Size);
    EXPECT_EQ(m.ID3v1Tag.TagPresent, c.id3v1);
    if (!c.found) {
        // Nothing of the file survives a load without a frame: the cleared state.
        EXPECT_EQ(m.Frame.VersionCode, 1);
        EXPECT_EQ(m.Frame.ModeCode, 4);
        EXPECT_EQ(m.FileLength, 0);
        EXPECT_FALSE(m.ID3v2Tag.TagPresent);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MpegReader, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MpegFrameHeader, Check) {
    struct {
        std::vector<uint8_t> b;
        bool ok;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, true},  // MPEG-1 Layer III 128 kbit/s
        {{0xFF, 0xE3, 0x18, 0xC4}, true},  // MPEG-2.5 Layer III 8 kbit/s mono
        {{0xFF, 0xFF, 0xE0, 0x01}, true},  // Layer I 448 kbit/s, emphasis 1
        {{0xFE, 0xFB, 0x90, 0x00}, false}, // no sync byte
        {{0xFF, 0xDB, 0x90, 0x00}, false}, // top bits of B1 incomplete
        {{0xFF, 0xEB, 0x90, 0x00}, false}, // reserved version
        {{0xFF, 0xF9, 0x90, 0x00}, false}, // reserved layer
        {{0xFF, 0xFB, 0x00, 0x00}, false}, // free format
        {{0xFF, 0xFB, 0xF0, 0x00}, false}, // bit-rate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, false}, // reserved sampling rate
        {{0xFF, 0xFB, 0x90, 0x02}, false}, // reserved emphasis
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFrameHeader(c.b.data()), c.ok) << int(c.b[1]);
}

TEST(MpegFrameHeader, DecodesEveryField) {
    const uint8_t b[4] = {0xFF, 0xF2, 0x5B, 0x6D}; // MPEG-2 L III, CRC, idx 5, 16 kHz, pad, priv
    const FrameInfo f = DecodeFrameHeader(b);
    EXPECT_EQ(f.VersionCode, 2);
    EXPECT_EQ(f.LayerCode, 1);
    EXPECT_TRUE(f.CRCProtected);
    EXPECT_EQ(f.BitRateIndex, 5);
    EXPECT_EQ(f.SampleRateIndex, 2);
    EXPECT_TRUE(f.Padded);
    EXPECT_TRUE(f.PrivateBit);
    EXPECT_EQ(f.ModeCode, 1);
    EXPECT_EQ(f.ModeExtension, 2);
    EXPECT_TRUE(f.CopyrightBit);
    EXPECT_TRUE(f.OriginalBit);
    EXPECT_EQ(f.EmphasisCode, 1);
    EXPECT_EQ(FrameBitRate(f), 40);
    EXPECT_EQ(FrameSampleRate(f), 16000u);
    EXPECT_EQ(FrameLength(f), 72 * 40000 / 16000 + 1);
}

TEST(MpegReaderSearch, FirstFrameBeyondCandidatesIsFoundInTheMiddleBlock) {
    // Tag, 2000 bytes without sync, then frames: the first block has no candidate frame, so the
    // block from the middle of the file is searched and its offset is reported as it is.
    const auto tag = Id3v2Tag(100);
    const auto bytes = Concat(tag, std::vector<uint8_t>(2000, 0x11), MpegFrames(L3(), 500));
    TempDir dir;
    WriteFile(dir / "f.mp3", bytes);
    TMpegHeader m;
    ASSERT_TRUE(m.Load((dir / "f.mp3").string()));
    ASSERT_TRUE(m.Frame.Found);
    const int64_t middle = (int64_t(bytes.size()) - 100) / 2;
    const int64_t firstFrame = 2100 + ((middle - 2100 + 416) / 417) * 417;
    EXPECT_EQ(m.Frame.Position, firstFrame - middle);
    EXPECT_TRUE(m.IsValidAudio());
    EXPECT_NEAR(m.Duration(), double(bytes.size() - 100 - m.Frame.Position) * 8 / 128000, 1e-9);
}

TEST(MpegReaderSearch, ShortFileWithoutCandidateIsNotSearchedAgain) {
    // Fewer than 3458 bytes after the tag and the frames out of reach: no second search.
    const auto bytes = Concat(std::vector<uint8_t>(1800, 0x11), MpegFrames(L3(), 3));
    TempDir dir;
    WriteFile(dir / "f.mp3", bytes);
    TMpegHeader m;
    EXPECT_TRUE(m.Load((dir / "f.mp3").string()));
    EXPECT_FALSE(m.Frame.Found);
}

TEST(MpegReaderSearch, EncoderTextNearTheEnd) {
    const auto cbr = MpegFrames(L3(), 20);
    const auto withText = [&](size_t fromEnd, std::string_view text, bool id3v1) {
        auto b = cbr;
        std::copy(text.begin(), text.end(), b.end() - static_cast<long>(fromEnd));
        return id3v1 ? Concat(b, Id3v1Tag()) : b;
    };
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {"LameInTheLastEightBytes", withText(8, "LAME3.10", false), "LAME3.10"},
        {"LameWithinFiveFrames", withText(5 * 417 + 8, "LAME3.99r", false), "LAME3.99"},
        {"LameBeforeFiveFrames", withText(5 * 417 + 9, "LAME3.99r", false), ""},
        {"GogoBeforeId3v1", withText(100, "GOGO-no-coda", true), "GOGO"},
        {"Nothing", cbr, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir / "f.mp3", c.bytes);
        TMpegHeader m;
        ASSERT_TRUE(m.Load((dir / "f.mp3").string())) << c.name;
        EXPECT_EQ(m.EncoderText, c.expected) << c.name;
    }
}

TEST(MpegReaderSearch, XingFieldsAndZerosAfterHeader) {
    TempDir dir;
    WriteFile(dir / "f.mp3",
              Concat(XingFrame(L3(), 1000, 417000, 57, "LAME3.99"), MpegFrames(L3(), 2)));
    TMpegHeader m;
    ASSERT_TRUE(m.Load((dir / "f.mp3").string()));
    EXPECT_EQ(m.VBR.FrameCount, 1000);
    EXPECT_EQ(m.VBR.ByteCount, 417000);
    EXPECT_EQ(m.VBR.Scale, 57);
    EXPECT_EQ(m.VBR.EncoderText, "LAME3.99");
    EXPECT_TRUE(m.Frame.ZerosAfterHeader);
    EXPECT_EQ(m.EncoderText, "") << "no encoder search behind a Xing header";
}

TEST(MpegReaderFiles, LargerThan4GiBKeepsItsLength) {
    // Sizes are 64-bit: a 32-bit length would make this duration negative or tiny.
    TempDir dir;
    const auto p = dir / "big.mp3";
    WriteFile(p, MpegFrames(L3(), 20));
    std::filesystem::resize_file(p, 5ull << 30);
    TMpegHeader m;
    ASSERT_TRUE(m.Load(p.string()));
    EXPECT_EQ(m.FileLength, int64_t(5) << 30);
    EXPECT_NEAR(m.Duration(), double(5ull << 30) * 8 / 128000, 1e-3);
    EXPECT_TRUE(m.IsValidAudio());
}

TEST(MpegReaderFiles, FolderAndLaterFailedLoad) {
    TempDir dir;
    WriteFile(dir / "f.mp3", MpegFrames(L3(), 20));
    TMpegHeader m;
    EXPECT_FALSE(m.Load(dir.path().string()));
    ASSERT_TRUE(m.Load((dir / "f.mp3").string()));
    EXPECT_FALSE(m.Load((dir / "missing.mp3").string()));
    EXPECT_FALSE(m.Frame.Found);
    EXPECT_EQ(m.FileLength, 0);
    EXPECT_EQ(m.BitRate(), 0);
    EXPECT_EQ(m.Duration(), 0);
}

// The size an ID3v2 header states, which the MPEG reader skips and the FLAC reader steps over.
TEST(Id3Readers, TagSizeAsTheHeaderStatesIt) {
    const struct {
        const char* name;
        std::vector<uint8_t> header;
        int64_t size;
    } cases[] = {
        {"NoTag", {'I', 'D', '4', 3, 0, 0, 0, 0, 0, 0}, 0},
        {"Synchsafe", {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0x7F}, 10 + 128 + 127},
        {"Footer", {'I', 'D', '3', 4, 0, 0x10, 0, 0, 1, 0}, 10 + 128 + 10},
        // Writers that ignore the synchsafe rule: every byte is taken whole.
        {"BytesTakenWhole", {'I', 'D', '3', 3, 0, 0, 0, 0, 4, 0x80}, 10 + 512 + 128},
        {"Largest",
         {'I', 'D', '3', 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         10 + (255LL << 21) + (255LL << 14) + (255LL << 7) + 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Id3v2TagSize(c.header.data()), c.size) << c.name;
}

TEST(Id3Readers, Load) {
    TempDir dir;
    WriteFile(dir / "v2", Concat(Id3v2Header(246), std::vector<uint8_t>(300)));
    WriteFile(dir / "v1", Concat(std::vector<uint8_t>(10), Id3v1Tag()));
    WriteFile(dir / "127", std::vector<uint8_t>(127));
    TId3v2Tag v2;
    EXPECT_TRUE(v2.Load((dir / "v2").string()));
    EXPECT_TRUE(v2.TagPresent);
    EXPECT_EQ(v2.MajorVersion, 3);
    EXPECT_EQ(v2.Size, 256);
    EXPECT_TRUE(v2.Load((dir / "v1").string()));
    EXPECT_FALSE(v2.TagPresent);
    EXPECT_EQ(v2.Size, 0);

    TId3v1Tag v1;
    EXPECT_TRUE(v1.Load((dir / "v1").string()));
    EXPECT_TRUE(v1.TagPresent);
    EXPECT_TRUE(v1.Load((dir / "v2").string()));
    EXPECT_FALSE(v1.TagPresent);
    EXPECT_FALSE(v1.Load((dir / "127").string()));
    EXPECT_FALSE(v1.Load(dir.path().string()));
}

} // namespace
