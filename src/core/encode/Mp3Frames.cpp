/*
 * Reads the header and side information of MPEG Layer III frames and edits the information frame
 * that describes a whole stream. ParseMp3Frame comes first: the TMp3Frame it fills gives offsets
 * and sizes to the functions that take one, so both must describe the same bytes. The information
 * frame's fields are found through LayoutOf, which starts from InfoTagAt. Functions that change
 * those fields end by renewing the extension's checksum, because it covers everything before it,
 * back to the frame header.
 */
#include "core/encode/Mp3Frames.h"
#include "core/identify/MpegTables.h"
#include "core/io/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace {

// Layer III kbit/s by bit-rate index; MPEG-2 and 2.5 share theirs.
uint32_t Layer3Kbps(bool lsf, int bitrateIndex) {
    return kMpegBitRates[lsf ? kMpegVersion2 : kMpegVersion1][kMpegLayerIII][bitrateIndex];
}

// Takes bits high bit first, as the side information stores them. It has no end check, so the
// caller must know that the bytes are there.
class BitReader {
public:
    explicit BitReader(const uint8_t* p) : p_(p) {}
    uint32_t Get(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++pos_)
            v = v << 1 | ((p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
        return v;
    }
    void Skip(int bits) { pos_ += size_t(bits); }

private:
    const uint8_t* p_;
    size_t pos_ = 0;
};

uint32_t SideInfoSize(bool lsf, int channels) {
    if (lsf) return channels == 1 ? 9 : 17;
    return channels == 1 ? 17 : 32;
}

// Integer division drops the fraction, and the padding bit adds one byte to make up for it over a
// stream: 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with padding.
uint32_t SizeFor(bool lsf, uint32_t kbps, uint32_t rate, bool padding) {
    return (lsf ? 72000u : 144000u) * kbps / rate + (padding ? 1u : 0u);
}

// The header's protection CRC: polynomial 0x8005 from 0xFFFF, high bit first, over the last two
// header bytes and the side information.
uint16_t HeaderCrc(const uint8_t* p, uint32_t sideInfo) {
    // Valid only for a protected frame: bytes 4 and 5 hold the stored CRC and are left out, so the
    // side information is taken from byte 6. This runs high bit first and can't be swapped for
    // LameCrc16, which runs low bit first.
    uint16_t crc = 0xFFFF;
    auto feed = [&crc](uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            const bool bit = ((byte >> i) & 1) != ((crc >> 15) & 1);
            crc = static_cast<uint16_t>(crc << 1);
            if (bit) crc ^= 0x8005;
        }
    };
    feed(p[2]);
    feed(p[3]);
    for (uint32_t i = 0; i < sideInfo; ++i)
        feed(p[6 + i]);
    return crc;
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The positions of the information frame's fields; 0 for a field the frame lacks.
struct TagLayout {
    uint32_t frames = 0, bytes = 0, toc = 0;
    uint32_t lame = 0; // the encoder's extension (36 bytes)
};

bool LayoutOf(const uint8_t* p, const TMp3Frame& f, TagLayout& l) {
    const uint32_t at = InfoTagAt(p, f);
    if (at == 0) return false;
    const uint32_t flags = ReadBE32(p + at + 4);
    uint32_t pos = at + 8;
    // Fields are present only when their flag bit is set and are packed without gaps, so the calls
    // below must stay in file order for pos to be right.
    auto field = [&](uint32_t bit, uint32_t size) {
        if (!(flags & bit)) return uint32_t(0);
        const uint32_t here = pos;
        pos += size;
        return here;
    };
    l.frames = field(1, 4);
    l.bytes = field(2, 4);
    l.toc = field(4, 100);
    // The position isn't needed, but the field must be stepped over to reach the extension.
    field(8, 4);
    // Only the room for the extension is checked here, not its content. Without that room lame
    // stays 0.
    if (pos + 36 <= f.size) l.lame = pos;
    return l.frames && l.bytes && l.toc && pos <= f.size;
}

} // namespace

