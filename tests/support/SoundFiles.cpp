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

std::vector<uint8_t> SoundFileBytes(const SoundSpec& spec) {
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    Memory memory;
    SF_INFO info{};
    info.samplerate = spec.rate;
    info.channels = spec.channels;
    info.format = spec.format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!f) throw std::runtime_error(sf_strerror(nullptr));
    const auto frames = static_cast<size_t>(std::lround(spec.seconds * spec.rate));
    std::vector<float> x(frames * size_t(spec.channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < spec.channels; ++c)
            x[i * size_t(spec.channels) + size_t(c)] = static_cast<float>(
                spec.level * std::sin(2 * std::numbers::pi * spec.freq * (c == 1 ? 1.5 : 1.0) *
                                      double(i) / spec.rate));
    const sf_count_t written = sf_writef_float(f, x.data(), sf_count_t(frames));
    const int closed = sf_close(f);
    if (written != sf_count_t(frames) || closed != 0)
        throw std::runtime_error("libsndfile could not write the test file");
    return std::move(memory.bytes);
}

SoundSpec FlacSpec(int channels, int rate, double seconds) {
    return {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, rate, seconds};
}
SoundSpec AiffSpec(int channels, int rate, double seconds) {
    return {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, channels, rate, seconds};
}
SoundSpec AifcFloatSpec(int channels, int rate, double seconds) {
    return {SF_FORMAT_AIFF | SF_FORMAT_FLOAT, channels, rate, seconds};
}
SoundSpec VorbisSpec(int channels, int rate, double seconds) {
    return {SF_FORMAT_OGG | SF_FORMAT_VORBIS, channels, rate, seconds};
}
SoundSpec OpusSpec(int channels, int rate, double seconds) {
    return {SF_FORMAT_OGG | SF_FORMAT_OPUS, channels, rate, seconds};
}

} // namespace tsln::test
