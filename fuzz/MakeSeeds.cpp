// Writes the seed corpus of one fuzz target: fuzz_seeds <kind> <folder>.
#include "support/BadInputs.h"
#include "support/MpegFiles.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace tsln::test;

namespace {

using Seeds = std::map<std::string, std::vector<uint8_t>>;

// Each key becomes the file name of its seed in main, so it must be unique within a map and hold
// no slash. A braced list that repeats a key keeps the first entry and drops the later one without
// a word.
Seeds WavSeeds() {
    // 64 bytes make 16 sample frames of 16-bit stereo (64 / 4), the count the "fact" seed states.
    // A change of this size needs that number changed with it.
    const auto samples = std::vector<uint8_t>(64, 0x10);
    auto fmt18 = FmtBody(1, 2, 44100, 16);
    // In an 18-byte format body the last two bytes give the length of an extension, so the zeros
    // say that none follows.
    fmt18.resize(18, 0);
    // The RIFF size counts the "WAVE" word but not the 8 bytes of the id and the size itself,
    // hence the 4. For "fmt18" the chunks take 26 + 72 = 98 bytes, so it states 102 in a file of
    // 110.
    auto riff = [](const Bytes& chunks) {
        return Bytes()
            .text("RIFF")
            .le32(uint32_t(chunks.size() + 4))
            .text("WAVE")
            .raw(chunks)
            .data();
    };
    // The "junk" and "list-bext" seeds put other chunks before "fmt ", so a reader has to walk the
    // chunks rather than use fixed offsets. The LIST body has an odd length of 3, where RIFF
    // aligns the next chunk to an even offset.
    return {
        {"canonical", CanonicalWav(2, 44100, 16, samples)},
        {"mono", CanonicalWav(1, 8000, 8, samples)},
        {"adpcm", CanonicalWav(2, 22050, 4, samples, 2)},
        {"fmt18", riff(Bytes().chunk("fmt ", fmt18).chunk("data", samples))},
        {"fact", riff(Bytes()
                          .chunk("fmt ", FmtBody(1, 2, 44100, 16))
                          .chunk("fact", Bytes().le32(16))
                          .chunk("data", samples))},
        {"junk", riff(Bytes()
                          .chunk("JUNK", std::vector<uint8_t>(28))
                          .chunk("fmt ", FmtBody(1, 2, 44100, 16))
                          .chunk("data", samples))},
        {"list-bext", riff(Bytes()
                               .chunk("LIST", {1, 2, 3})
                               .chunk("bext", std::vector<uint8_t>(20))
                               .chunk("fmt ", FmtBody(1, 1, 48000, 24))
                               .chunk("data", samples))},
    };
}

Seeds MpegSeeds() {
    // The fields hold the codes of the MPEG header, not plain numbers: layer 3 means Layer I, 2
    // means Layer II, and version 0 means MPEG 2.5. The length must agree with the other fields,
    // or the next frame is not where a reader looks for it. For l2 it is 144 * 192000 / 44100 =
    // 626, rounded down; for m25 it is 72 * 8000 / 8000 = 72.
    const MpegFrame l3{};
    const MpegFrame l1{.layer = 3, .bitrateIndex = 12, .length = 416};
    const MpegFrame l2{.layer = 2, .bitrateIndex = 10, .length = 626};
    const MpegFrame m2{.version = 2, .bitrateIndex = 8, .mode = 3, .length = 208};
    const MpegFrame m25{.version = 0, .bitrateIndex = 1, .rateIndex = 2, .length = 72};
    auto lame = MpegFrames(l3, 10);
    const std::string sig = "LAME3.100";
    // Overwrites 9 bytes inside the last frame and leaves 11 after them, so the size and the frame
    // headers stay as they were.
    std::copy(sig.begin(), sig.end(), lame.end() - 20);
    // The Xing and VBRI byte counts are frames times frame length: 1000 * 417 = 417000, 500 * 417
    // = 208500, 100 * 208 = 20800. Just two frames follow each, so the stated totals reach far
    // past the end of the file. In "late-frame" the first frame starts at 2000, beyond the 1729
    // that MpegAudioFuzzer accepts as a found position.
    return {
        {"cbr", MpegFrames(l3, 10)},
        {"tags", Concat(Id3v2Tag(256), MpegFrames(l3, 10), Id3v1Tag())},
        {"footer", Concat(Id3v2Tag(64, true), MpegFrames(l3, 10))},
        {"xing", Concat(XingFrame(l3, 1000, 417000, 50, "LAME3.99"), MpegFrames(l3, 2))},
        {"vbri", Concat(VbriFrame(l3, 500, 208500, 75), MpegFrames(l3, 2))},
        {"xing-mpeg2", Concat(XingFrame(m2, 100, 20800), MpegFrames(m2, 2))},
        {"layer1", MpegFrames(l1, 10)},
        {"layer2", MpegFrames(l2, 8)},
        {"mpeg25", MpegFrames(m25, 60)},
        {"lame-text", lame},
        {"late-frame", Concat(std::vector<uint8_t>(2000, 0x11), MpegFrames(l3, 10))},
    };
}

// The frame walker's seeds with tags of every kind and size before and after the frames.
Seeds Mp3VerifySeeds() {
    const MpegFrame l3{};
    const auto frames = MpegFrames(l3, 4);
    // The byte count takes in the information frame itself while the frame count does not: 4
    // frames, but 5 * 417 = 2085 bytes.
    const auto xing = XingFrame(l3, 4, 5 * 417, 50, "LAME3.100");
    Seeds seeds = MpegSeeds();
    seeds["info-frame"] = Concat(xing, frames);
    // Ten bytes of ID3v2 header and nothing else. Its size has 7 bits per byte, so four 0x7F state
    // 268435455 bytes, the largest size the field can hold.
    seeds["bomb"] = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    // The header states 5000 bytes, but just the 4 * 417 = 1668 bytes of the frames come after it.
    seeds["tag-past-end"] = Concat(Id3v2Header(5000), frames);
    seeds["two-tags"] = Concat(Id3v2Tag(40, true), Id3v2Tag(30), xing, frames);
    seeds["ape"] = Concat(xing, frames, ApeTag());
    seeds["ape-footer-v1"] = Concat(frames, ApeTag(false), Id3v1Tag());
    seeds["ape-too-big"] = Concat(frames, ApeTag(true, 0x7FFFFFFF));
    // The last frame loses 100 of its 417 bytes while the information frame still states 4 frames
    // and 2085 bytes; 1985 are there.
    seeds["cut"] = Concat(xing, std::vector<uint8_t>(frames.begin(), frames.end() - 100));
    return seeds;
}

Seeds Id3Seeds() {
    // "v2-beyond" is a header alone whose stated size has no bytes behind it. An ID3v1 tag is
    // found by its place in the last 128 bytes, so it has to come last in "v1".
    return {
        {"v2", Concat(Id3v2Tag(300), std::vector<uint8_t>(100))},
        {"v2-footer", Concat(Id3v2Tag(300, true), std::vector<uint8_t>(10))},
        {"v2-beyond", Id3v2Header(100000)},
        {"v1", Concat(std::vector<uint8_t>(20), Id3v1Tag())},
    };
}

// Takes the characters without a closing NUL. A literal passed here ends at its first NUL, so text
// with one inside would be cut short.
std::vector<uint8_t> Text(std::string_view text) {
    return {text.begin(), text.end()};
}

// Short files of the formats decoded through libsndfile, as libsndfile writes them.
Seeds AudioSeeds() {
    // Encoded once and used twice, so "flac-id3v2" differs from "flac" by the tag in front alone.
    const auto flac = SoundFileBytes(FlacShape(2, 44100, 0.05));
    // Opus takes only 8, 12, 16, 24 or 48 kHz, so its shapes cannot share the 22050 Hz of the
    // Vorbis ones. Comment field names ignore case, which makes "artist" and "ARTIST" one field
    // with two values. R128 gains count in 1/256 dB, so -512 is -2 dB.
    return {
        {"flac", flac},
        {"flac-id3v2", Concat(Id3v2Tag(64), flac)},
        {"flac-mono", SoundFileBytes(FlacShape(1, 8000, 0.05))},
        {"aiff", SoundFileBytes(AiffShape(2, 44100, 0.02))},
        {"aifc-float", SoundFileBytes(AifcFloatShape(1, 22050, 0.02))},
        {"vorbis", SoundFileBytes(VorbisShape(1, 22050, 0.05))},
        {"opus", SoundFileBytes(OpusShape(1, 16000, 0.05))},
        // Comment headers with a picture field; the fuzzer reads them field by field too.
        {"vorbis-comments",
         WithOggCommentPacket(SoundFileBytes(VorbisShape(1, 22050, 0.05)),
                              OggCommentPacket(false, "v",
                                               {"TITLE=T", "artist=A", "ARTIST=B",
                                                "METADATA_BLOCK_PICTURE=" + std::string(400, 'A'),
                                                "TRACKNUMBER=1"}))},
        {"opus-comments",
         WithOggCommentPacket(
             SoundFileBytes(OpusShape(1, 16000, 0.05)),
             OggCommentPacket(true, "o",
                              {"COVERART=" + std::string(300, 'A'), "R128_TRACK_GAIN=-512"}))},
        {"aiff-tags",
         WithAiffChunks(
             SoundFileBytes(AiffShape(1, 8000, 0.02)),
             {{"NAME", Text("Name")},
              {"ANNO", Text("Note")},
              {"ID3 ", Id3v2Bytes({{{"TIT2", "Title"}}, {{"Mood", "calm"}}, "c", {}, 4})}})},
    };
}

// Settings files as the program writes them and as hands may have edited them.
Seeds IniSeeds() {
    // Key spellings are part of the data and must stay as they are. "numbers" has the lowest
    // 32-bit integer and, with 2147483648, one more than the highest. "edited" opens the Option
    // section twice with a different Mode, and "no-newline-at-end" mixes bare CR and LF line ends.
    return {
        {"written", Text("[WINDOW]\nmax=0\ntop=100\nleft=120\nwidth=638\nheight=468\nflat=1\n"
                         "ToolsBar=1\nlanguage=German\n\n[Option]\nDefaultDirectory=/home/u/out\n"
                         "CurentBitrate=128\nMaxBitrate=16\nDisableVBR=0\nVBRQuality=4\n"
                         "Mode=STEREO\nQuality=NORMAL_QUALITY\nSampleRate=44100\nOriginal=0\n"
                         "CRC=1\nFPrivate=0\nCopyright=0\nDisableVRETag=0\n")},
        {"edited", Text("; by hand\r\n[ option ]\r\n  curentbitrate = 0x80 \r\nMode=mono\r\n"
                        "VBRQuality=$9\r\nCRC=abc\r\n[Normal]\r\nDirectory=\r\n[window]\r\n"
                        "Language=\"English\"\r\n=empty name\r\n[Option]\r\nMode=twice\r\n")},
        {"numbers", Text("[Option]\nCurentBitrate=-2147483648\nMaxBitrate=2147483648\n"
                         "VBRQuality=x7fffffff\nSampleRate=+44100\nCRC=  1\nFPrivate=0X\n")},
        {"long-value", Concat(Text("[Option]\nDefaultDirectory="), std::vector<uint8_t>(3000, 'd'),
                              Text("\nCRC=0\n"))},
        {"no-newline-at-end", Text("[WINDOW]\rflat=0\r[Option]\nCRC=0")},
    };
}

// Language files: the first line is the language's name, the rest the file.
Seeds LanguageSeeds() {
    return {
        {"plain", Text("Deutsch\n[FONT]\nCharset=0\nSize=9\n[string]\na10000=&Datei\n"
                       "b10001=\" ist schon in der Liste.\"\n")},
        {"cyrillic", Text("\xd0\xa0\xd1\x83\xd1\x81\n[FONT]\nCharset=204\n[string]\n"
                          "a10000=&\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb\n")},
        {"traversal", Text("../../etc/passwd\n[string]\na10000=x\n")},
        {"quotes", Text("English\n[string]\nb10000='\nb10001=\"\"\na80000=\"a\"b\"\n")},
    };
}

// WAV files as the encoder reads them, and the damaged ones the tests feed it.
Seeds CoderSeeds() {
    Seeds seeds = WavSeeds();
    // 0.03 s at 44100 Hz is 1323 samples per channel, a little over one MP3 frame of 1152, so an
    // encode stays short.
    seeds["tone"] = CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.03));
    // Rows above 16384 bytes are left out to keep the inputs small. The prefix keeps a row from
    // replacing a WAV seed of the same name; of two rows with one name the later wins.
    for (const BadInput& row : BadInputs())
        if (row.place == BadPlace::Content && row.bytes.size() <= 16384)
            seeds[std::string("bad-") + row.name] = row.bytes;
    return seeds;
}

