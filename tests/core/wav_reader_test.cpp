/*
 * Builds small WAV files byte by byte, loads them through TWavHeader and checks two answers apart:
 * whether Load could read the file, and whether HeaderValid accepts it. The helpers wrap chunks
 * into a file, and a table of such files feeds one parameterized test. The tests after it cover
 * the remaining format fields, a header object used twice, paths that are not regular files, and a
 * file larger than 4 GiB. Every test writes into a temporary folder of its own, so their order
 * doesn't matter.
 */
#include "core/identify/WavHeader.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using tsln::test::Bytes;
using tsln::test::CanonicalWav;
using tsln::test::FmtBody;
using tsln::test::TempDir;
using tsln::test::WriteFile;

namespace {

// The bytes all differ, so a field read from the samples by position gives a recognizable value:
// the first four are 0x04030201 in little-endian order.
std::vector<uint8_t> Samples() {
    return std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
}

// RIFF/WAVE around the given chunks (already built with Bytes::chunk).
std::vector<uint8_t> Riff(const Bytes& chunks, std::string_view id = "RIFF",
                          std::string_view form = "WAVE") {
    // The RIFF size counts the form type and the chunks, but not the 8 bytes of the id and the
    // size itself. A 16-byte format and 8 bytes of samples make chunks of 24 + 16 = 40 bytes, so
    // the field holds 44 and the file has 52 bytes.
    return Bytes().text(id).le32(static_cast<uint32_t>(chunks.size() + 4)).text(form).raw(chunks);
}

// Only the channel count varies, so a rejected file is rejected for that count alone.
std::vector<uint8_t> WithChannels(uint16_t channels) {
    return Riff(Bytes().chunk("fmt ", FmtBody(1, channels, 44100, 16)).chunk("data", Samples()));
}

// Takes a copy and keeps its first n bytes; n must not exceed the size, or resize would append
// zeros. In a canonical file 12 bytes of RIFF header and 24 of format chunk come first, so a cut
// at 40 keeps just the letters "data", and one at 39 loses the last of them.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
}

// A file with loaded true and valid false was read but its header was refused. The zero defaults
// are then the expected values, since a refused header must leave its fields cleared.
struct WavCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loaded;
    bool valid;
    uint8_t channels = 0;
    // Stays 0 for a plain file with "fmt " and "data"; the cases with a "fact" chunk expect the
    // number stored there.
    uint32_t sampleCount = 0;
    uint16_t formatTag = 0;
};

