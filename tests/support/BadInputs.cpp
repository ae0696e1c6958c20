/*
 * Builds in memory a table of damaged, odd and borderline audio inputs, each row paired with the
 * type text, coder error and warning expected for it. The small helpers make chunks and headers by
 * hand, and RiffWave wraps them in a container whose own size is right, so that a row is usually
 * wrong in one chosen place. BadInputs first derives a few broken copies from sound WAV, FLAC, OGG
 * and AIFF bytes, then lists the rows. Nothing is written to disk here: a row's place tells its
 * user how the bytes have to be laid out as a file. Each call builds the whole table anew, and the
 * rows own their bytes.
 */
#include "support/BadInputs.h"

#include "support/MpegFiles.h"
#include "support/SoundFiles.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tsln::test {

namespace {

// A twentieth of a second of a stereo tone: a few MP3 frames, and small enough to seed a fuzzer.
std::vector<uint8_t> Tone() {
    // At 44100 Hz this is 2205 sample frames of four bytes, 8820 bytes in all. The seconds quoted
    // in the cut-short warnings further down follow from that length, so changing the duration
    // changes those texts too.
    return ToneS16(440, 44100, 2, 0.05);
}

std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return FmtBody(tag, channels, rate, bits);
}

// Describes the samples Tone makes, so a row using both has a true format and any oddity lies in
// its other chunks.
std::vector<uint8_t> Pcm16() {
    return Fmt(1, 2, 44100, 16);
}

// The first n bytes, used to cut a file short. n must not exceed the size of bytes, as the end
// iterator would then lie outside the vector.
std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, size_t n) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The canonical file with the data chunk's size field replaced.
std::vector<uint8_t> DataSized(uint32_t declared, const std::vector<uint8_t>& samples) {
    // The data chunk is spelled out as name, size and samples because chunk() is given only a body
    // and has no place for a false size. RiffWave still counts the bytes really present, so the
    // data size is the one field that can disagree.
    return RiffWave(
        Bytes().chunk("fmt ", Fmt(1, 2, 44100, 16)).text("data").le32(declared).raw(samples));
}

// Mono float samples in which every seventh one is special: sample 0 is NaN, 7 is plus infinity,
// 14 is minus infinity, 21 is 3.0e38 (finite, but close to the float limit), and 28 is NaN again.
// The samples between follow a sine of about 440 Hz at half scale, so there is still a sound to
// find after conversion.
std::vector<uint8_t> FloatWithNanAndInfinities() {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3.0e38f};
    Bytes b;
    for (int i = 0; i < 2205; ++i) {
        const float v =
            i % 7 == 0 ? specials[(i / 7) % 4] : 0.5f * static_cast<float>(std::sin(i * 0.0627));
        uint32_t bits;
        // Copying the bytes keeps the exact bit pattern, NaN included, without reading a float
        // through an integer pointer, which the language does not allow.
        std::memcpy(&bits, &v, 4);
        b.le32(bits);
    }
    return CanonicalWav(1, 44100, 32, b.data(), 3);
}

// An ID3v2 header whose size bytes are a plain 32-bit number, high bits set, as some writers do.
std::vector<uint8_t> Id3v2NotSynchsafe() {
    // A synchsafe size uses seven bits of each byte and keeps the top bit clear. The last byte
    // here is 0x80, which breaks that: the plain number is 1152, while reading seven bits a byte
    // gives 512.
    return Bytes().text("ID3").u8(3).u8(0).u8(0).be32(0x00000480).data();
}

} // namespace

// Takes chunks already joined, with their headers and pad bytes. The RIFF size counts the four
// letters of WAVE and the chunks but not the first eight bytes: 8852 bytes of chunks give 8856.
std::vector<uint8_t> RiffWave(const std::vector<uint8_t>& chunks) {
    return Bytes()
        .text("RIFF")
        .le32(static_cast<uint32_t>(chunks.size() + 4))
        .text("WAVE")
        .raw(chunks)
        .data();
}

