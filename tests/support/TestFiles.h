#pragma once
// Small fixtures built in code: a temporary folder per test and a little-endian byte builder
// for WAV headers, MPEG frames and tags.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tsln::test {

// A fresh folder under the system temp folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

class Bytes {
public:
    Bytes& u8(uint8_t v);
    Bytes& le16(uint16_t v);
    Bytes& le32(uint32_t v);
    Bytes& be16(uint16_t v);
    Bytes& be32(uint32_t v);
    Bytes& text(std::string_view s); // the characters, no terminator
    Bytes& raw(const std::vector<uint8_t>& b);
    Bytes& fill(size_t count, uint8_t v = 0);
    // A RIFF chunk: id, 32-bit size, body, and the pad byte an odd body needs.
    Bytes& chunk(std::string_view id, const std::vector<uint8_t>& body, bool pad = true);
    const std::vector<uint8_t>& data() const { return b_; }
    size_t size() const { return b_.size(); }
    operator const std::vector<uint8_t>&() const { return b_; }

private:
    std::vector<uint8_t> b_;
};

// The 16-byte body of a PCM "fmt " chunk (or longer with cbSize when extra is given).
std::vector<uint8_t> FmtBody(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits);
// The canonical 44-byte-header WAV around the given sample bytes.
std::vector<uint8_t> CanonicalWav(uint16_t channels, uint32_t rate, uint16_t bits,
                                  const std::vector<uint8_t>& samples, uint16_t formatTag = 1);
// Interleaved 16-bit sine samples as little-endian bytes.
std::vector<uint8_t> ToneS16(double freq, uint32_t rate, uint16_t channels, double seconds,
                             double amplitude = 0.5);

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
void WriteText(const std::filesystem::path& p, std::string_view text);
std::vector<uint8_t> ReadFile(const std::filesystem::path& p);
std::string ReadText(const std::filesystem::path& p);

} // namespace tsln::test