std::vector<WavCase> Cases() {
    const auto fmt16 = FmtBody(1, 2, 44100, 16);
    auto fmt18 = FmtBody(1, 2, 44100, 16);
    // The two zero bytes are the extension size that ends an 18-byte format body: no extension
    // follows.
    fmt18.push_back(0);
    fmt18.push_back(0);
    // Changes only the four id letters of an otherwise good file, so the refusal can come from
    // nothing but their case.
    const auto lowerRiff = [] {
        auto b = CanonicalWav(2, 44100, 16, Samples());
        b[0] = 'r', b[1] = 'i', b[2] = 'f', b[3] = 'f';
        return b;
    };
    return {
        {"Canonical", CanonicalWav(2, 44100, 16, Samples()), true, true, 2, 0, 1},
        {"Mono", WithChannels(1), true, true, 1, 0, 1},
        {"NoChannels", WithChannels(0), true, false},
        {"ThreeChannels", WithChannels(3), true, false},
        {"SixChannels", WithChannels(6), true, false},
        // The whole 16-bit count is checked, not only its low byte.
        {"ChannelHighByteSet", WithChannels(0x0101), true, false},
        {"Empty", {}, false, false},
        {"ThirtyNineBytes", Cut(CanonicalWav(2, 44100, 16, Samples()), 39), false, false},
        {"FortyBytesEndingInData", Cut(CanonicalWav(2, 44100, 16, Samples()), 40), true, true, 2, 0,
         1},
        {"FortyBytesNoDataNoFact",
         Cut(Riff(Bytes().chunk("fmt ", fmt16).chunk("LIST", Samples())), 40), false, false},
        {"LowerCaseRiff", lowerRiff(), true, false},
        {"Rifx", Riff(Bytes().chunk("fmt ", fmt16).chunk("data", Samples()), "RIFX"), true, false},
        {"NotWave", Riff(Bytes().chunk("fmt ", fmt16).chunk("data", Samples()), "RIFF", "AVI "),
         true, false},
        {"CompressedFormatTag", CanonicalWav(1, 8000, 4, Samples(), 2), true, true, 1, 0, 2},
        // After an 18-byte format chunk the count is read at file position 46, which here is the
        // start of the samples.
        {"EighteenByteFormat", Riff(Bytes().chunk("fmt ", fmt18).chunk("data", Samples())), true,
         true, 2, 0x04030201, 1},
        {"FactChunk",
         Riff(Bytes()
                  .chunk("fmt ", fmt16)
                  .chunk("fact", Bytes().le32(12345))
                  .chunk("data", Samples())),
         true, true, 2, 12345, 1},
        {"FormatSizePointsPastEnd",
         Riff(Bytes().text("fmt ").le32(0x7FFFFFF0).raw(FmtBody(1, 2, 44100, 16)).text("LIST")),
         false, false},
        // Chunks before "fmt ", as recorders and editors write them.
        {"JunkBeforeFormat",
         Riff(Bytes()
                  .chunk("JUNK", std::vector<uint8_t>(28))
                  .chunk("fmt ", fmt16)
                  .chunk("data", Samples())),
         true, true, 2, 0, 1},
        {"OddChunkWithPadBeforeFormat",
         Riff(Bytes()
                  .chunk("bext", {1, 2, 3})
                  .chunk("LIST", std::vector<uint8_t>(9))
                  .chunk("fmt ", FmtBody(1, 1, 22050, 16))
                  .chunk("data", Samples())),
         true, true, 1, 0, 1},
        {"JunkThenFormatThenFact",
         Riff(Bytes()
                  .chunk("JUNK", std::vector<uint8_t>(4))
                  .chunk("fmt ", fmt16)
                  .chunk("fact", Bytes().le32(777))
                  .chunk("data", Samples())),
         true, true, 2, 777, 1},
        {"JunkBeforeFormatWithThreeChannels",
         Riff(Bytes()
                  .chunk("JUNK", std::vector<uint8_t>(4))
                  .chunk("fmt ", FmtBody(1, 3, 44100, 16))
                  .chunk("data", Samples())),
         true, false},
        {"FormatBeyondFirst64KiB",
         Riff(Bytes()
                  .chunk("JUNK", std::vector<uint8_t>(70000))
                  .chunk("fmt ", fmt16)
                  .chunk("data", Samples())),
         true, false},
        {"HugeChunkSizeBeforeFormat",
         Riff(Bytes().text("JUNK").le32(0xFFFFFFFF).fill(40).chunk("fmt ", fmt16)), true, false},
        {"TooManyChunksBeforeFormat",
         [] {
             // Forty empty chunks take 8 bytes each, so "fmt " starts at 12 + 320 = 332. That is
             // near the start of the file, which leaves the number of chunks, not the distance, as
             // the reason for the refusal.
             Bytes b;
             for (int i = 0; i < 40; ++i)
                 b.chunk("JUNK", {});
             return Riff(b.chunk("fmt ", FmtBody(1, 2, 44100, 16)).chunk("data", Samples()));
         }(),
         true, false},
        {"FormatChunkCutShort",
         Riff(Bytes().chunk("JUNK", std::vector<uint8_t>(40)).text("fmt ").le32(16).le16(1)), false,
         false},
        {"NoFormatAnywhere", Riff(Bytes().chunk("JUNK", std::vector<uint8_t>(40))), true, false},
    };
}

// Adds nothing to the base class; it gives the parameterized test its name and GetParam().
class WavReader : public testing::TestWithParam<WavCase> {};