bool ParseMp3Frame(const uint8_t* p, size_t avail, TMp3Frame& f) {
    f = TMp3Frame{};
    if (avail < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3;
    const int layer = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Refuses the reserved version, other layers, the reserved sample rate, and bit-rate indexes 0
    // (free format) and 15 (invalid), for which no frame size can be computed.
    if (version == 1 || layer != kMpegLayerIII || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return false;
    f.lsf = version != kMpegVersion1;
    f.crc = (p[1] & 1) == 0;
    f.padding = (p[2] >> 1) & 1;
    f.bitrateIndex = static_cast<uint8_t>(bitrateIndex);
    f.channels = (p[3] >> 6) == 3 ? 1 : 2;
    f.sampleRate = kMpegSampleRates[version][rateIndex];
    f.samples = f.lsf ? 576 : 1152;
    f.granules = f.lsf ? 1 : 2;
    f.size = SizeFor(f.lsf, Layer3Kbps(f.lsf, bitrateIndex), f.sampleRate, f.padding);
    const uint32_t sideInfo = SideInfoSize(f.lsf, f.channels);
    f.payloadAt = 4 + (f.crc ? 2 : 0) + sideInfo;
    // The whole frame must be in the buffer, not just its header. This check also keeps the
    // unchecked bit reads below within the frame.
    if (f.size < f.payloadAt || avail < f.size) return false;

    BitReader r(p + 4 + (f.crc ? 2 : 0));
    if (f.lsf) {
        f.mainDataBegin = r.Get(8);
        r.Skip(f.channels == 1 ? 1 : 2);
    } else {
        f.mainDataBegin = r.Get(9);
        r.Skip(f.channels == 1 ? 5 : 3);
        r.Skip(4 * f.channels); // scfsi
    }
    // The widths must add up to the side information's size. In MPEG-1 each granule and channel
    // takes 59 bits, so stereo has 20 + 4 * 59 = 256 bits, the 32 bytes of SideInfoSize.
    uint32_t bits = 0;
    for (int gr = 0; gr < f.granules; ++gr) {
        for (int ch = 0; ch < f.channels; ++ch) {
            bits += r.Get(12);     // part2_3_length
            r.Skip(9 + 8);         // big_values, global_gain
            r.Skip(f.lsf ? 9 : 4); // scalefac_compress
            if (r.Get(1)) {        // window_switching_flag
                f.blockType[gr][ch] = static_cast<uint8_t>(r.Get(2));
                // Both branches use 22 bits after the flag, which keeps the reader in step for the
                // next channel.
                r.Skip(1 + 2 * 5 + 3 * 3);
            } else {
                r.Skip(3 * 5 + 4 + 3);
            }
            r.Skip(f.lsf ? 2 : 3);
        }
    }
    // The lengths are in bits and are summed over all granules and channels before rounding up to
    // whole bytes.
    f.mainDataBytes = (bits + 7) / 8;
    return true;
}

// Keeps the padding bit of f, so the result fits a frame whose bit rate alone is changed. Returns
// 0 for an index without a size.
uint32_t Mp3FrameSizeAt(const TMp3Frame& f, uint8_t bitrateIndex) {
    if (bitrateIndex == 0 || bitrateIndex >= 15) return 0;
    return SizeFor(f.lsf, Layer3Kbps(f.lsf, bitrateIndex), f.sampleRate, f.padding);
}

// Changes only the header and its CRC. The caller provides the bytes for the new size, and f still
// holds the old index and size afterwards.
void SetMp3Bitrate(uint8_t* p, const TMp3Frame& f, uint8_t bitrateIndex) {
    p[2] = static_cast<uint8_t>((p[2] & 0x0F) | bitrateIndex << 4);
    if (f.crc) {
        // Must follow the write to p[2], which the CRC covers.
        const uint16_t crc = HeaderCrc(p, SideInfoSize(f.lsf, f.channels));
        p[4] = static_cast<uint8_t>(crc >> 8);
        p[5] = static_cast<uint8_t>(crc);
    }
}

uint32_t InfoTagAt(const uint8_t* p, const TMp3Frame& f) {
    // Writers differ on whether the CRC word comes before the tag in a protected frame.
    for (uint32_t at : {f.payloadAt, f.payloadAt - (f.crc ? 2u : 0u)}) {
        if (at + 8 <= f.size &&
            (std::memcmp(p + at, "Xing", 4) == 0 || std::memcmp(p + at, "Info", 4) == 0))
            return at;
    }
    // 0 can mean "none" because a tag never starts inside the header.
    return 0;
}

// A byte at a time from a table: the joined stream's checksum runs over every byte of a long
// file, where eight shifts per byte cost a per cent of the whole encode.
constexpr std::array<uint16_t, 256> kCrc16Table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Low bit first, with 0xA001 being 0x8005 mirrored. Entry 1, for example, comes out as
        // 0xC0C1.
        auto crc = static_cast<uint16_t>(i);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        t[i] = crc;
    }
    return t;
}();

