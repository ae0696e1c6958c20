// Tags travelling from WAV files into the MP3 outputs: WAVs with INFO, "id3 " and "bext" chunks
// are encoded and each output's tag is read back with TagLib, frame by frame; and a tag in front
// of the audio must not cost the decoded file its exact length.
#include "core/batch/ConvertItem.h"
#include "core/encode/Mp3Encoder.h"
#include "core/tags/AudioTags.h"
#include "core/tags/TagText.h"
#include "core/tags/WavTags.h"
#include "support/BadInputs.h"
#include "support/Mp3Decode.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevector.h>
#include <taglib/textidentificationframe.h>

#include <atomic>
#include <fstream>
#include <map>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

using Chunks = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
using Frames = std::map<std::string, std::string>;

// What Read() found in one MP3. The defaults stand for "not there", so a file TagLib cannot parse
// looks the same as one without tags, and tests that go on to compare frames assert hasId3v2
// first. Frames are keyed by id, so two frames with the same key end up as one entry.
struct ReadBack {
    bool hasId3v2 = false;
    int version = 0;
    Frames frames; // text frames by id, "TXXX:<d>", "COMM"; TSSE left out
    std::string tsse;
    std::vector<uint8_t> picture; // the first APIC's data
    std::string pictureMime;
    bool hasId3v1 = false;
    std::string v1Title;
    unsigned v1Year = 0;
};

// Collects the tags of `mp3` into plain values, with every text turned into UTF-8 so it can be
// compared with the literals in the tables. Audio properties are not asked for (the `false`), as
// nothing here uses them.
ReadBack Read(const fs::path& mp3) {
    using namespace TagLib;
    ReadBack r;
    MPEG::File file(mp3.c_str(), false);
    if (!file.isValid()) return r;
    r.hasId3v2 = file.hasID3v2Tag();
    if (r.hasId3v2) {
        // The tag and its frames belong to `file`, which closes at the end of this function, so
        // everything is copied into `r` and no TagLib pointer leaves.
        ID3v2::Tag* tag = file.ID3v2Tag();
        r.version = static_cast<int>(tag->header()->majorVersion());
        for (ID3v2::Frame* f : tag->frameList()) {
            // The frame id is four raw bytes and not a C string, hence the explicit length.
            const std::string id(f->frameID().data(), 4);
            // User texts must be told apart by description: they all share the id TXXX and would
            // overwrite one another in the map if they fell through to the last branch.
            if (auto* u = dynamic_cast<ID3v2::UserTextIdentificationFrame*>(f)) {
                // A user text's field list holds its description first and the value after it, so
                // back() is the value. A frame "Mood" with "calm" becomes frames["TXXX:Mood"] =
                // "calm".
                r.frames["TXXX:" + u->description().to8Bit(true)] =
                    u->fieldList().back().to8Bit(true);
            } else if (auto* c = dynamic_cast<ID3v2::CommentsFrame*>(f)) {
                r.frames["COMM"] = c->text().to8Bit(true);
            } else if (auto* p = dynamic_cast<ID3v2::AttachedPictureFrame*>(f)) {
                const ByteVector data = p->picture();
                r.picture.assign(data.begin(), data.end());
                r.pictureMime = p->mimeType().to8Bit(true);
            } else if (id == "TSSE") {
                // Kept out of `frames` because it names the encoder and its version, which no
                // table row can state; TagTable checks its form on its own.
                r.tsse = f->toString().to8Bit(true);
            } else if ((id == "TDAT" || id == "TIME") && f->toString().isEmpty()) {
                // TagLib folds an ID3v2.3 date's TDAT and TIME into TDRC and leaves them empty.
            } else {
                // Frames of kinds not handled above are recorded too, so that one nobody expected
                // makes the comparison of the whole map fail.
                r.frames[id] = f->toString().to8Bit(true);
            }
        }
    }
    r.hasId3v1 = file.hasID3v1Tag();
    // ID3v1Tag() may return null when the file has no such tag, so the flag has to be checked
    // before the pointer is used.
    if (r.hasId3v1) {
        r.v1Title = file.ID3v1Tag()->title().to8Bit(true);
        r.v1Year = file.ID3v1Tag()->year();
    }
    return r;
}

