/*
 * Writes sound files to a temporary folder, some well formed and some damaged byte by byte, and
 * checks what TAudioHeader makes of them. The well-formed ones are held against libsndfile as well
 * as against the shape they were made from; the damaged ones against a fixed expectation. Two
 * answers are kept apart throughout: the result of Load tells whether the file could be read,
 * while Format tells whether its header was recognised. AIFF files also go through the tag reader,
 * which has to accept and refuse the same files as the header reader.
 */
#include "core/identify/AudioHeader.h"
#include "core/identify/Identify.h"
#include "core/tags/AudioTags.h"
#include "support/MpegFiles.h"
#include "support/SoundFiles.h"
#include "support/TestFiles.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

using namespace tsln::test;

namespace {

// What libsndfile itself reports for a file: the header reader must agree with the decoder.
SF_INFO DecoderView(const std::filesystem::path& p) {
    // libsndfile wants the format field zero before it opens a file for reading, so the struct is
    // cleared first.
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed open there is no handle to ask, and passing null gives the error of that
    // open.
    EXPECT_TRUE(f) << sf_strerror(nullptr);
    if (f) sf_close(f);
    return info;
}

// The shape says what file to make; the fields after it say what the header reader must report.
// Bits are 0 for Vorbis and Opus, which store no fixed sample width, and the compression is empty
// for everything but AIFF.
struct HeaderCase {
    const char* name;
    SoundShape shape;
    TAudioFormat format;
    uint16_t bits;
    std::string compression;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioHeaderOf : public testing::TestWithParam<HeaderCase> {};

TEST_P(AudioHeaderOf, AgreesWithTheDecoder) {
    const HeaderCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "f", SoundFileBytes(c.shape));
    TAudioHeader h;
    ASSERT_TRUE(h.Load((dir / "f").string()));
    const SF_INFO info = DecoderView(dir / "f");
    EXPECT_EQ(h.Format, c.format);
    EXPECT_EQ(h.Channels, c.shape.channels);
    // Compared with both the decoder and the requested rate, so a file written at another rate
    // than asked for does not pass just because both readers agree on it.
    EXPECT_EQ(h.SampleRate, uint32_t(info.samplerate));
    EXPECT_EQ(h.SampleRate, uint32_t(c.shape.rate));
    EXPECT_EQ(h.SampleFrames, uint64_t(info.frames));
    EXPECT_EQ(h.BitsPerSample, c.bits);
    EXPECT_EQ(h.Compression, c.compression);
    EXPECT_NEAR(h.Duration(), c.shape.seconds, 1e-9);
}

// The lambda at the end turns the case names into test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioHeaderOf,
    testing::Values(
        HeaderCase{"FlacStereo", FlacShape(2, 44100), TAudioFormat::FLAC, 16, ""},
        HeaderCase{"FlacMono48k", FlacShape(1, 48000, 0.25), TAudioFormat::FLAC, 16, ""},
        HeaderCase{"Aiff", AiffShape(2, 22050), TAudioFormat::AIFF, 16, "NONE"},
        HeaderCase{"AifcFloat", AifcFloatShape(1, 32000), TAudioFormat::AIFF, 32, "FL32"},
        HeaderCase{"Vorbis", VorbisShape(2, 44100), TAudioFormat::OggVorbis, 0, ""},
        HeaderCase{"VorbisMono", VorbisShape(1, 11025, 1.0), TAudioFormat::OggVorbis, 0, ""},
        // Opus decodes at 48 kHz or at the original rate when it is one of its own.
        HeaderCase{"Opus", OpusShape(2, 48000), TAudioFormat::OggOpus, 0, ""},
        HeaderCase{"Opus16k", OpusShape(1, 16000), TAudioFormat::OggOpus, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged and foreign headers: recognised or not, and nothing read past what the file holds.
TEST(AudioHeader, RefusesWhatItCannotRead) {
    const auto flac = SoundFileBytes(FlacShape());
    const auto ogg = SoundFileBytes(VorbisShape());
    auto noStreamInfo = flac;
    // Byte 4, after the "fLaC" marker, is the first block's header: the top bit marks the last
    // block and the low seven bits give the type, so 0x84 is a last block of type 4.
    noStreamInfo[4] = 0x84; // first block a VORBIS_COMMENT
    auto theora = ogg;
    // The first Ogg page has a 27-byte header and a segment table of one byte, so its packet
    // starts at byte 28; this overwrites the start of the Vorbis identification.
    std::memcpy(&theora[28], "theora", 6);
    auto zeroRate = flac;
    // STREAMINFO starts at byte 8, and its 20-bit sample rate follows ten bytes of block and frame
    // sizes: bytes 18 and 19 and the high half of byte 20. The low half belongs to the channels
    // and sample width and is kept.
    zeroRate[18] = zeroRate[19] = 0;
    zeroRate[20] &= 0x0F;
    const auto aiffNoComm =
        Bytes().text("FORM").be32(16).text("AIFF").text("SSND").be32(8).be32(0).be32(0).data();
    // The cuts follow from the layout: marker 4, block header 4 and STREAMINFO 34 make 42 bytes,
    // the shortest FLAC file that is still recognised, while 30 bytes end within STREAMINFO.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        TAudioFormat format;
    } cases[] = {
        {"flac", flac, TAudioFormat::FLAC},
        {"flacAfterId3v2", Concat(Id3v2Tag(300), flac), TAudioFormat::FLAC},
        {"flacHeaderOnly", std::vector<uint8_t>(flac.begin(), flac.begin() + 42),
         TAudioFormat::FLAC},
        {"flacCutInStreamInfo", std::vector<uint8_t>(flac.begin(), flac.begin() + 30),
         TAudioFormat::None},
        {"flacNoStreamInfo", noStreamInfo, TAudioFormat::None},
        {"flacRateZero", zeroRate, TAudioFormat::None},
        {"id3v2BeyondFile", Concat(Id3v2Header(100000), flac), TAudioFormat::None},
        {"aiffWithoutComm", aiffNoComm, TAudioFormat::None},
        {"oggTheora", theora, TAudioFormat::None},
        {"oggCutInFirstPage", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 40),
         TAudioFormat::None},
        {"empty", {}, TAudioFormat::None},
        {"text", std::vector<uint8_t>(500, 'x'), TAudioFormat::None},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "f", c.bytes);
        TAudioHeader h;
        // True even for the empty file and for plain text: an unknown format is not a failure to
        // read.
        EXPECT_TRUE(h.Load((dir / "f").string())) << c.name;
        EXPECT_EQ(h.Format, c.format) << c.name;
        if (c.format == TAudioFormat::None) {
            EXPECT_EQ(h.Channels, 0) << c.name;
            EXPECT_EQ(h.SampleRate, 0u) << c.name;
        }
    }
    TAudioHeader h;
    // Only a path that cannot be read as a file makes Load return false: here one that does not
    // exist, and a folder.
    EXPECT_FALSE(h.Load((dir / "missing").string()));
    EXPECT_FALSE(h.Load(dir.path().string()));
}

