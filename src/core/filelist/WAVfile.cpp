#include "core/filelist/WAVfile.h"

#include "core/filelist/ReadOnlyFile.h"

#include <array>
#include <cstring>

namespace {

using Block = std::array<uint8_t, 44>;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
bool Is(const uint8_t* p, const char (&id)[5]) {
    return std::memcmp(p, id, 4) == 0;
}

enum class Found { Format, None, Truncated };

// Recorders and editors often put JUNK, bext or LIST before "fmt ". Walk the chunk list from
// offset 12 and, when "fmt " turns up, lay its header and the 16 bytes after it into the block
// exactly where they sit in the canonical header. The returned value is the file position of the
// "fmt " chunk header, so that the following reads stay relative to it.
Found LocateFormatChunk(const TReadOnlyFile& file, Block& block, int64_t& chunkPos) {
    int64_t pos = 12;
    for (int i = 0; i <= TWAVfile::MaxChunksBeforeFormat; ++i) {
        if (pos + 8 > TWAVfile::ChunkSearchLimit) return Found::None;
        uint8_t head[8];
        if (file.ReadAt(pos, head, 8) != 8) return Found::None;
        if (Is(head, "fmt ")) {
            // The same 28 bytes that the canonical layout holds at 12..39.
            if (file.ReadAt(pos, block.data() + 12, 28) != 28) return Found::Truncated;
            chunkPos = pos;
            return Found::Format;
        }
        const int64_t size = Le32(head + 4);
        pos += 8 + size + (size & 1);
    }
    return Found::None;
}

} // namespace

void TWAVfile::Clear() {
    *this = TWAVfile{};
}

bool TWAVfile::Load(const std::string& path) {
    Clear();
    Block block{};
    TReadOnlyFile file;
    if (!file.Open(path)) return false;
    if (file.ReadAt(0, block.data(), 40) != 40) return false;

    int64_t formatPos = 12;
    if (Is(&block[0], "RIFF") && Is(&block[8], "WAVE") && !Is(&block[12], "fmt ")) {
        switch (LocateFormatChunk(file, block, formatPos)) {
        case Found::Format:
            break;
        case Found::Truncated:
            return false;
        case Found::None:
            return true; // read fine, but no acceptable header
        }
    }

    if (!Is(&block[36], "data")) {
        // A 16-byte format chunk followed by a fact chunk has its sample count here; other
        // layouts read whatever lies at that place, as the header of the file says.
        const int64_t countPos = formatPos + 16 + static_cast<int64_t>(Le32(&block[16]));
        if (countPos >= file.Size() || file.ReadAt(countPos, &block[40], 4) != 4) return false;
    }
    file.Close();

    const uint16_t channels = Le16(&block[22]);
    if (!Is(&block[0], "RIFF") || !Is(&block[8], "WAVE") || !Is(&block[12], "fmt ") ||
        (channels != 1 && channels != 2))
        return true;

    HeaderValid = true;
    FormatTag = Le16(&block[20]);
    ChannelCount = block[22];
    SamplesPerSecond = Le32(&block[24]);
    BytesPerSecond = Le32(&block[28]);
    BlockAlign = Le16(&block[32]);
    BitsPerSample = block[34];
    SampleCount = Le32(&block[40]);
    return true;
}