// The 22 is the length of what follows it: two bytes of valid bits, four of speaker mask, two of
// sub-format tag and fourteen that complete the sub-format identifier. The mask names the centre
// speaker for mono and left and right otherwise, so it fits one or two channels.
std::vector<uint8_t> ExtensibleFmtBody(uint16_t subTag, uint16_t channels, uint32_t rate,
                                       uint16_t bits) {
    return Bytes()
        .raw(FmtBody(0xFFFE, channels, rate, bits))
        .le16(22)
        .le16(bits)
        .le32(channels == 1 ? 4 : 3)
        .le16(subTag)
        .raw({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
        .data();
}

// GoogleTest finds this through the namespace of BadInput, so the two must stay in the same one.
void PrintTo(const BadInput& row, std::ostream* os) {
    *os << row.name;
}

std::string OddFileName() {
    // The bytes after "line" are UTF-8 for two two-byte letters and one three-byte one. A hex
    // escape takes in every hex digit after it, so the blank following the last one matters if
    // this is edited.
    return "a b 'single' \"double\"\nline \xC3\xBC\xC3\xA9\xE6\x97\xA5 x.wav";
}

std::vector<BadInput> BadInputs() {
    const auto tone = Tone();
    const auto wav = CanonicalWav(2, 44100, 16, tone);
    const auto frames = MpegFrames(MpegFrame{}, 40);
    const std::string bad = "Unsupported WAV format: ";
    // Keeps the tone as the data whatever the format says, so the fmt chunk alone decides the
    // answer.
    const auto withFmt = [&](const std::vector<uint8_t>& fmt) {
        return RiffWave(Bytes().chunk("fmt ", fmt).chunk("data", tone));
    };
    auto rifx = wav;
    std::memcpy(rifx.data(), "RIFX", 4);
    // Offsets of the RIFF, fmt and data sizes in the 44-byte header. Swapping the outer and the
    // inner pair turns 10 00 00 00 into 00 00 00 10; the format fields and samples stay
    // little-endian.
    for (size_t at : {4, 16, 40}) // the sizes big-endian
        std::swap(rifx[at], rifx[at + 3]), std::swap(rifx[at + 1], rifx[at + 2]);
    auto partial = wav;
    // No size field is adjusted for the added byte.
    partial.push_back(0x11); // one byte of a four-byte frame
    // The types decoded through libsndfile, damaged as copies and disks damage them.
    const auto flac = SoundFileBytes(FlacShape(2, 44100, 0.5));
    auto brokenPage = SoundFileBytes(VorbisShape(2, 44100, 1.0));
    // Blanks 200 bytes from the middle on and leaves the length as it was, so the damage is inside
    // the stream and not at its end. The file must be at least 400 bytes long for the range to
    // fit.
    std::fill(brokenPage.begin() + long(brokenPage.size() / 2),
              brokenPage.begin() + long(brokenPage.size() / 2) + 200, 0);
    const auto aiff = SoundFileBytes(AiffShape(2, 44100, 0.2));
    // The sound chunk claims twice the bytes it holds: with its samples all there (a size the
    // writer got wrong), and cut to two thirds (a copy that stopped early).
    auto soundSizeWrong = aiff;
    // Starts after the 12-byte FORM header and looks at every offset instead of walking the
    // chunks; the bound leaves room for a chunk's name and size.
    for (size_t i = 12; i + 8 < soundSizeWrong.size(); ++i)
        if (std::memcmp(&soundSizeWrong[i], "SSND", 4) == 0) {
            // Twice the bytes from the end of the chunk header to the end of the file: 1000 bytes
            // there would be declared as 2000.
            const auto size = static_cast<uint32_t>(2 * (soundSizeWrong.size() - i - 8));
            // AIFF sizes are big-endian, so the highest byte goes first: 2000 is stored as 00 00
            // 07 D0.
            for (int k = 0; k < 4; ++k)
                soundSizeWrong[i + 4 + size_t(k)] = static_cast<uint8_t>(size >> (24 - 8 * k));
            // Stops at the first match, as the same four letters could also turn up among the
            // samples.
            break;
        }
    const std::string damaged = "Read Error: %s: the ";
    // The bracket opened here is closed by the text each row appends.
    const std::string cut = " stream is damaged or cut short (";
    // Fields are given by position, so a row with a warning must also spell out sound and place;
    // left out, they mean no sound check, plain content and no warning. The seconds in the
    // warnings are the declared size over 176400 bytes a second: 0x7FFFF000 gives 12173.92, and
    // three times 8820 gives 0.15. The type text and the coder error are separate answers: the WAV
    // cut to 30 bytes is "Error" and the one cut to 42 is "WAV", yet both get the same coder
    // message.
    return {
        {"Empty", {}, "Error", ""},
        {"Under12Bytes", Bytes().text("RIFF").le16(2).text("WA"), "Error", ""},
        {"Under40Bytes", Head(wav, 30), "Error", bad + "no data chunk"},
        {"Under44Bytes", Head(wav, 42), "WAV", bad + "no data chunk"},
        {"RiffWithoutWave", Concat(Bytes().text("RIFF").le32(4000).text("AVI ").data(), tone), "",
         ""},
        {"Rifx", rifx, "", bad + "big-endian (RIFX) files"},
        {"FmtUnder16Bytes", withFmt(Bytes().le16(1).le16(2).le32(44100).le32(176400)), "WAV",
         bad + "fmt chunk too short"},
        {"FmtMissing", RiffWave(Bytes().chunk("data", tone)), "", bad + "no fmt chunk"},
        {"ZeroChannels", withFmt(Fmt(1, 0, 44100, 16)), "", bad + "0 channels"},
        {"SixChannels", withFmt(Fmt(1, 6, 44100, 16)), "", bad + "6 channels"},
        {"RateZero", withFmt(Fmt(1, 2, 0, 16)), "WAV", bad + "sample rate 0"},
        {"ZeroBits", withFmt(Fmt(1, 2, 44100, 0)), "WAV", bad + "0 bits per sample"},
        {"MuLaw", withFmt(Fmt(7, 1, 8000, 8)), "WAV", bad + "\xC2\xB5-law compression"},
        {"Adpcm", withFmt(Fmt(2, 2, 44100, 4)), "WAV", bad + "ADPCM compression"},
        {"ExtensiblePcm", withFmt(ExtensibleFmtBody(1, 2, 44100, 16)), "WAV", "", true},
        {"ExtensibleFloat",
         RiffWave(Bytes()
                      .chunk("fmt ", ExtensibleFmtBody(3, 1, 44100, 32))
                      .chunk("data", Head(FloatWithNanAndInfinities(), 44 + 4000))),
         "WAV", "", true},
        {"JunkAndListBeforeFmt",
         RiffWave(Bytes()
                      .chunk("JUNK", std::vector<uint8_t>(28))
                      .chunk("LIST", Bytes().text("INFO").chunk("ISFT", Bytes().text("x")).data())
                      .chunk("fmt ", Pcm16())
                      .chunk("data", tone)),
         "WAV", "", true},
        {"OddChunkWithPad",
         RiffWave(
             Bytes().chunk("fmt ", Pcm16()).chunk("note", Bytes().text("abc")).chunk("data", tone)),
         "WAV", "", true},
        {"OddChunkWithoutPad",
         RiffWave(Bytes()
                      .chunk("fmt ", Pcm16())
                      .chunk("note", Bytes().text("abc"), false)
                      .chunk("data", tone)),
         "WAV", "", true},
        {"ChunkSizePastEnd",
         RiffWave(Bytes().chunk("fmt ", Pcm16()).text("JUNK").le32(0x7FFFFFF0).chunk("data", tone)),
         "WAV", bad + "no data chunk"},
        {"DataSize0", DataSized(0, tone), "WAV", "", true},
        {"DataSizeFFFFFFFF", DataSized(0xFFFFFFFF, tone), "WAV", "", true},
        // Cut short: converted as far as it goes, with the seconds against the header's.
        {"DataSize7FFFF000", DataSized(0x7FFFF000, tone), "WAV", "", true, BadPlace::Content,
         "the file is cut short: 0.05 s of the 12173.92 s its header promises were converted"},
        {"DataShorterThanDeclared", DataSized(uint32_t(tone.size() * 3), tone), "WAV", "", true,
         BadPlace::Content,
         "the file is cut short: 0.05 s of the 0.15 s its header promises were converted"},
        // Resampled to an MP3 rate, 1 Hz would make hours of output of a few kilobytes.
        {"SampleRate1Hz", withFmt(Fmt(1, 2, 1, 16)), "WAV",
         bad + "sample rate 1 Hz (from 2000 to 768000 Hz can be converted)"},
        {"SampleRate1MHz", withFmt(Fmt(1, 2, 1000000, 16)), "WAV",
         bad + "sample rate 1000000 Hz (from 2000 to 768000 Hz can be converted)"},
        {"PartialLastSampleFrame", partial, "WAV", "", true},
        {"FloatNanAndInfinities", FloatWithNanAndInfinities(), "WAV", "", true},
        {"Id3v2SizeBeyondFile", Concat(Id3v2Header(1000000), frames), "MP3", ""},
        {"Id3v2SizeNotSynchsafe", Concat(Id3v2NotSynchsafe(), frames), "MP3", ""},
        {"JunkBeforeFirstFrame", Concat(std::vector<uint8_t>(700, 0x55), frames), "MP3", ""},
        // Damaged tag chunks: the audio converts as before; the tag tests check what is carried.
        {"InfoClaimsMoreThanFile",
         RiffWave(Bytes()
                      .chunk("fmt ", Pcm16())
                      .chunk("data", tone)
                      .text("LIST")
                      .le32(4000)
                      .text("INFO")
                      .chunk("INAM", Bytes().text("Title").u8(0))
                      .text("IART")
                      .le32(50)
                      .text("Cut Artist")),
         "WAV", "", true},
        {"InfoStringsUnterminated",
         RiffWave(Bytes()
                      .chunk("fmt ", Pcm16())
                      .chunk("LIST", Bytes()
                                         .text("INFO")
                                         .chunk("INAM", Bytes().text("abc"))
                                         .chunk("IART", Bytes().text("Artist"))
                                         .data())
                      .chunk("data", tone)),
         "WAV", "", true},
        {"Id3ChunkGarbage",
         RiffWave(Bytes()
                      .chunk("fmt ", Pcm16())
                      .chunk("LIST",
                             Bytes().text("INFO").chunk("INAM", Bytes().text("Kept").u8(0)).data())
                      .chunk("id3 ",
                             Bytes().text("ID3").u8(4).u8(0).u8(0).be32(0x7F7F7F7F).fill(200, 0xA5))
                      .chunk("data", tone)),
         "WAV", "", true},
        {"BextTooShort",
         RiffWave(Bytes()
                      .chunk("fmt ", Pcm16())
                      .chunk("bext", Bytes().text("Short description").fill(23).data())
                      .chunk("data", tone)),
         "WAV", "", true},
        {"Directory",
         {},
         "Error",
         "Cannot open file %s: Is a directory",
         false,
         BadPlace::Directory},
        {"NoReadPermission", wav, "Error", "Cannot open file %s: Permission denied", false,
         BadPlace::Unreadable},
        {"OddPathName", wav, "WAV", "", true, BadPlace::OddName},
        {"FlacCutShort", Head(flac, flac.size() / 2), "FLAC",
         damaged + "FLAC" + cut + "flac decoder lost sync)"},
        {"OggBrokenPage", brokenPage, "OGG",
         damaged + "OGG" + cut + "Supported file format but file is malformed)"},
        {"AiffSoundChunkTooLarge", soundSizeWrong, "AIFF", "", true},
        {"AiffSoundChunkPastEnd", Head(soundSizeWrong, soundSizeWrong.size() * 2 / 3), "AIFF",
         damaged + "AIFF" + cut + "it ends before its stated length)"},
    };
}

} // namespace tsln::test
