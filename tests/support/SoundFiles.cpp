/*
 * Makes sound files by letting libsndfile encode a sine tone through callbacks that write into a
 * byte vector, and edits finished Ogg files at page level. The edits work on raw pages: a new
 * comment packet is cut into pages and spliced between the other headers, or the gain bytes of an
 * Opus header are overwritten. A page's checksum covers its header and body, so each page built or
 * altered here is sealed as the last step. Later pages also need new sequence numbers, since the
 * replaced header may take a different number of pages.
 */
#include "support/SoundFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace tsln::test {

namespace {

// libsndfile's virtual I/O over a growing byte vector.
struct Memory {
    std::vector<uint8_t> bytes;
    // May lie past the end after a seek; a read there returns 0 bytes and a write fills the gap
    // with zeros.
    sf_count_t pos = 0;
};

sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size());
}
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? m->pos
                                                 : sf_count_t(m->bytes.size());
    // A seek before the start lands on 0 instead of failing.
    m->pos = std::max<sf_count_t>(0, base + offset);
    return m->pos;
}
sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    // The clamp turns a request that runs over the end into a short read: 10 bytes left and 64
    // asked for gives 10.
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(m->bytes.size()) - m->pos, 0, count);
    std::memcpy(ptr, m->bytes.data() + m->pos, size_t(n));
    m->pos += n;
    return n;
}
sf_count_t Write(const void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    // Grows only when the write passes the end, so going back to rewrite a header leaves the size
    // and the later bytes alone.
    if (size_t(m->pos + count) > m->bytes.size()) m->bytes.resize(size_t(m->pos + count));
    std::memcpy(m->bytes.data() + m->pos, ptr, size_t(count));
    m->pos += count;
    return count;
}
sf_count_t Tell(void* user) {
    return static_cast<Memory*>(user)->pos;
}

// The checksum an Ogg page carries: CRC-32 of polynomial 0x04c11db7, unreflected, over the whole
// page with the checksum field zeroed.
void SealOggPage(uint8_t* page, size_t size) {
    // Built once, on the first call; entry i is the remainder of byte i placed at the top of the
    // register.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = r & 0x80000000u ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    // The field must be zero while the sum runs, because it lies inside the summed bytes. The
    // result goes back into it low byte first.
    std::fill(page + 22, page + 26, uint8_t{0});
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ page[i]) & 0xFF];
    for (int k = 0; k < 4; ++k)
        page[22 + k] = uint8_t(crc >> (8 * k));
}

uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(v >> (8 * k)));
}

// `packet` as pages of up to 255 segments, as libogg pages a header packet.
void PagePacket(std::vector<uint8_t>& out, const std::vector<uint8_t>& packet, uint32_t serial,
                uint32_t& sequence, bool first) {
    size_t pos = 0;
    bool continued = false;
    for (;;) {
        // Each turn writes one page. A segment below 255 ends the packet, so 600 bytes lace as
        // 255, 255, 90, and 510 bytes as 255, 255, 0. A packet of exactly 65025 bytes fills 255
        // segments without ending and needs a second page holding a single 0 segment.
        std::vector<uint8_t> lacing;
        size_t body = 0;
        bool ends = false;
        while (lacing.size() < 255) {
            const size_t n = std::min<size_t>(255, packet.size() - pos - body);
            lacing.push_back(uint8_t(n));
            body += n;
            if (n < 255) {
                ends = true;
                break;
            }
        }
        const size_t at = out.size();
        // Flag 0x01 marks a page that continues a packet, 0x02 the first page of the stream.
        const uint8_t head[] = {
            'O', 'g', 'g',
            'S', 0,   uint8_t((continued ? 0x01 : 0) | (first && pos == 0 ? 0x02 : 0))};
        out.insert(out.end(), std::begin(head), std::end(head));
        // Granule 0 where the packet ends (a header packet holds no samples), -1 on the pages
        // before.
        for (int k = 0; k < 8; ++k)
            out.push_back(ends ? 0 : 0xFF);
        PutLE32(out, serial);
        PutLE32(out, sequence++);
        // Holds the checksum's place until the page is complete and sealed.
        PutLE32(out, 0);
        out.push_back(uint8_t(lacing.size()));
        out.insert(out.end(), lacing.begin(), lacing.end());
        out.insert(out.end(), packet.begin() + std::ptrdiff_t(pos),
                   packet.begin() + std::ptrdiff_t(pos + body));
        SealOggPage(out.data() + at, out.size() - at);
        pos += body;
        continued = true;
        if (ends) return;
    }
}

} // namespace