// Writes `wav` as <name>.wav in `dir`, encodes it to <name>.mp3 beside it and returns that path.
// The encoder's outcome is not checked here: a failed run shows in what the caller reads back. Two
// encodes in one directory need different names to keep both outputs.
fs::path Encode(const TempDir& dir, const std::vector<uint8_t>& wav, const TTagOptions& tags,
                bool vbr = true, const std::string& name = "in", bool split = false) {
    const fs::path in = dir / (name + ".wav");
    const fs::path out = dir / (name + ".mp3");
    WriteFile(in, wav);
    TMp3Encoder coder;
    coder.SetEnableVBR(vbr);
    // Asked for in CBR too: this header carries the gapless information that lets a decoder trim
    // the encoder's delay and padding, which TaggedLength depends on.
    coder.SetWriteVBRHeader(true);
    coder.Tags = tags;
    // Settings small enough for a short clip to be split. An MP3 frame at 44.1 kHz holds 1152
    // samples, so eight frames are 9216 samples, and the 57330 samples of the 1.3 second input
    // span more than six such segments.
    if (split) {
        coder.SetSplitCores(2);
        coder.SplitMinimumSeconds = 0;
        coder.SplitSegmentFrames = 8;
    }
    coder.InputFiles().push_back(in);
    coder.OutputFiles().push_back(out);
    coder.Encode();
    return out;
}

// A PNG signature followed by 300 patterned bytes, 308 in all. It is no decodable image; what
// matters is that it starts like a PNG and comes back byte for byte. Because 7 and 256 share no
// factor, i * 7 runs through all 256 byte values, zero and 0xFF included, so a carrier that
// mishandles any of them changes the data. The result is the same on each call, so tests can
// rebuild it to compare.
std::vector<uint8_t> FakePng() {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (int i = 0; i < 300; ++i)
        png.push_back(static_cast<uint8_t>(i * 7));
    return png;
}