// The header reader and the tag reader walk an AIFF file's chunks alike: bodies padded to an even
// length, at most 64 chunks, nothing past the end of the file, the form's own size not trusted.
TEST(AudioHeader, AiffChunksAreWalkedOneWay) {
    // The size field holds the length without the padding byte, so a three-byte body states 3 and
    // takes up 4.
    const auto chunk = [](Bytes& b, std::string_view id, const std::vector<uint8_t>& body) {
        b.text(id).be32(static_cast<uint32_t>(body.size())).raw(body);
        if (body.size() & 1) b.u8(0);
    };
    // Builds a whole file, with the chunks from "before" ahead of NAME and COMM. A formSize of 0
    // means the true size: all chunks plus 4 for the "AIFF" type.
    const auto aiff = [&](const std::function<void(Bytes&)>& before, uint32_t formSize = 0) {
        Bytes chunks;
        before(chunks);
        chunk(chunks, "NAME", {'S', 'o', 'n', 'g'});
        // 2 channels, 4 frames, 16 bits, 44100 Hz as an 80-bit extended number.
        chunk(chunks, "COMM",
              Bytes().be16(2).be32(4).be16(16).raw({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
        chunk(chunks, "SSND", Bytes().be32(0).be32(0).fill(16));
        Bytes file;
        file.text("FORM").be32(formSize ? formSize : uint32_t(chunks.size() + 4)).text("AIFF");
        return std::vector<uint8_t>(file.raw(chunks));
    };
    // count is captured by value because the returned lambda outlives this call; chunk can be a
    // reference, as it lives until the test ends.
    const auto junk = [&](int count) {
        return [&, count](Bytes& b) {
            for (int i = 0; i < count; ++i)
                chunk(b, "JUNK", {1, 2});
        };
    };
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        bool recognised;
    } cases[] = {
        {"Plain", aiff([](Bytes&) {}), true},
        {"OddChunkPadded", aiff([&](Bytes& b) {
             chunk(b, "ANNO", {'a', 'b', 'c'});
         }),
         true},
        {"FormSizeWrong", aiff([](Bytes&) {}, 4), true},
        // NAME and COMM are the 63rd and 64th chunks, then the 64th and 65th.
        {"SixtyFourChunks", aiff(junk(62)), true},
        {"SixtyFiveChunks", aiff(junk(63)), false},
        {"ChunkPastTheEnd", aiff([](Bytes& b) { b.text("JUNK").be32(1u << 30); }), false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "f.aiff", c.file);
        TAudioHeader h;
        EXPECT_TRUE(h.Load((dir / "f.aiff").string())) << c.name;
        EXPECT_EQ(h.Format, c.recognised ? TAudioFormat::AIFF : TAudioFormat::None) << c.name;
        const TAudioTagSources tags = ReadAudioTagSources((dir / "f.aiff").string());
        // With 63 junk chunks NAME is still the 64th, within the limit, yet no title is expected:
        // a file whose COMM is out of reach gives no tags either.
        EXPECT_EQ(tags.Chunks.Get(TTagField::Title), c.recognised ? "Song" : "") << c.name;
    }
}

// An Ogg stream's length comes from its last page, which is looked for only near the end: a file
// whose end holds no page of the stream has an unknown length rather than a scan of gigabytes.
TEST(AudioHeader, OggLengthFromTheLastPageOnly) {
    TempDir dir;
    const auto ogg = SoundFileBytes(VorbisShape(2, 44100, 0.5));
    WriteFile(dir / "sparse.ogg", ogg);
    // Growing the file to 3 GiB appends a hole that reads as zeros, so the real last page ends up
    // far from the end. The LL matters, as 3 << 30 does not fit in an int.
    ASSERT_EQ(::truncate((dir / "sparse.ogg").c_str(), 3LL << 30), 0);
    TAudioHeader h;
    ASSERT_TRUE(h.Load((dir / "sparse.ogg").string()));
    EXPECT_EQ(h.Format, TAudioFormat::OggVorbis);
    // 0 stands for an unknown length; the format is still known, since it comes from the first
    // page.
    EXPECT_EQ(h.SampleFrames, 0u);
    EXPECT_EQ(h.Duration(), 0.0);
}

TEST(AudioHeader, TypeTexts) {
    const struct {
        TAudioFormat format;
        const char* text;
        TFileType type;
    } cases[] = {{TAudioFormat::FLAC, "FLAC", TFileType::FLAC},
                 {TAudioFormat::AIFF, "AIFF", TFileType::AIFF},
                 {TAudioFormat::OggVorbis, "OGG", TFileType::OGG},
                 {TAudioFormat::OggOpus, "OPUS", TFileType::OPUS},
                 {TAudioFormat::None, "", TFileType::NotSupported}};
    for (const auto& c : cases) {
        // EXPECT_STREQ tells a null pointer from an empty string, so the name of None must be ""
        // and not null.
        EXPECT_STREQ(AudioFormatName(c.format), c.text);
        EXPECT_EQ(FileTypeOf(c.format), c.type);
        EXPECT_STREQ(FileTypeName(c.type), c.text);
    }
}

} // namespace
