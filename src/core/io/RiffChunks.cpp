/*
 * Recognises a wave file by its first 12 bytes and steps through its chunks to find the format and
 * the data. The walker reads one header per call and works out the next position before it
 * returns; both searches are loops over it that stop at the first match.
 */
#include "core/io/RiffChunks.h"

#include "core/io/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsChunkIdAt(const TReadOnlyFile& file, int64_t pos) {
    uint8_t id[4];
    return file.ReadAt(pos, id, 4) == 4 &&
           std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; }) &&
           id[0] != ' ';
}

} // namespace

TWaveForm WaveFormOf(const uint8_t* head, size_t length) {
    if (length < 12 || std::memcmp(head + 8, "WAVE", 4) != 0) return TWaveForm::None;
    if (std::memcmp(head, "RIFF", 4) == 0) return TWaveForm::Riff;
    if (std::memcmp(head, "RIFX", 4) == 0) return TWaveForm::Rifx;
    return TWaveForm::None;
}

TWaveForm ReadWaveForm(const TReadOnlyFile& file) {
    uint8_t head[12];
    return WaveFormOf(head, file.ReadAt(0, head, sizeof head));
}

bool TRiffChunk::Is(const char (&name)[5]) const {
    return std::memcmp(id, name, 4) == 0;
}

int64_t NextChunkPosition(const TReadOnlyFile& file, const TRiffChunk& chunk) {
    const int64_t end = chunk.End();
    // An odd-sized chunk is normally followed by a pad byte, but some files lack it. With the end
    // at 49, an id found right there means the next chunk is at 49, otherwise at 50.
    return (chunk.size & 1) && !IsChunkIdAt(file, end) ? end + 1 : end;
}

bool TRiffChunkWalker::Next(TRiffChunk& chunk) {
    // The budget left_ bounds the walk however many tiny chunks a file holds.
    if (left_ <= 0 || next_ + 8 > file_.Size()) return false;
    uint8_t head[8];
    if (file_.ReadAt(next_, head, 8) != 8) return false;
    --left_;
    std::memcpy(chunk.id, head, 4);
    chunk.size = ReadLE32(head + 4);
    chunk.position = next_;
    chunk.body = next_ + 8;
    next_ = NextChunkPosition(file_, chunk);
    return true;
}

bool FindFormatChunk(const TReadOnlyFile& file, TRiffChunk& format) {
    // Starts after the 12-byte file header; the extra one is the format chunk itself.
    TRiffChunkWalker walk(file, 12, kMaxChunksBeforeFormat + 1);
    TRiffChunk c;
    while (walk.Next(c)) {
        if (c.position + 8 > kFormatSearchLimit) return false;
        if (c.Is("fmt ")) {
            format = c;
            return true;
        }
    }
    return false;
}

bool FindDataChunk(const TReadOnlyFile& file, TRiffData& data) {
    TRiffChunkWalker walk(file);
    TRiffChunk c;
    while (walk.Next(c))
        if (c.Is("data")) {
            // Both sizes are taken as length unknown, so the data runs to the file's end.
            const bool streamed = c.size == 0 || c.size == 0xFFFFFFFFu;
            data.chunk = c;
            data.cut = !streamed && c.End() > file.Size();
            // With the body at 44, a stated size of 1000 and a file of 544 bytes, cut is set and
            // bytes is 500.
            data.bytes = streamed || data.cut ? file.Size() - c.body : int64_t{c.size};
            return true;
        }
    return false;
}
