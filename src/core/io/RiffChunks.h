#pragma once
// The one walk over a RIFF file's chunk list, shared by identification, the coder's WAV reading
// and the tag readers, so that a file gets the same answer wherever it is asked about.
//
//   TRiffChunkWalker walk(file);
//   for (TRiffChunk c; walk.Next(c);)
//       if (c.Is("bext")) ... file.ReadAt(c.body, ...)
#include "core/io/ReadOnlyFile.h"

#include <cstddef>
#include <cstdint>

// The RIFF/WAVE rule, the one place that says whether a file is a WAV file: "RIFF" at bytes 0..3
// (or "RIFX", the big-endian form, which nothing here reads and the coder refuses by name) and
// "WAVE" at 8..11. The RIFF size at 4..7 is not consulted: writers that stream or crash leave it
// 0 or past the end, and the chunks say what the file holds.
enum class TWaveForm { None, Riff, Rifx };
TWaveForm WaveFormOf(const uint8_t* head, size_t length);
TWaveForm ReadWaveForm(const TReadOnlyFile& file);

struct TRiffChunk {
    char id[4] = {};
    uint32_t size = 0;    // as the header says; the body may end early in a cut file
    int64_t position = 0; // of the 8-byte header
    int64_t body = 0;     // position + 8

    bool Is(const char (&name)[5]) const;
    // Where the body ends as the header says: past the end of the file when it was cut short.
    int64_t End() const { return body + int64_t{size}; }
};

// The pad-byte rule: an odd-sized chunk is followed by a pad byte, which some writers leave out.
// Where a chunk id (four printable characters, never a zero byte) stands directly after the body,
// there is no pad. Returns where the chunk after `chunk` begins.
int64_t NextChunkPosition(const TReadOnlyFile& file, const TRiffChunk& chunk);

class TRiffChunkWalker {
public:
    // `first`: where the first chunk header lies (12 in a RIFF file, after "RIFF", size, form).
    // `maxChunks` bounds the walk over a file made of nothing but tiny chunks.
    explicit TRiffChunkWalker(const TReadOnlyFile& file, int64_t first = 12, int maxChunks = 4096)
        : file_(file), next_(first), left_(maxChunks) {}

    // The next chunk whose whole 8-byte header lies in the file; false at the end of the list.
    bool Next(TRiffChunk& chunk);

private:
    const TReadOnlyFile& file_;
    int64_t next_;
    int left_;
};

// Where "fmt " may stand in a WAV file: other chunks (JUNK, bext, LIST...) may come first, but
// its header must start within the first 64 KiB, after at most 16 other chunks. False when there
// is no "fmt " within that reach.
inline constexpr int64_t kFormatSearchLimit = 65536;
inline constexpr int kMaxChunksBeforeFormat = 16;
bool FindFormatChunk(const TReadOnlyFile& file, TRiffChunk& format);

// The sample data of a WAV file: its "data" chunk, and how many bytes of audio it holds. Writers
// that stream (or crash) leave 0 or 0xFFFFFFFF as its size, or a size past the end; the audio
// then runs to the end of the file. False when the file has no "data" chunk.
struct TRiffData {
    TRiffChunk chunk;
    int64_t bytes = 0;
    bool cut = false; // the header promised more than the file holds
};
bool FindDataChunk(const TReadOnlyFile& file, TRiffData& data);
