#pragma once
// The one walk over an AIFF or AIFF-C file's chunks, shared by the header reader and the tag
// reader, so that both see the same chunks.
//
//   TAiffChunkWalker walk(file);
//   for (TRiffChunk c; walk.Next(c);)
//       if (c.Is("COMM")) ... file.ReadAt(c.body, ...)
#include "core/io/ReadOnlyFile.h"
#include "core/io/RiffChunks.h"

#include <cstdint>

// "FORM" at bytes 0..3 and "AIFF" or "AIFC" at 8..11. The form's own size is not consulted: a
// wrong one must not hide the chunks that are there.
enum class TAiffForm { None, Aiff, Aifc };
TAiffForm ReadAiffForm(const TReadOnlyFile& file);

// Chunks are walked up to this many, and only within the file.
inline constexpr int kMaxAiffChunks = 64;

// An AIFF chunk has a RIFF chunk's shape with a big-endian size; its body is always padded to an
// even length.
class TAiffChunkWalker {
public:
    explicit TAiffChunkWalker(const TReadOnlyFile& file) : file_(file) {}

    // The next chunk whose whole 8-byte header lies in the file; false at the end of the list.
    bool Next(TRiffChunk& chunk);

private:
    const TReadOnlyFile& file_;
    int64_t next_ = 12;
    int left_ = kMaxAiffChunks;
};