std::vector<uint8_t> OggCommentPacket(bool opus, const std::string& vendor,
                                      const std::vector<std::string>& fields) {
    const std::string magic = opus ? "OpusTags" : "\x03vorbis";
    // The 8 is the vendor length and the field count, four bytes each; Vorbis adds one byte for
    // its framing bit.
    size_t size = magic.size() + 8 + vendor.size() + (opus ? 0 : 1);
    for (const std::string& f : fields)
        size += 4 + f.size();
    std::vector<uint8_t> p;
    p.reserve(size);
    p.insert(p.end(), magic.begin(), magic.end());
    PutLE32(p, uint32_t(vendor.size()));
    p.insert(p.end(), vendor.begin(), vendor.end());
    PutLE32(p, uint32_t(fields.size()));
    for (const std::string& f : fields) {
        PutLE32(p, uint32_t(f.size()));
        p.insert(p.end(), f.begin(), f.end());
    }
    if (!opus) p.push_back(1); // Vorbis's framing bit
    return p;
}

std::vector<uint8_t> WithOggCommentPacket(const std::vector<uint8_t>& ogg,
                                          const std::vector<uint8_t>& comment) {
    // The header packets, gathered from the pages until the last of them ends.
    std::vector<std::vector<uint8_t>> packets(1);
    // The last entry of packets is the one still being gathered, so the number of finished packets
    // is one less than its size. The loop stops once that number reaches headers, which stays 0
    // until the first packet is complete.
    size_t pos = 0, headers = 0;
    uint32_t serial = 0;
    while (headers == 0 || packets.size() <= headers) {
        if (pos + 27 > ogg.size() || std::memcmp(&ogg[pos], "OggS", 4) != 0)
            throw std::runtime_error("the Ogg file ends within its header packets");
        serial = LE32(&ogg[pos + 14]);
        const size_t segments = ogg[pos + 26];
        size_t body = pos + 27 + segments;
        for (size_t i = 0; i < segments; ++i) {
            const size_t n = ogg[pos + 27 + i];
            packets.back().insert(packets.back().end(), ogg.begin() + std::ptrdiff_t(body),
                                  ogg.begin() + std::ptrdiff_t(body + n));
            body += n;
            // A segment of 255 means the packet goes on, perhaps on the next page, so a new entry
            // starts only after a shorter one.
            if (n < 255) packets.emplace_back();
        }
        // The first packet tells the codec: Opus has two header packets, Vorbis three.
        if (headers == 0 && packets.size() > 1)
            headers = packets[0].size() >= 8 && std::memcmp(packets[0].data(), "OpusHead", 8) == 0
                          ? 2
                          : 3;
        pos = body;
    }
    // Pages are taken whole, so bytes left in the open entry belong to a packet after the headers.
    // Dropping them would damage the audio, hence the refusal.
    if (!packets.back().empty())
        throw std::runtime_error("audio shares a page with the header packets");
    // The comment header is the second packet in both codecs.
    packets[1] = comment;

    std::vector<uint8_t> out;
    uint32_t sequence = 0;
    for (size_t i = 0; i < headers; ++i)
        PagePacket(out, packets[i], serial, sequence, i == 0);
    // The audio pages as they were, numbered on from the new header pages.
    while (pos + 27 <= ogg.size()) {
        // A page spans its 27 fixed bytes, its lacing table and the sum of the lacing values.
        size_t end = pos + 27 + ogg[pos + 26];
        for (size_t i = 0; i < ogg[pos + 26]; ++i)
            end += ogg[pos + 27 + i];
        const size_t at = out.size();
        out.insert(out.end(), ogg.begin() + std::ptrdiff_t(pos), ogg.begin() + std::ptrdiff_t(end));
        for (int k = 0; k < 4; ++k)
            out[at + 18 + size_t(k)] = uint8_t(sequence >> (8 * k));
        // Continues the count PagePacket left behind, so the page numbers run on without a gap.
        ++sequence;
        SealOggPage(out.data() + at, end - pos);
        pos = end;
    }
    return out;
}