// WAV files with tag chunks, and the damaged ones of the tests' table.
Seeds TagSeeds() {
    Seeds seeds;
    // The byte FC is not valid UTF-8 here. A hex escape swallows every hex digit after it, so this
    // works because "l" is not one; before a letter from a to f the literal would have to be
    // split.
    seeds["info"] = TaggedWav(
        {{"LIST", InfoListBody({{"INAM", "Title"}, {"IART", "M\xFCller"}, {"ISFT", "x"}})}}, 0.001);
    seeds["bext"] =
        TaggedWav({{"bext", BextBody("Take", "Recorder", "2022-11-30", "14:05:09")}}, 0.001);
    seeds["id3"] = TaggedWav(
        {{"id3 ",
          Id3v2Bytes({{{"TIT2", "T"}, {"TDRC", "2021"}}, {{"Mood", "calm"}}, "c", {1, 2, 3}, 3})}},
        0.001);
    // The same choice of rows as in CoderSeeds; a change to the limit or the prefix belongs in
    // both.
    for (const BadInput& row : BadInputs())
        if (row.place == BadPlace::Content && row.bytes.size() <= 16384)
            seeds[std::string("bad-") + row.name] = row.bytes;
    return seeds;
}

// CUE sheets as rippers write them: album and track texts, pregaps, data tracks, several images,
// a Windows-1252 one and one with a byte-order mark.
Seeds CueSeeds() {
    const auto bytes = [](std::string_view text) {
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    Seeds seeds;
    // CUE times are minutes, seconds and frames of 1/75 s. Track 2 has its pregap from 03:10:70
    // (frame 14320) to 03:12:00 (frame 14400), 80 frames; track 1 starts 32 frames into the image.
    seeds["album"] = bytes("REM GENRE Rock\nREM DATE 1999\nREM DISCNUMBER 1\nREM COMMENT \"x\"\n"
                           "CATALOG 0123456789012\nPERFORMER \"Band\"\nTITLE \"Album\"\n"
                           "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                           "    INDEX 00 00:00:00\n    INDEX 01 00:00:32\n  TRACK 02 AUDIO\n"
                           "    TITLE \"Two\"\n    PERFORMER \"Guest\"\n    ISRC GBAYE0000001\n"
                           "    INDEX 00 03:10:70\n    INDEX 01 03:12:00\n");
    seeds["data-track"] = bytes("FILE \"a.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
                                " TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 10:00:00\n");
    // Index times start again from zero with each FILE line.
    seeds["two-files"] = bytes("FILE \"1.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                               "FILE \"2.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n"
                               "  INDEX 01 00:01:00\n  POSTGAP 00:01:00\n");
    // The byte-order mark announces UTF-8, yet E9 and 80 are Windows-1252 bytes that are not valid
    // UTF-8 there, so the two signs of the encoding disagree.
    seeds["cp1252-bom"] = bytes("\xEF\xBB\xBFTITLE \"Caf\xE9 \x80\"\nFILE image.wav WAVE\n"
                                "TRACK 01 AUDIO\nFLAGS DCP PRE\nINDEX 01 00:00:00\n");
    return seeds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(
            stderr,
            "usage: fuzz_seeds wav|mpeg|mp3verify|id3|audio|ini|lang|coder|tags|cue FOLDER\n");
        return 2;
    }
    const std::string kind = argv[1];
    Seeds seeds;
    // A new kind needs a branch here and its word in the usage text above.
    if (kind == "wav")
        seeds = WavSeeds();
    else if (kind == "mpeg")
        seeds = MpegSeeds();
    else if (kind == "mp3verify")
        seeds = Mp3VerifySeeds();
    else if (kind == "id3")
        seeds = Id3Seeds();
    else if (kind == "audio")
        seeds = AudioSeeds();
    else if (kind == "ini")
        seeds = IniSeeds();
    else if (kind == "lang")
        seeds = LanguageSeeds();
    else if (kind == "coder")
        seeds = CoderSeeds();
    else if (kind == "tags")
        seeds = TagSeeds();
    else if (kind == "cue")
        seeds = CueSeeds();
    else {
        std::fprintf(stderr, "fuzz_seeds: unknown seed kind %s\n", kind.c_str());
        // Leaves before anything is written, with the same code as a wrong argument count.
        return 2;
    }
    // Nothing is deleted first, so a seed renamed or dropped in the code stays in a folder that is
    // used again.
    for (const auto& [name, bytes] : seeds)
        WriteFile(std::filesystem::path(argv[2]) / name, bytes);
    return 0;
}