// Load's result and HeaderValid are compared separately, because a file that loads may still have
// a header that is refused.
TEST_P(WavReader, LoadsAndChecks) {
    const WavCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "f.wav", c.bytes);
    TWavHeader wav;
    EXPECT_EQ(wav.Load((dir / "f.wav").string()), c.loaded);
    EXPECT_EQ(wav.HeaderValid, c.valid);
    EXPECT_EQ(wav.ChannelCount, c.channels);
    EXPECT_EQ(wav.SampleCount, c.sampleCount);
    EXPECT_EQ(wav.FormatTag, c.formatTag);
    // The table has no sample rate, so the rate is checked only where it must be zero.
    if (!c.valid) {
        EXPECT_EQ(wav.SamplesPerSecond, 0u) << "rejected headers leave fields cleared";
    }
}

// The name of the case becomes part of the test's name, so it has to be unique and made of
// letters, digits or underscores, without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, WavReader, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavReaderFields, CanonicalHeaderFillsEveryField) {
    TempDir dir;
    WriteFile(dir / "a.wav", CanonicalWav(2, 48000, 24, Samples()));
    TWavHeader wav;
    ASSERT_TRUE(wav.Load((dir / "a.wav").string()));
    EXPECT_EQ(wav.SamplesPerSecond, 48000u);
    // Two channels of 24 bits make 2 * 3 = 6 bytes for each sample frame, so a second takes 48000
    // * 6 = 288000 bytes.
    EXPECT_EQ(wav.BytesPerSecond, 48000u * 6);
    EXPECT_EQ(wav.BlockAlign, 6);
    EXPECT_EQ(wav.BitsPerSample, 24);
}

// Covers a second file that is cut short, one that is refused for its three channels, and one that
// does not exist.
TEST(WavReaderFields, LaterFailedOrRejectedLoadLeavesNothingOfEarlierFile) {
    TempDir dir;
    WriteFile(dir / "good.wav", CanonicalWav(2, 44100, 16, Samples()));
    WriteFile(dir / "short.wav", Cut(CanonicalWav(2, 44100, 16, Samples()), 20));
    WriteFile(dir / "bad.wav", WithChannels(3));
    for (const char* other : {"short.wav", "bad.wav", "missing.wav"}) {
        TWavHeader wav;
        // The good file fills the fields first; without it, zeros afterwards would prove nothing
        // about clearing.
        ASSERT_TRUE(wav.Load((dir / "good.wav").string()));
        // The result is not checked, because it differs: bad.wav can be read and is then refused,
        // while missing.wav can't be read at all.
        wav.Load((dir / other).string());
        EXPECT_FALSE(wav.HeaderValid) << other;
        EXPECT_EQ(wav.ChannelCount, 0) << other;
        EXPECT_EQ(wav.SamplesPerSecond, 0u) << other;
        EXPECT_EQ(wav.BitsPerSample, 0) << other;
    }
}

TEST(WavReaderFiles, FolderMissingFileAndPipeAreNotRead) {
    TempDir dir;
    // No process opens the other end of this pipe, so a plain blocking open for reading would wait
    // forever and hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    TWavHeader wav;
    EXPECT_FALSE(wav.Load(dir.path().string()));
    EXPECT_FALSE(wav.Load((dir / "missing.wav").string()));
    EXPECT_FALSE(wav.Load(""));
    EXPECT_FALSE(wav.Load((dir / "pipe").string())) << "must neither block nor accept a FIFO";
}

TEST(WavReaderFiles, HugeSparseFileIsReadByItsHeader) {
    TempDir dir;
    const auto p = dir / "big.wav";
    WriteFile(p, CanonicalWav(2, 44100, 16, Samples()));
    // Grows the file to 5 GiB with a hole, which takes hardly any disk space where the file system
    // supports sparse files. The size no longer fits in 32 bits: cut to them it would read as 1
    // GiB. The sizes in the header still describe the small file, and the header must be accepted
    // all the same.
    std::filesystem::resize_file(p, 5ull << 30);
    TWavHeader wav;
    EXPECT_TRUE(wav.Load(p.string()));
    EXPECT_TRUE(wav.HeaderValid);
}

} // namespace