std::vector<uint8_t> SoundFileBytes(const SoundShape& shape) {
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    Memory memory;
    SF_INFO info{};
    info.samplerate = shape.rate;
    info.channels = shape.channels;
    info.format = shape.format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!f) throw std::runtime_error(sf_strerror(nullptr));
    // Rounded to whole frames: half a second at 44100 Hz is 22050.
    const auto frames = static_cast<size_t>(std::lround(shape.seconds * shape.rate));
    std::vector<float> x(frames * size_t(shape.channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < shape.channels; ++c)
            x[i * size_t(shape.channels) + size_t(c)] = static_cast<float>(
                shape.level * std::sin(2 * std::numbers::pi * shape.freq * (c == 1 ? 1.5 : 1.0) *
                                       double(i) / shape.rate));
    const sf_count_t written = sf_writef_float(f, x.data(), sf_count_t(frames));
    // Closing comes before both checks, so the handle is freed on failure too, and libsndfile
    // finishes the file here; the bytes are not complete earlier.
    const int closed = sf_close(f);
    if (written != sf_count_t(frames) || closed != 0)
        throw std::runtime_error("libsndfile could not write the test file");
    // A member of a local is not moved on its own, so without std::move the whole file would be
    // copied.
    return std::move(memory.bytes);
}

void SetOpusOutputGain(std::vector<uint8_t>& opus, int16_t gainQ78) {
    // The identification header is the first page's only packet; the gain is its bytes 16-17.
    if (opus.size() < 28 || std::memcmp(opus.data(), "OggS", 4) != 0)
        throw std::runtime_error("no Ogg page");
    const size_t body = 27 + size_t(opus[26]);
    size_t end = body;
    for (size_t i = 0; i < opus[26]; ++i)
        end += opus[27 + i];
    // Byte 18 is the last fixed byte of the identification header, hence at least 19.
    if (end > opus.size() || end - body < 19 || std::memcmp(&opus[body], "OpusHead", 8) != 0)
        throw std::runtime_error("no Opus identification header");
    // Low byte first, in units of 1/256 dB: a gain of -1 dB is -256, or 0xFF00 unsigned, stored as
    // 00 FF.
    opus[body + 16] = uint8_t(uint16_t(gainQ78) & 0xff);
    opus[body + 17] = uint8_t(uint16_t(gainQ78) >> 8);
    SealOggPage(opus.data(), end);
}

// The shorthands leave the tone's frequency and level at the defaults of SoundShape.
SoundShape FlacShape(int channels, int rate, double seconds) {
    return {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, rate, seconds};
}
SoundShape AiffShape(int channels, int rate, double seconds) {
    return {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, channels, rate, seconds};
}
SoundShape AifcFloatShape(int channels, int rate, double seconds) {
    return {SF_FORMAT_AIFF | SF_FORMAT_FLOAT, channels, rate, seconds};
}
SoundShape VorbisShape(int channels, int rate, double seconds) {
    return {SF_FORMAT_OGG | SF_FORMAT_VORBIS, channels, rate, seconds};
}
// Opus takes input at 8, 12, 16, 24 or 48 kHz, so a rate of 44100 does not work here as it does
// for the other kinds.
SoundShape OpusShape(int channels, int rate, double seconds) {
    return {SF_FORMAT_OGG | SF_FORMAT_OPUS, channels, rate, seconds};
}

} // namespace tsln::test