// One WAV, described by its tag chunks, and what its MP3 must hold. The same row serves both ID3v2
// versions; v23Differs lists just the frames whose value changes under 2.3.
struct TagRow {
    const char* name;
    Chunks chunks;
    Frames expected;   // every frame the output must hold, and no other (TSSE aside)
    Frames v23Differs; // where ID3v2.3 cannot hold the same (its date has no seconds)
    // Empty means the MP3 must hold no picture, which is checked as well.
    std::vector<uint8_t> picture;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages;
// otherwise it would dump the row's contents.
void PrintTo(const TagRow& row, std::ostream* os) {
    *os << row.name;
}

// InfoUtf8 takes the INFO ids one by one; ISFT, the program that wrote the WAV, becomes a user
// text and leaves TSSE to this encoder. In InfoWindows1252 the byte E9 is followed by a space,
// which is not valid UTF-8, so the whole string is read as Windows-1252: 80 becomes the euro sign,
// 93 and 94 the curly quotes.
std::vector<TagRow> TagRows() {
    const std::vector<uint8_t> png = FakePng();
    // Id3Only expects the source's TSSE to be replaced, not carried. InfoAndId3Precedence shows
    // that sources merge field by field: the "id3 " title and comment win, while the artist still
    // comes from INFO. In BextOnly the date and the time "14-05-09" join to 2022-11-30T14:05:09;
    // ID3v2.3 keeps hours and minutes only, so there the value ends at 14:05.
    return {
        {"InfoUtf8",
         {{"LIST", InfoListBody({{"INAM", "Caf\xC3\xA9 \xC3\x9C"},
                                 {"IART", "The Artist"},
                                 {"IPRD", "The Album"},
                                 {"ITRK", "3/12"},
                                 {"ICRD", "2023-05-14"},
                                 {"IGNR", "Jazz"},
                                 {"ICMT", "take two"},
                                 {"ICOP", "\xC2\xA9 2023 Someone"},
                                 {"IMUS", "The Composer"},
                                 {"ISFT", "Recorder 2.0"}})}},
         {{"TIT2", "Caf\xC3\xA9 \xC3\x9C"},
          {"TPE1", "The Artist"},
          {"TALB", "The Album"},
          {"TRCK", "3/12"},
          {"TDRC", "2023-05-14"},
          {"TCON", "Jazz"},
          {"COMM", "take two"},
          {"TCOP", "\xC2\xA9 2023 Someone"},
          {"TCOM", "The Composer"},
          {"TXXX:ISFT", "Recorder 2.0"}},
         {},
         {}},
        {"InfoWindows1252",
         {{"LIST", InfoListBody({{"INAM", "Caf\xE9 \x80 \x93quoted\x94"},
                                 {"IART", "M\xFCller"},
                                 {"IENG", "Engineer"}})}},
         {{"TIT2", "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},
          {"TPE1", "M\xC3\xBCller"},
          {"TCOM", "Engineer"}},
         {},
         {}},
        {"Id3Only",
         {{"id3 ", Id3v2Bytes({{{"TIT2", "Id3 Title"},
                                {"TPE1", "Id3 Artist"},
                                {"TALB", "Id3 Album"},
                                {"TRCK", "7"},
                                {"TDRC", "2021-03-04"},
                                {"TCON", "Rock"},
                                {"TBPM", "120"},
                                {"TSSE", "Some DAW 1.0"}},
                               {{"Mood", "calm"}},
                               "id3 comment",
                               {},
                               3})}},
         {{"TIT2", "Id3 Title"},
          {"TPE1", "Id3 Artist"},
          {"TALB", "Id3 Album"},
          {"TRCK", "7"},
          {"TDRC", "2021-03-04"},
          {"TCON", "Rock"},
          {"TBPM", "120"},
          {"COMM", "id3 comment"},
          {"TXXX:Mood", "calm"}},
         {},
         {}},
        {"InfoAndId3Precedence",
         {{"LIST",
           InfoListBody({{"INAM", "Info Title"}, {"IART", "Info Artist"}, {"ICMT", "info note"}})},
          {"id3 ", Id3v2Bytes({{{"TIT2", "Id3 Title"}}, {}, "id3 note", {}, 4})}},
         {{"TIT2", "Id3 Title"}, {"TPE1", "Info Artist"}, {"COMM", "id3 note"}},
         {},
         {}},
        {"BextOnly",
         {{"bext", BextBody("Field take 7", "Recorder X", "2022-11-30", "14-05-09")}},
         {{"COMM", "Field take 7"},
          {"TXXX:BWF Originator", "Recorder X"},
          {"TDRC", "2022-11-30T14:05:09"}},
         {{"TDRC", "2022-11-30T14:05"}},
         {}},
        {"PictureInId3",
         {{"id3 ", Id3v2Bytes({{{"TIT2", "With Cover"}}, {}, "", png, 4})}},
         {{"TIT2", "With Cover"}},
         {},
         png},
    };
}

// Each row runs twice, the bool choosing ID3v2.3 (true) or ID3v2.4 (false): six rows give twelve
// tests.
class TagTable : public ::testing::TestWithParam<std::tuple<TagRow, bool>> {};

TEST_P(TagTable, OutputTagReadsBackFieldByField) {
    const auto& [row, v23] = GetParam();
    TempDir dir;
    TTagOptions options;
    options.Id3v23 = v23;
    const ReadBack r = Read(Encode(dir, TaggedWav(row.chunks), options));
    ASSERT_TRUE(r.hasId3v2);
    EXPECT_EQ(r.version, v23 ? 3 : 4);
    Frames expected = row.expected;
    // Replaces single values and leaves the rest of the row as it is: for BextOnly just TDRC
    // changes, from 2022-11-30T14:05:09 to 2022-11-30T14:05.
    if (v23) {
        for (const auto& [id, v] : row.v23Differs)
            expected[id] = v;
    }
    // Comparing whole maps catches a missing frame, a wrong value and a surplus frame alike.
    EXPECT_EQ(r.frames, expected);
    // rfind() with position 0 can match at the very start and nowhere else, so this is a "starts
    // with" test. The version numbers are left open, so a new release does not break it.
    EXPECT_EQ(r.tsse.rfind("Tessaline ", 0), 0u) << r.tsse;
    EXPECT_NE(r.tsse.find(", LAME 3."), std::string::npos) << r.tsse;
    EXPECT_EQ(r.picture, row.picture);
    if (!row.picture.empty()) {
        EXPECT_EQ(r.pictureMime, "image/png");
    }
    // An ID3v1 tag has to be requested through TTagOptions::Id3v1, which this test leaves at its
    // default.
    EXPECT_FALSE(r.hasId3v1);
}

INSTANTIATE_TEST_SUITE_P(Wav, TagTable,
                         ::testing::Combine(::testing::ValuesIn(TagRows()), ::testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and needs them unique, so a new row's name must follow that too.
                             // Example: "BextOnly_v23".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_v23" : "_v24");
                         });

// FLAC, Ogg and AIFF files tagged as tagging programs tag them: what each says about itself
// reaches the MP3 under the usual names, the rest as user texts, pictures included.
struct SourceTagRow {
    const char* name;
    // Without the dot; the test puts "in." before it.
    const char* extension;
    std::vector<uint8_t> bytes;
    // A list and not a map, because a comment key may occur more than once (ARTIST in the Ogg row)
    // and the order decides how the values are joined.
    std::vector<std::pair<std::string, std::string>> comments; // written with TagLib
    bool picture; // a cover: written with the comments, or in the bytes; expected in the MP3
    Frames expected;
};

void PrintTo(const SourceTagRow& row, std::ostream* os) {
    *os << row.name;
}

// The bytes of the text alone, without a terminating zero.
std::vector<uint8_t> TextChunk(const std::string& text) {
    return {text.begin(), text.end()};
}

// The comment rows cover keys that are merged or renamed: TRACKNUMBER 3 with TRACKTOTAL 12 gives
// "3/12", two ARTIST entries give "A / B", and DESCRIPTION and YEAR stand in for COMMENT and DATE.
// Keys without a frame of their own, such as MOOD, become user texts, while ENCODER is dropped. In
// the AIFF rows two ANNO chunks are joined by a newline, and the ID3 title wins over NAME although
// NAME comes first in the file; AUTH still supplies the missing artist.
std::vector<SourceTagRow> SourceTagRows() {
    // The untagged base of both AIFF rows; each adds its own chunks to it.
    const std::vector<uint8_t> aiff = SoundFileBytes(AiffShape(2, 44100, 0.05));
    return {
        {"FlacComments",
         "flac",
         SoundFileBytes(FlacShape(2, 44100, 0.05)),
         {{"TITLE", "Flac Title"},
          {"ARTIST", "Artist One"},
          {"ALBUM", "The Album"},
          {"TRACKNUMBER", "3"},
          {"TRACKTOTAL", "12"},
          {"DATE", "2024-05-01"},
          {"GENRE", "Jazz"},
          {"COMMENT", "Nice take"},
          {"ALBUMARTIST", "Various"},
          {"DISCNUMBER", "2"},
          {"COMPOSER", "The Composer"},
          {"MOOD", "calm"},
          {"ENCODER", "some encoder 1.0"}},
         true,
         {{"TIT2", "Flac Title"},
          {"TPE1", "Artist One"},
          {"TALB", "The Album"},
          {"TRCK", "3/12"},
          {"TDRC", "2024-05-01"},
          {"TCON", "Jazz"},
          {"COMM", "Nice take"},
          {"TPE2", "Various"},
          {"TPOS", "2"},
          {"TCOM", "The Composer"},
          {"TXXX:MOOD", "calm"}}},
        {"VorbisComments",
         "ogg",
         SoundFileBytes(VorbisShape(2, 44100, 0.05)),
         {{"TITLE", "Caf\xC3\xA9"},
          {"ARTIST", "A"},
          {"ARTIST", "B"},
          {"DESCRIPTION", "older comment key"},
          {"YEAR", "1999"},
          {"LABEL", "The Label"}},
         true,
         {{"TIT2", "Caf\xC3\xA9"},
          {"TPE1", "A / B"},
          {"COMM", "older comment key"},
          {"TDRC", "1999"},
          {"TXXX:LABEL", "The Label"}}},
        {"OpusComments",
         "opus",
         SoundFileBytes(OpusShape(1, 48000, 0.05)),
         {{"TITLE", "Opus"}, {"DISCNUMBER", "1"}, {"DISCTOTAL", "2"}},
         false,
         {{"TIT2", "Opus"}, {"TPOS", "1/2"}}},
        {"AiffTextChunks",
         "aiff",
         WithAiffChunks(aiff, {{"NAME", TextChunk("Aiff Name")},
                               {"AUTH", TextChunk("Aiff Author")},
                               {"ANNO", TextChunk("first")},
                               {"(c) ", TextChunk("2020 Someone")},
                               {"ANNO", TextChunk("second")}}),
         {},
         false,
         {{"TIT2", "Aiff Name"},
          {"TPE1", "Aiff Author"},
          {"COMM", "first\nsecond"},
          {"TCOP", "2020 Someone"}}},
        {"AiffId3BeforeChunks",
         "aif",
         WithAiffChunks(aiff, {{"NAME", TextChunk("From NAME")},
                               {"AUTH", TextChunk("From AUTH")},
                               {"ID3 ", Id3v2Bytes({{{"TIT2", "From ID3"}, {"TBPM", "90"}},
                                                    {{"Role", "lead"}},
                                                    "",
                                                    FakePng(),
                                                    3})}}),
         {},
         true,
         {{"TIT2", "From ID3"}, {"TBPM", "90"}, {"TXXX:Role", "lead"}, {"TPE1", "From AUTH"}}},
    };
}

// The bool again chooses ID3v2.3 or 2.4. Unlike TagRow there is no list of differences, since no
// date here has a time of day and both versions must give the same frames.
class SourceTagTable : public ::testing::TestWithParam<std::tuple<SourceTagRow, bool>> {};

TEST_P(SourceTagTable, OutputTagReadsBackFieldByField) {
    const auto& [row, v23] = GetParam();
    TempDir dir;
    const fs::path in = dir / (std::string("in.") + row.extension);
    const fs::path out = dir / "in.mp3";
    WriteFile(in, row.bytes);
    // The AIFF rows have no comments because their tags are already in the bytes; for them
    // `picture` states just what to expect. In the other rows it also decides whether a cover is
    // written along with the comments.
    if (!row.comments.empty())
        AddVorbisComments(in.string(), row.comments,
                          row.picture ? FakePng() : std::vector<uint8_t>{});
    TMp3Encoder coder;
    coder.Tags.Id3v23 = v23;
    coder.InputFiles().push_back(in);
    coder.OutputFiles().push_back(out);
    coder.Encode();

    const ReadBack r = Read(out);
    ASSERT_TRUE(r.hasId3v2);
    EXPECT_EQ(r.version, v23 ? 3 : 4);
    EXPECT_EQ(r.frames, row.expected);
    // Compared in both cases, so a picture that turns up where none was given fails the row.
    EXPECT_EQ(r.picture, row.picture ? FakePng() : std::vector<uint8_t>{});
    if (row.picture) {
        EXPECT_EQ(r.pictureMime, "image/png");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceTagTable,
                         ::testing::Combine(::testing::ValuesIn(SourceTagRows()),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_v23" : "_v24");
                         });

TEST(Tags, WavWithoutTagsGivesMp3WithoutTag) {
    TempDir dir;
    const fs::path out = Encode(dir, TaggedWav({}), {});
    const std::vector<uint8_t> bytes = ReadFile(out);
    ASSERT_GE(bytes.size(), 2u);
    // 0xFF opens an MPEG frame's sync word. A file with an ID3v2 tag in front would start with the
    // letter 'I' instead.
    EXPECT_EQ(bytes[0], 0xFF) << "the file must start with the audio's first frame";
    EXPECT_FALSE(Read(out).hasId3v2);
}

TEST(Tags, CopyOffDropsTheWavTagsAndOverridesStillApply) {
    TempDir dir;
    const auto wav = TaggedWav({{"LIST", InfoListBody({{"INAM", "Info Title"}, {"IART", "A"}})}});
    TTagOptions off;
    off.Copy = false;
    // With copying off and no overrides nothing is left to write, so there must be no tag at all,
    // not even one holding just the encoder's name.
    EXPECT_FALSE(Read(Encode(dir, wav, off, true, "off")).hasId3v2);

    TTagOptions set;
    // A non-empty override replaces the WAV's value; an empty one removes the field, so the artist
    // "A" must not appear in the output.
    set.Overrides = {{TTagField::Title, "Given"}, {TTagField::Artist, ""}};
    set.Id3v1 = true;
    const ReadBack r = Read(Encode(dir, wav, set, true, "set"));
    EXPECT_EQ(r.frames, (Frames{{"TIT2", "Given"}}));
    EXPECT_TRUE(r.hasId3v1);
    EXPECT_EQ(r.v1Title, "Given");
}

// An override must take the place of the frame carried over from the "id3 " chunk, while frames
// without an override (TPE1) pass through unchanged.
TEST(Tags, OverrideReplacesAFrameCarriedFromId3) {
    TempDir dir;
    const auto wav =
        TaggedWav({{"id3 ", Id3v2Bytes({{{"TIT2", "Old"}, {"TPE1", "Kept"}}, {}, "old", {}, 4})}});
    TTagOptions set;
    set.Overrides = {{TTagField::Title, "New"}, {TTagField::Comment, "new"}};
    EXPECT_EQ(Read(Encode(dir, wav, set)).frames,
              (Frames{{"TIT2", "New"}, {"TPE1", "Kept"}, {"COMM", "new"}}));
}

// With the tag in front, the VBR/Info header must still be the audio's first frame: decoded with
// gapless information the output is exactly as long as the input, and the ID3v1 tag at the end
// is no audio.
enum class Way { VBR, CBR, SplitVBR };
class TaggedLength : public ::testing::TestWithParam<Way> {};

TEST_P(TaggedLength, DecodesToExactlyTheInputLength) {
    // SplitVBR is VBR encoding as well; it differs by the split settings that Encode() applies.
    const bool vbr = GetParam() != Way::CBR;
    TempDir dir;
    // 1.3 s at 44.1 kHz is 57330 samples, or 49.8 frames of 1152. Since that is no whole number of
    // frames the encoder has to pad, and the exact length comes back only if the decoder finds and
    // uses the gapless information.
    const double seconds = 1.3;
    const auto wav = TaggedWav({{"LIST", InfoListBody({{"INAM", "Length"}})},
                                {"id3 ", Id3v2Bytes({{{"TPE1", "Big"}}, {}, "", FakePng(), 4})}},
                               seconds);
    TTagOptions options;
    options.Id3v1 = true;
    const fs::path out = Encode(dir, wav, options, vbr, "in", GetParam() == Way::SplitVBR);
    // Both tags have to be present, or the length check below would say nothing about them.
    ASSERT_TRUE(Read(out).hasId3v2);
    ASSERT_TRUE(Read(out).hasId3v1);
    const DecodedAudio a = DecodeMp3(out);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.frames(), static_cast<size_t>(seconds * 44100));
}

INSTANTIATE_TEST_SUITE_P(Coder, TaggedLength, ::testing::Values(Way::VBR, Way::CBR, Way::SplitVBR),
                         [](const auto& info) {
                             return info.param == Way::VBR   ? "VBR"
                                    : info.param == Way::CBR ? "CBR"
                                                             : "SplitVBR";
                         });

// The damaged tag chunks of the shared table: what can be read is carried, the rest skipped.
// A picture block as FLAC and METADATA_BLOCK_PICTURE store it, in base64: a front cover of
// `declared` bytes whose data is `data` (the rest of the declared size follows as zero bytes when
// `declared` is larger).
std::string PictureField(const std::string& mime, const std::vector<uint8_t>& data,
                         size_t declared) {
    std::vector<uint8_t> block;
    // Appends a 32-bit number with the highest byte first, the order this picture block uses: 3
    // becomes 00 00 00 03.
    const auto be32 = [&](uint32_t v) {
        for (int k = 3; k >= 0; --k)
            block.push_back(uint8_t(v >> (8 * k)));
    };
    // Picture type 3 is the front cover.
    be32(3);
    be32(uint32_t(mime.size()));
    block.insert(block.end(), mime.begin(), mime.end());
    be32(0); // no description
    for (int k = 0; k < 4; ++k)
        be32(0); // width, height, depth, colours: unknown
    // The declared size is written even when fewer bytes of `data` follow; the zero bytes added
    // below make up the difference.
    be32(uint32_t(declared));
    block.insert(block.end(), data.begin(), data.end());
    const bool zeros = declared > data.size();
    // Whole groups of three encode on their own, so the run of zero bytes is 'A's after them.
    while (zeros && block.size() % 3)
        block.push_back(0);
    const TagLib::ByteVector b64 =
        TagLib::ByteVector(reinterpret_cast<const char*>(block.data()), unsigned(block.size()))
            .toBase64();
    std::string field = "METADATA_BLOCK_PICTURE=" + std::string(b64.data(), b64.size());
    // 32 is the size of the eight 32-bit numbers in the block, so block.size() - 32 - mime.size()
    // counts the picture bytes already encoded. The rest is rounded up to groups of three, each
    // "AAAA" in base64. Example: image/jpeg with 4 data bytes makes a block of 46, padded to 48,
    // so 6 picture bytes are done; of 25165824 declared, 25165818 remain, which is 8388606 groups
    // or 33554424 characters.
    if (zeros) field.append((declared - (block.size() - 32 - mime.size()) + 2) / 3 * 4, 'A');
    return field;
}

// A picture over the limit, beside the source or inside it, is left out and said so in the item's
// result; the file still converts with its other tags, and a cover file that fits is taken instead.
struct LargePictureRow {
    const char* name;
    std::vector<uint8_t> source; // in.<extension>
    const char* extension;
    std::vector<std::pair<std::string, size_t>> beside; // picture files by name, JPEG of that size
    std::string warning;                                // after "<dir>/": empty for none
    size_t picture; // bytes of the picture the MP3 carries, 0 for none
    Frames frames;
};

// Zero bytes behind the first four bytes of a JPEG file: enough to be taken for a JPEG by its
// start, and of exactly the wanted size. `bytes` must be at least 4 to hold that start.
std::vector<uint8_t> Jpeg(size_t bytes) {
    std::vector<uint8_t> jpeg(bytes, 0);
    const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xE0};
    std::copy(std::begin(start), std::end(start), jpeg.begin());
    return jpeg;
}

// Runs ConvertPlannedItem() and not the encoder alone, because the warning is part of the item's
// result and cover files lying beside the source are looked at too.
TEST(Tags, PicturesOverTheLimitAreLeftOutWithAWarning) {
    const size_t large = kMaxPictureBytes + (1u << 20); // 17 MiB
    const std::vector<uint8_t> wav = TaggedWav({});
    // Both tag versions are tried because they store frame sizes differently: ID3v2.4 uses seven
    // bits of each byte, ID3v2.3 all eight. A picture this large gives different size bytes in the
    // two.
    const std::vector<uint8_t> id3v24 = Id3v2Bytes({{{"TIT2", "Big"}}, {}, "", Jpeg(large), 4});
    const std::vector<uint8_t> id3v23 = Id3v2Bytes({{{"TIT2", "Big"}}, {}, "", Jpeg(large), 3});
    const std::string inTag = "a picture in the file's ID3v2 tag (17.0 MiB) is larger than 16 MiB "
                              "and was left out";
    // In the second row cover.jpg is too large but folder.jpg fits, so the 500 byte picture is
    // carried and no warning is due. In the rows with a tag the title must survive the loss of the
    // picture.
    const LargePictureRow rows[] = {
        {"CoverFile",
         wav,
         "wav",
         {{"cover.jpg", large}},
         "the cover file {}cover.jpg (17.0 MiB) is larger than 16 MiB and was left out",
         0,
         {}},
        {"CoverFileThatFitsTakenInstead",
         wav,
         "wav",
         {{"cover.jpg", large}, {"folder.jpg", 500}},
         "",
         500,
         {}},
        {"Id3v24ChunkOfAWav",
         TaggedWav({{"id3 ", id3v24}}),
         "wav",
         {},
         inTag,
         0,
         {{"TIT2", "Big"}}},
        {"Id3v23ChunkOfAWav",
         TaggedWav({{"id3 ", id3v23}}),
         "wav",
         {},
         inTag,
         0,
         {{"TIT2", "Big"}}},
        {"Id3ChunkOfAnAiff",
         WithAiffChunks(SoundFileBytes(AiffShape(2, 44100, 0.05)), {{"ID3 ", id3v24}}),
         "aiff",
         {},
         inTag,
         0,
         {{"TIT2", "Big"}}},
        {"PictureCommentOfAnOgg",
         WithOggCommentPacket(
             SoundFileBytes(VorbisShape(2, 44100, 0.05)),
             OggCommentPacket(false, "", {"TITLE=Big", PictureField("image/jpeg", {}, large)})),
         "ogg",
         {},
         "a picture in the file (17.0 MiB) is larger than 16 MiB and was left out",
         0,
         {{"TIT2", "Big"}}},
    };
    for (const LargePictureRow& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        TPlannedItem item;
        item.Source = (dir / (std::string("in.") + row.extension)).string();
        item.Output = (dir / "in.mp3").string();
        item.Outcome = TItemOutcome::Convert;
        WriteFile(item.Source, row.source);
        for (const auto& [name, bytes] : row.beside)
            WriteFile(dir / name, Jpeg(bytes));
        const std::atomic<bool> cancel{false};
        const TRunItem run = ConvertPlannedItem(item, TOptionRecord{}, {}, cancel);
        // Leaving out a picture must not turn the conversion into a failure. An ASSERT ends the
        // whole test, so the rows after a failing one are not run.
        ASSERT_EQ(run.Result, TRunResult::Success) << run.Reason;
        std::string warning = row.warning;
        // "{}" stands for the temporary directory, which is not known when the table is built.
        // Warnings without it are compared as they stand.
        if (const size_t at = warning.find("{}"); at != std::string::npos)
            warning.replace(at, 2, dir.path().string() + "/");
        EXPECT_EQ(run.Warning, warning);
        const ReadBack r = Read(item.Output);
        EXPECT_EQ(r.picture.size(), row.picture);
        EXPECT_EQ(r.frames, row.frames);
        EXPECT_TRUE(DecodeMp3(item.Output).ok);
    }
}

// Bytes this process has read from files so far (the kernel's count, whatever the reader).
uint64_t BytesReadSoFar() {
    // Linux lists the counters as "name: value" pairs, so the key is read with its colon. rchar
    // grows over the life of the process and also counts reads served from the page cache, so a
    // caller takes it before and after and uses the difference.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "/proc/self/io gives no rchar";
    return 0;
}

// An Ogg comment header too large to read whole (a picture far over the limit inside it) is read
// field by field: the text and the picture that fits come through as usual, the large picture is
// left out with the usual warning, and neither it nor an overlong text field is ever read.
TEST(Tags, LargeOggCommentHeaderReadFieldByField) {
    const size_t large = kMaxPictureBytes + (8u << 20); // 24 MiB
    // The order matters: LABEL stands behind the large picture and the long LYRICS, so it is found
    // only if the reader skips exactly their length. "artist" and "ARTIST" must count as the same
    // key.
    const std::vector<std::string> fields = {
        "TITLE=Caf\xC3\xA9",
        "artist=A",
        "ARTIST=B",
        "TRACKNUMBER=3",
        "TRACKTOTAL=12",
        PictureField("image/png", FakePng(), FakePng().size()),
        PictureField("image/jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, large),
        "LYRICS=" + std::string(3u << 20, 'x'), // over the text fields' limit
        "LABEL=after the picture",
    };
    const struct {
        const char* name;
        std::vector<uint8_t> ogg;
        bool opus;
    } rows[] = {
        {"Vorbis", SoundFileBytes(VorbisShape(2, 44100, 0.05)), false},
        {"Opus", SoundFileBytes(OpusShape(1, 48000, 0.05)), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // Both files are called in.ogg, so the Opus stream has to be recognised under that
        // extension too.
        const fs::path in = dir / "in.ogg";
        const std::vector<uint8_t> packet = OggCommentPacket(row.opus, "test vendor", fields);
        // Makes sure the header really is large: base64 turns the 24 MiB picture into a little
        // over 32 MiB of text, already more than twice the 16 MiB limit.
        ASSERT_GT(packet.size(), 2 * kMaxPictureBytes);
        WriteFile(in, WithOggCommentPacket(row.ogg, packet));

        // The two readings enclose the tag reading and nothing else; writing the file comes
        // earlier and does not count as reading.
        const uint64_t before = BytesReadSoFar();
        const TAudioTagSources s = ReadAudioTagSources(in.string());
        const uint64_t read = BytesReadSoFar() - before;
        EXPECT_LT(read, uint64_t(1) << 20) << "the large fields must be passed over unread";

        ASSERT_TRUE(s.HasComments);
        const TTagData& t = s.Comments;
        EXPECT_EQ(t.Get(TTagField::Title), "Caf\xC3\xA9");
        EXPECT_EQ(t.Get(TTagField::Artist), "A / B");
        EXPECT_EQ(t.Get(TTagField::Track), "3/12");
        // UserText() gives null for a key that is not there, so this must hold before the value is
        // dereferenced.
        ASSERT_NE(t.UserText("LABEL"), nullptr);
        EXPECT_EQ(*t.UserText("LABEL"), "after the picture");
        EXPECT_EQ(t.UserText("LYRICS"), nullptr);
        ASSERT_EQ(t.Pictures.size(), 1u);
        EXPECT_EQ(t.Pictures[0].Data, FakePng());
        EXPECT_EQ(t.Pictures[0].MimeType, "image/png");
        // Compared as a whole list: the large picture is reported once, and the overlong LYRICS
        // field is dropped without a warning of its own.
        EXPECT_EQ(t.Warnings, std::vector<std::string>{"a picture in the file (24.0 MiB) is larger "
                                                       "than 16 MiB and was left out"});
    }
}

TEST(Tags, DamagedChunksGiveWhatCanBeRead) {
    // Keyed by the row names of BadInputs(); rows of that table not named here are passed over.
    const std::map<std::string, Frames> expected = {
        {"InfoClaimsMoreThanFile", {{"TIT2", "Title"}, {"TPE1", "Cut Artist"}}},
        {"InfoStringsUnterminated", {{"TIT2", "abc"}, {"TPE1", "Artist"}}},
        {"Id3ChunkGarbage", {{"TIT2", "Kept"}}},
        {"BextTooShort", {{"COMM", "Short description"}}},
    };
    // Counts the rows that matched. Without it a renamed row would be skipped silently and the
    // test would pass with less checked.
    size_t seen = 0;
    for (const BadInput& row : BadInputs()) {
        const auto it = expected.find(row.name);
        if (it == expected.end()) continue;
        ++seen;
        SCOPED_TRACE(row.name);
        TempDir dir;
        const ReadBack r = Read(Encode(dir, row.bytes, {}));
        EXPECT_EQ(r.frames, it->second);
    }
    EXPECT_EQ(seen, expected.size()) << "a row of the table was renamed or removed";
}

TEST(TagText, Utf8KeptAndWindows1252Converted) {
    // Text that is not valid UTF-8 is converted byte by byte from Windows-1252. 80 81 gives the
    // euro sign and U+FFFD, because 81 has no character there. The "cut" row needs the explicit
    // length 8: built from the literal alone, the string would already stop at the zero byte and
    // the function would not get to see it. Trailing blanks are dropped.
    const struct {
        std::string in, out;
    } rows[] = {
        {"plain", "plain"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
        {"\x80\x81", "\xE2\x82\xAC\xEF\xBF\xBD"},
        {"\xC0\x80", "\xC3\x80\xE2\x82\xAC"},             // overlong form is no UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"}, // nor is a surrogate
        {std::string("cut\0here", 8), "cut"},
        {"blanks   ", "blanks"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(TagTextFromBytes(reinterpret_cast<const uint8_t*>(r.in.data()), r.in.size()),
                  r.out)
            << r.in;
    }
}

} // namespace
