/*
 * Recognises FLAC, AIFF, Ogg Vorbis and Ogg Opus by their headers and takes rate, channels and
 * length from them without decoding. Load tries ReadFlac, ReadAiff and ReadOgg in that order on
 * one open file, and the first that accepts sets Format and ends the search. A reader's false
 * means the content is not its own, so a true from Load says only that the file could be opened,
 * and callers must look at Format. The Ogg headers read here hold no total length, so ReadOgg gets
 * it from LastGranule at the file's end.
 */
#include "core/identify/AudioHeader.h"

#include "core/identify/Id3v2Tag.h"
#include "core/io/AiffChunks.h"
#include "core/io/ByteOrder.h"
#include "core/io/ReadOnlyFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// AIFF states its rate as an 80-bit IEEE extended number; only whole positive rates that fit in
// 32 bits are of use, anything else reads as 0.
uint32_t Extended80ToRate(const uint8_t* e) {
    // The top bit is the sign; a negative rate is refused.
    if (e[0] & 0x80) return 0;
    const int exponent = (e[0] & 0x7F) << 8 | e[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | e[i];
    if (exponent == 0 || mantissa == 0 || exponent == 0x7FFF) return 0;
    // The exponent is biased by 16383 and the mantissa has 63 fraction bits. 44100 is stored as
    // exponent 0x400E (16398) with mantissa 0xAC44 shifted left by 48; 16398 - 16383 - 63 = -48
    // shifts it back to 44100.
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    if (!(value >= 1.0 && value < 4294967295.5)) return 0;
    return static_cast<uint32_t>(std::lround(value));
}

bool ReadFlac(const TReadOnlyFile& in, TAudioHeader& h) {
    uint8_t head[10] = {};
    if (in.ReadAt(0, head, sizeof head) != sizeof head) return false;
    const int64_t start = Id3v2TagSize(head);
    // "fLaC", then the STREAMINFO block, which must come first and is 34 bytes long.
    uint8_t b[8 + 34];
    if (in.ReadAt(start, b, sizeof b) != sizeof b) return false;
    if (std::memcmp(b, "fLaC", 4) != 0) return false;
    // The top bit of b[4] only marks the last metadata block, so it is masked off; the type left
    // must be 0, STREAMINFO.
    if ((b[4] & 0x7F) != 0 || (uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7]) < 34)
        return false;
    const uint8_t* s = b + 8;
    // From s[10] on, the fields ignore byte borders: rate (20 bits), channels less one (3), bits
    // less one (5), total frames (36). The bytes 0A C4 42 F0 give rate 0x0AC44 = 44100, channels 1
    // + 1 = 2 and bits 15 + 1 = 16; the low half of F0 starts the frame total.
    const uint32_t rate = uint32_t(s[10]) << 12 | uint32_t(s[11]) << 4 | s[12] >> 4;
    if (rate == 0) return false;
    h.SampleRate = rate;
    h.Channels = static_cast<uint16_t>(((s[12] >> 1) & 7) + 1);
    h.BitsPerSample = static_cast<uint16_t>(((s[12] & 1) << 4 | s[13] >> 4) + 1);
    h.SampleFrames = uint64_t(s[13] & 0x0F) << 32 | ReadBE32(s + 14);
    h.Id3v2Size = start;
    h.Format = TAudioFormat::FLAC;
    return true;
}

bool ReadAiff(const TReadOnlyFile& in, TAudioHeader& h) {
    const TAiffForm form = ReadAiffForm(in);
    if (form == TAiffForm::None) return false;
    const bool aifc = form == TAiffForm::Aifc;
    TAiffChunkWalker walk(in);
    for (TRiffChunk chunk; walk.Next(chunk);) {
        if (!chunk.Is("COMM")) continue;
        uint8_t c[22] = {};
        // Channels, frames, bits and the 10-byte rate make 2 + 4 + 2 + 10 = 18 bytes; AIFF-C adds
        // a four-byte compression type. The first COMM chunk decides: if it is short or unusable,
        // the file is refused without looking for another.
        const size_t need = aifc ? 22 : 18;
        if (chunk.size < need || in.ReadAt(chunk.body, c, need) != need) return false;
        const uint16_t channels = ReadBE16(c);
        const uint32_t rate = Extended80ToRate(c + 8);
        if (channels == 0 || rate == 0) return false;
        h.Channels = channels;
        h.SampleFrames = ReadBE32(c + 2);
        h.BitsPerSample = ReadBE16(c + 6);
        h.SampleRate = rate;
        h.Compression = aifc ? std::string(reinterpret_cast<const char*>(c + 18), 4) : "NONE";
        h.Format = TAudioFormat::AIFF;
        return true;
    }
    return false;
}

struct OggPage {
    uint8_t flags = 0;
    uint64_t granule = 0;
    uint32_t serial = 0;
    uint8_t segments = 0;
};

