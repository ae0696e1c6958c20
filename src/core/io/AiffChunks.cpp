/*
 * Recognises an AIFF or AIFF-C file by its first twelve bytes and steps from chunk header to chunk
 * header, leaving the bodies to the caller.
 */
#include "core/io/AiffChunks.h"

#include "core/io/ByteOrder.h"

#include <cstring>

TAiffForm ReadAiffForm(const TReadOnlyFile& file) {
    uint8_t head[12];
    if (file.ReadAt(0, head, sizeof head) != sizeof head || std::memcmp(head, "FORM", 4) != 0)
        return TAiffForm::None;
    if (std::memcmp(head + 8, "AIFF", 4) == 0) return TAiffForm::Aiff;
    if (std::memcmp(head + 8, "AIFC", 4) == 0) return TAiffForm::Aifc;
    return TAiffForm::None;
}

bool TAiffChunkWalker::Next(TRiffChunk& chunk) {
    if (left_ <= 0 || next_ + 8 > file_.Size()) return false;
    uint8_t head[8];
    if (file_.ReadAt(next_, head, 8) != 8) return false;
    --left_;
    std::memcpy(chunk.id, head, 4);
    chunk.size = ReadBE32(head + 4);
    chunk.position = next_;
    chunk.body = next_ + 8;
    // A chunk at 12 with size 5 ends at 25; its pad byte puts the next at 26.
    next_ = chunk.End() + (chunk.size & 1);
    return true;
}
