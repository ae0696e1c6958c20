/*
 * Builds test fixtures in memory and moves them to and from disk. Appends to the byte buffer
 * return the buffer itself, so a header reads as one chain, and the WAV builder nests such chains
 * to learn the body's size before writing the RIFF header. The tone generator makes sample bytes
 * that fit it, and the file helpers write or read a whole file at once. A temporary folder object
 * gives such files a place that lasts as long as the object.
 */
#include "TestFiles.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace tsln::test {

TempDir::TempDir() {
    // mkdtemp overwrites the X characters in this buffer with the name it picked, so the path is
    // stored only after the call.
    std::string templ = (std::filesystem::temp_directory_path() / "tsln-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // Failures go into the error code, as an exception leaving a destructor would end the program.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // This must come before the iterator advances, since advancing opens the folder just
        // visited.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

Bytes& Bytes::u8(uint8_t v) {
    b_.push_back(v);
    return *this;
}
Bytes& Bytes::le16(uint16_t v) {
    return u8(v & 0xFF).u8(v >> 8);
}
Bytes& Bytes::le32(uint32_t v) {
    // Low half first: 0x11223344 becomes 44 33 22 11.
    return le16(v & 0xFFFF).le16(v >> 16);
}
Bytes& Bytes::be16(uint16_t v) {
    return u8(v >> 8).u8(v & 0xFF);
}
Bytes& Bytes::be32(uint32_t v) {
    return be16(v >> 16).be16(v & 0xFFFF);
}
Bytes& Bytes::text(std::string_view s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
}
Bytes& Bytes::raw(const std::vector<uint8_t>& b) {
    b_.insert(b_.end(), b.begin(), b.end());
    return *this;
}
Bytes& Bytes::fill(size_t count, uint8_t v) {
    b_.insert(b_.end(), count, v);
    return *this;
}
Bytes& Bytes::chunk(std::string_view id, const std::vector<uint8_t>& body, bool pad) {
    // The size field leaves out the pad byte: a 3-byte body stores 3 but takes 12 bytes in all.
    text(id).le32(static_cast<uint32_t>(body.size())).raw(body);
    if (pad && body.size() % 2) u8(0);
    return *this;
}

std::vector<uint8_t> FmtBody(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits) {
    // Bits round up to whole bytes, so 24-bit stereo gives 2 * 3 = 6 bytes a frame.
    const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    return Bytes()
        .le16(formatTag)
        .le16(channels)
        .le32(rate)
        .le32(rate * align)
        .le16(align)
        .le16(bits);
}

std::vector<uint8_t> CanonicalWav(uint16_t channels, uint32_t rate, uint16_t bits,
                                  const std::vector<uint8_t>& samples, uint16_t formatTag) {
    Bytes body;
    body.text("WAVE")
        .chunk("fmt ", FmtBody(formatTag, channels, rate, bits))
        .chunk("data", samples);
    return Bytes().text("RIFF").le32(static_cast<uint32_t>(body.size())).raw(body);
}

std::vector<uint8_t> ToneS16(double freq, uint32_t rate, uint16_t channels, double seconds,
                             double amplitude) {
    const auto frames = static_cast<size_t>(seconds * rate);
    Bytes b;
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / rate);
        // Amplitude must stay within 1.0 for the result to fit 16 bits; 0.5 peaks near 16384.
        const auto s = static_cast<int16_t>(std::lround(v * 32767));
        for (uint16_t c = 0; c < channels; ++c)
            b.le16(static_cast<uint16_t>(s));
    }
    return b.data();
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + p.string());
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::filesystem::path& p, std::string_view text) {
    WriteFile(p, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an exception.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::filesystem::path& p) {
    auto b = ReadFile(p);
    return {b.begin(), b.end()};
}

} // namespace tsln::test