// Needs 27 readable bytes at p, the fixed part of a page header; both callers check this first.
bool ParseOggPageHeader(const uint8_t* p, OggPage& page) {
    if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return false;
    page.flags = p[5];
    page.granule = ReadLE64(p + 6);
    page.serial = ReadLE32(p + 14);
    page.segments = p[26];
    return true;
}

// The granule position of the stream's last page that has one, from the end of the file.
bool LastGranule(const TReadOnlyFile& in, uint32_t serial, uint64_t& granule) {
    const int64_t size = in.Size();
    const int64_t start = std::max<int64_t>(0, size - TAudioHeader::OggTailSearch);
    std::vector<uint8_t> tail(static_cast<size_t>(size - start));
    tail.resize(in.ReadAt(start, tail.data(), tail.size()));
    if (tail.size() < 27) return false;
    // Starts at the last offset where a whole 27-byte header still fits and goes backwards, so the
    // first match is the last page. With exactly 27 bytes only offset 0 is tried.
    for (size_t i = tail.size() - 27 + 1; i-- > 0;) {
        OggPage page;
        if (tail[i] != 'O' || !ParseOggPageHeader(&tail[i], page)) continue;
        // A granule of all ones means that no packet ends on that page, so it gives no position.
        // The serial keeps out pages of other streams in the same file.
        if (page.serial == serial && page.granule != ~uint64_t{0}) {
            granule = page.granule;
            return true;
        }
    }
    return false;
}

bool ReadOgg(const TReadOnlyFile& in, TAudioHeader& h) {
    uint8_t head[27 + 255];
    const size_t got = in.ReadAt(0, head, sizeof head);
    OggPage first;
    // Flag 0x02 marks the first page of a stream.
    if (got < 27 || !ParseOggPageHeader(head, first) || !(first.flags & 0x02)) return false;
    if (got < 27u + first.segments) return false;
    // The codec's identification header is the first packet, alone on the first page.
    size_t packetLength = 0;
    // A packet's length is the sum of its segment sizes up to the first one below 255: sizes 255,
    // 45 make a packet of 300 bytes.
    for (int i = 0; i < first.segments; ++i) {
        packetLength += head[27 + i];
        if (head[27 + i] < 255) break;
    }
    uint8_t p[30] = {};
    const size_t n = std::min(packetLength, sizeof p);
    if (in.ReadAt(27 + first.segments, p, n) != n) return false;

    uint64_t granule = 0;
    if (n >= 30 && std::memcmp(p, "\x01vorbis", 7) == 0 && ReadLE32(p + 7) == 0) {
        if (p[11] == 0 || ReadLE32(p + 12) == 0) return false;
        h.Channels = p[11];
        h.SampleRate = ReadLE32(p + 12);
        // Without a last page the file is still accepted, with SampleFrames left at 0.
        if (LastGranule(in, first.serial, granule)) h.SampleFrames = granule;
        h.Format = TAudioFormat::OggVorbis;
        return true;
    }
    if (n >= 19 && std::memcmp(p, "OpusHead", 8) == 0 && p[8] < 16) {
        if (p[9] == 0) return false;
        h.Channels = p[9];
        // With preSkip 312, a last granule of 480312 and an input rate of 16000, the length is
        // (480312 - 312) / (48000 / 16000) = 160000 frames, or 10 seconds. A granule not above
        // preSkip leaves SampleFrames at 0.
        const uint16_t preSkip = ReadLE16(p + 10);
        const uint32_t inputRate = ReadLE32(p + 12);
        // These rates divide 48000 exactly, which the integer division below relies on; 44100 does
        // not and falls to 48000.
        switch (inputRate) {
        case 8000:
        case 12000:
        case 16000:
        case 24000:
            h.SampleRate = inputRate;
            break;
        default:
            h.SampleRate = 48000;
        }
        // Granule positions count 48 kHz samples, the encoder's delay (pre-skip) included.
        if (LastGranule(in, first.serial, granule) && granule > preSkip)
            h.SampleFrames = (granule - preSkip) / (48000 / h.SampleRate);
        h.Format = TAudioFormat::OggOpus;
        return true;
    }
    return false;
}

} // namespace

const char* AudioFormatName(TAudioFormat format) {
    switch (format) {
    case TAudioFormat::FLAC:
        return "FLAC";
    case TAudioFormat::AIFF:
        return "AIFF";
    case TAudioFormat::OggVorbis:
        return "OGG";
    case TAudioFormat::OggOpus:
        return "OPUS";
    case TAudioFormat::None:
        break;
    }
    return "";
}

void TAudioHeader::Clear() {
    *this = TAudioHeader{};
}

double TAudioHeader::Duration() const {
    return SampleRate ? static_cast<double>(SampleFrames) / SampleRate : 0.0;
}

bool TAudioHeader::Load(const std::string& path) {
    Clear();
    TReadOnlyFile in;
    if (!in.Open(path)) return false;
    // Each reader fills the fields only when it accepts; a refusal part-way leaves debris, so the
    // fields are cleared between attempts.
    for (auto reader : {ReadFlac, ReadAiff, ReadOgg}) {
        if (reader(in, *this)) return true;
        Clear();
    }
    return true;
}