// Takes the running value, so a long stream can be summed in pieces by passing each result to the
// next call.
uint16_t LameCrc16(uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

bool PatchInfoTag(uint8_t* p, const TMp3Frame& f, const TStreamSummary& s) {
    TagLayout l;
    if (!LayoutOf(p, f, l)) return false;
    PutBe32(p + l.frames, s.frames);
    PutBe32(p + l.bytes, s.bytes);
    std::memcpy(p + l.toc, s.toc.data(), s.toc.size());
    if (l.lame) {
        PutBe32(p + l.lame + 28, s.bytes);
        p[l.lame + 32] = static_cast<uint8_t>(s.musicCrc >> 8);
        p[l.lame + 33] = static_cast<uint8_t>(s.musicCrc);
        // Comes last, since the sum runs over the length, music checksum and other fields written
        // above.
        const uint16_t crc = LameCrc16(0, p, l.lame + 34);
        p[l.lame + 34] = static_cast<uint8_t>(crc >> 8);
        p[l.lame + 35] = static_cast<uint8_t>(crc);
    }
    return true;
}

bool AddInfoTagTrim(uint8_t* p, const TMp3Frame& f, uint32_t moreDelay, uint32_t morePadding) {
    TagLayout l;
    if (!LayoutOf(p, f, l) || !l.lame) return false;
    uint8_t* d = p + l.lame + 21;
    // Delay and padding are 12 bits each, packed in three bytes. Bytes 24 03 E8 hold 576 and 1000;
    // 1152 more delay makes them 6C 03 E8.
    const uint32_t delay = (uint32_t(d[0]) << 4 | d[1] >> 4) + moreDelay;
    const uint32_t padding = (uint32_t(d[1] & 0x0F) << 8 | d[2]) + morePadding;
    // A sum above 4095 doesn't fit, and the frame is then left unchanged.
    if (delay > 0xFFF || padding > 0xFFF) return false;
    d[0] = static_cast<uint8_t>(delay >> 4);
    d[1] = static_cast<uint8_t>((delay & 0x0F) << 4 | padding >> 8);
    d[2] = static_cast<uint8_t>(padding);
    const uint16_t crc = LameCrc16(0, p, l.lame + 34);
    p[l.lame + 34] = static_cast<uint8_t>(crc >> 8);
    p[l.lame + 35] = static_cast<uint8_t>(crc);
    return true;
}

bool InfoTagCrcMatches(const uint8_t* p, const TMp3Frame& f) {
    TagLayout l;
    if (!LayoutOf(p, f, l) || !l.lame) return false;
    return ReadBE16(p + l.lame + 34) == LameCrc16(0, p, l.lame + 34);
}

// On false, s, delay and padding keep their earlier values.
bool ReadInfoTag(const uint8_t* p, const TMp3Frame& f, TStreamSummary& s, uint32_t& delay,
                 uint32_t& padding) {
    TagLayout l;
    if (!LayoutOf(p, f, l) || !l.lame) return false;
    s.frames = ReadBE32(p + l.frames);
    s.bytes = ReadBE32(p + l.bytes);
    std::memcpy(s.toc.data(), p + l.toc, s.toc.size());
    s.musicCrc = ReadBE16(p + l.lame + 32);
    const uint8_t* d = p + l.lame + 21;
    delay = uint32_t(d[0]) << 4 | d[1] >> 4;
    padding = uint32_t(d[1] & 0x0F) << 8 | d[2];
    return true;
}

namespace {
uint16_t GainField(unsigned name, double gain) {
    // Nine bits of tenths of a dB, so the size stops at 51.1. The sign bit is left clear when the
    // value rounds to zero. A gain of -6.5 under name 1 becomes 0x2E41.
    const long tenths = std::min(511L, std::lround(std::fabs(gain) * 10));
    return uint16_t(name << 13 | 3u << 10 | (gain < 0 && tenths > 0 ? 1u << 9 : 0u) |
                    unsigned(tenths));
}
} // namespace

// A null pointer leaves its field as it is.
bool SetInfoTagLoudness(uint8_t* p, const TMp3Frame& f, const double* peak, const double* trackGain,
                        const double* albumGain) {
    TagLayout l;
    if (!LayoutOf(p, f, l) || !l.lame) return false;
    if (peak) {
        // Fixed point with 23 fraction bits: a peak of 1.0 is stored as 0x00800000. The limit of
        // 255 keeps the product within a 32-bit long for lround.
        const double scaled = std::clamp(*peak, 0.0, 255.0) * double(1u << 23);
        PutBe32(p + l.lame + 11, uint32_t(std::lround(scaled)));
    }
    for (const auto& [gain, at, name] :
         {std::tuple{trackGain, 15u, 1u}, std::tuple{albumGain, 17u, 2u}}) {
        if (!gain) continue;
        const uint16_t v = GainField(name, *gain);
        p[l.lame + at] = uint8_t(v >> 8);
        p[l.lame + at + 1] = uint8_t(v);
    }
    const uint16_t crc = LameCrc16(0, p, l.lame + 34);
    p[l.lame + 34] = static_cast<uint8_t>(crc >> 8);
    p[l.lame + 35] = static_cast<uint8_t>(crc);
    return true;
}
