#include "core/identify/WavHeader.h"

#include "core/io/ByteOrder.h"
#include "core/io/ReadOnlyFile.h"
#include "core/io/RiffChunks.h"

#include <array>
#include <cstring>

namespace {

using Block = std::array<uint8_t, 44>;

bool Is(const uint8_t* p, const char (&id)[5]) {
    return std::memcmp(p, id, 4) == 0;
}

} // namespace

void TWavHeader::Clear() {
    *this = TWavHeader{};
}

bool TWavHeader::Load(const std::string& path) {
    Clear();
    Block block{};
    TReadOnlyFile file;
    if (!file.Open(path)) return false;
    if (file.ReadAt(0, block.data(), 40) != 40) return false;

    const bool riffWave = WaveFormOf(block.data(), 12) == TWaveForm::Riff;
    int64_t formatPos = 12;
    if (riffWave && !Is(&block[12], "fmt ")) {
        // Recorders and editors often put JUNK, bext or LIST first: lay the "fmt " chunk's header
        // and the 20 bytes after it into the block where the canonical header holds them, and
        // read on relative to it.
        TRiffChunk format;
        if (!FindFormatChunk(file, format)) return true; // read fine, but no acceptable header
        if (file.ReadAt(format.position, block.data() + 12, 28) != 28) return false;
        formatPos = format.position;
    }

    if (!Is(&block[36], "data")) {
        // A 16-byte format chunk followed by a fact chunk has its sample count here; other
        // layouts read whatever lies at that place, as the header of the file says.
        const int64_t countPos = formatPos + 16 + static_cast<int64_t>(ReadLE32(&block[16]));
        if (countPos >= file.Size() || file.ReadAt(countPos, &block[40], 4) != 4) return false;
    }

    const uint16_t channels = ReadLE16(&block[22]);
    if (!riffWave || !Is(&block[12], "fmt ")) return true;
    if (channels != 1 && channels != 2) {
        RefusedChannels = channels;
        return true;
    }

    HeaderValid = true;
    FormatTag = ReadLE16(&block[20]);
    ChannelCount = block[22];
    SamplesPerSecond = ReadLE32(&block[24]);
    BytesPerSecond = ReadLE32(&block[28]);
    BlockAlign = ReadLE16(&block[32]);
    BitsPerSample = block[34];
    SampleCount = ReadLE32(&block[40]);
    if (TRiffData data; FindDataChunk(file, data)) DataBytes = data.bytes;
    return true;
}

double TWavHeader::Duration() const {
    return BytesPerSecond ? double(DataBytes) / BytesPerSecond : 0;
}
