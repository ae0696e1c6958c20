#include "support/SoundFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace tsln::test {

namespace {

// libsndfile's virtual I/O over a growing byte vector.
struct Memory {
    std::vector<uint8_t> bytes;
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
    m->pos = std::max<sf_count_t>(0, base + offset);
    return m->pos;
}
sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(m->bytes.size()) - m->pos, 0, count);
    std::memcpy(ptr, m->bytes.data() + m->pos, size_t(n));
    m->pos += n;
    return n;
}
sf_count_t Write(const void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (size_t(m->pos + count) > m->bytes.size()) m->bytes.resize(size_t(m->pos + count));
    std::memcpy(m->bytes.data() + m->pos, ptr, size_t(count));
    m->pos += count;
    return count;
}
sf_count_t Tell(void* user) {
    return static_cast<Memory*>(user)->pos;
}

} // namespace

std::vector<uint8_t> SoundFileBytes(const SoundShape& shape) {
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    Memory memory;
    SF_INFO info{};
    info.samplerate = shape.rate;
    info.channels = shape.channels;
    info.format = shape.format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!f) throw std::runtime_error(sf_strerror(nullptr));
    const auto frames = static_cast<size_t>(std::lround(shape.seconds * shape.rate));
    std::vector<float> x(frames * size_t(shape.channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < shape.channels; ++c)
            x[i * size_t(shape.channels) + size_t(c)] = static_cast<float>(
                shape.level * std::sin(2 * std::numbers::pi * shape.freq * (c == 1 ? 1.5 : 1.0) *
                                       double(i) / shape.rate));
    const sf_count_t written = sf_writef_float(f, x.data(), sf_count_t(frames));
    const int closed = sf_close(f);
    if (written != sf_count_t(frames) || closed != 0)
        throw std::runtime_error("libsndfile could not write the test file");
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
    if (end > opus.size() || end - body < 19 || std::memcmp(&opus[body], "OpusHead", 8) != 0)
        throw std::runtime_error("no Opus identification header");
    opus[body + 16] = uint8_t(uint16_t(gainQ78) & 0xff);
    opus[body + 17] = uint8_t(uint16_t(gainQ78) >> 8);
    // The page's checksum covers the whole page with the checksum field zeroed.
    std::fill(opus.begin() + 22, opus.begin() + 26, uint8_t{0});
    uint32_t crc = 0;
    for (size_t i = 0; i < end; ++i) {
        crc ^= uint32_t(opus[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int k = 0; k < 4; ++k)
        opus[22 + size_t(k)] = uint8_t(crc >> (8 * k));
}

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
SoundShape OpusShape(int channels, int rate, double seconds) {
    return {SF_FORMAT_OGG | SF_FORMAT_OPUS, channels, rate, seconds};
}

} // namespace tsln::test
