#include "core/encode/Mp3Verify.h"
#include "core/encode/Mp3Frames.h"
#include "core/io/ByteOrder.h"
#include "core/io/ReadOnlyFile.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Reads a stretch of a file front to back in large blocks and keeps at least one whole frame in
// view. Every count is held to the stretch: a skip never moves past what was read, and nothing
// beyond the stretch's end is ever shown.
class TBlockReader {
public:
    TBlockReader(const TReadOnlyFile& file, int64_t begin, int64_t end)
        : file_(file), position_(begin), bufferAt_(begin), end_(std::max(begin, end)) {}
    // Makes `want` bytes (or what is left of the stretch) visible from Data().
    void Need(size_t want) {
        want = size_t(std::min<int64_t>(int64_t(want), end_ - position_));
        if (Available() >= want) return;
        const size_t keep = Available();
        buffer_.erase(buffer_.begin(), buffer_.end() - std::ptrdiff_t(keep));
        bufferAt_ = position_;
        const size_t block = size_t(std::min<int64_t>(std::max<int64_t>(int64_t(want), 1 << 20),
                                                      end_ - position_ - int64_t(keep)));
        buffer_.resize(keep + block);
        const size_t got = file_.ReadAt(position_ + int64_t(keep), buffer_.data() + keep, block);
        buffer_.resize(keep + got);
    }
    const uint8_t* Data() const { return buffer_.data() + (position_ - bufferAt_); }
    size_t Available() const { return buffer_.size() - size_t(position_ - bufferAt_); }
    void Skip(size_t n) { position_ += int64_t(std::min(n, Available())); }
    int64_t Position() const { return position_; }
    int64_t Left() const { return end_ - position_; }

private:
    const TReadOnlyFile& file_;
    std::vector<uint8_t> buffer_;
    int64_t position_;
    int64_t bufferAt_; // where buffer_[0] lies in the file
    int64_t end_;
};

uint32_t Synchsafe(const uint8_t* p) {
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 |
           uint32_t(p[3] & 0x7F);
}

std::string At(int64_t position) {
    return " at byte " + std::to_string(position);
}

// Where the audio lies: after the ID3v2 tags at the front, before the APE, ID3v2 and ID3v1 tags
// at the end. A tag is passed over by its stated size, so a cover of any size costs two reads;
// a size that runs past the file is a problem, not a reason to read past it.
struct TAudioSpan {
    int64_t begin = 0;
    int64_t end = 0;
    std::string problem;
};

TAudioSpan FindAudio(const TReadOnlyFile& file) {
    TAudioSpan span;
    const int64_t size = file.Size();
    span.end = size;
    uint8_t h[32];
    // Tags may follow each other (a tagger that prepended a second one).
    while (size - span.begin >= 10 && file.ReadAt(span.begin, h, 10) == 10 &&
           std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF && h[4] != 0xFF) {
        const int64_t tag = 10 + int64_t(Synchsafe(h + 6)) + ((h[5] & 0x10) ? 10 : 0);
        if (tag > size - span.begin) {
            span.problem = "the ID3v2 tag" + At(span.begin) + " claims " + std::to_string(tag) +
                           " bytes, more than the file has";
            return span;
        }
        span.begin += tag;
    }
    // From the end: ID3v1 last, then APE tags and appended ID3v2 tags before it, in any order.
    if (span.end - span.begin >= 128 && file.ReadAt(span.end - 128, h, 3) == 3 &&
        std::memcmp(h, "TAG", 3) == 0)
        span.end -= 128;
    for (bool found = true; found;) {
        found = false;
        if (span.end - span.begin >= 32 && file.ReadAt(span.end - 32, h, 32) == 32 &&
            std::memcmp(h, "APETAGEX", 8) == 0) {
            // The size counts the items and this footer; a header before them is not counted.
            const int64_t tag = int64_t(ReadLE32(h + 12)) + ((ReadLE32(h + 20) >> 31) ? 32 : 0);
            if (tag >= 32 && tag <= span.end - span.begin) {
                span.end -= tag;
                found = true;
            }
        } else if (span.end - span.begin >= 10 && file.ReadAt(span.end - 10, h, 10) == 10 &&
                   std::memcmp(h, "3DI", 3) == 0) {
            const int64_t tag = 20 + int64_t(Synchsafe(h + 6));
            if (tag <= span.end - span.begin) {
                span.end -= tag;
                found = true;
            }
        }
    }
    return span;
}

// What the walk found that the decoder's count is held against.
struct TWalked {
    uint64_t frames = 0;  // audio frames, the information frame left out
    uint64_t samples = 0; // their sample frames, the encoder's delay and padding left in
    uint32_t trim = 0;    // the delay and padding the information frame tells
    int64_t begin = 0;    // the first frame
    int64_t end = 0;      // where the last frame ends
};

// The frames of the stream, walked one by one, with the information frame's claims held against
// them. Fills check.HasInfoFrame and check.Rate; returns the problem, or "".
std::string WalkFrames(const TReadOnlyFile& file, TMp3Check& check, TWalked& walked) {
    const TAudioSpan span = FindAudio(file);
    if (!span.problem.empty()) return span.problem;
    TBlockReader in(file, span.begin, span.end);
    // Some writers pad a tag beyond the size it states.
    for (in.Need(1); in.Available() > 0 && in.Data()[0] == 0; in.Need(1))
        in.Skip(1);
    walked.begin = in.Position();

    TStreamSummary summary;
    uint32_t delay = 0, padding = 0;
    uint64_t frames = 0, bytes = 0;
    uint16_t crc = 0;
    bool first = true;
    for (;;) {
        in.Need(8192);
        if (in.Available() == 0) {
            if (in.Left() > 0) return "the file cannot be read" + At(in.Position());
            break;
        }
        TMp3Frame frame;
        if (!ParseMp3Frame(in.Data(), in.Available(), frame)) {
            const size_t left = in.Available();
            if (first) return "no MPEG audio frame" + At(in.Position());
            // A header that is whole but promises more bytes than are left: the file was cut.
            if (left >= 4 && in.Data()[0] == 0xFF && (in.Data()[1] & 0xE0) == 0xE0 && left < 2000)
                return "the stream ends inside a frame" + At(in.Position());
            return "damaged frame" + At(in.Position());
        }
        if (first && InfoTagAt(in.Data(), frame) != 0) {
            check.HasInfoFrame = ReadInfoTag(in.Data(), frame, summary, delay, padding);
            if (check.HasInfoFrame && !InfoTagCrcMatches(in.Data(), frame))
                return "the information frame is damaged" + At(in.Position());
        } else {
            ++frames;
            walked.samples += frame.samples;
            check.Rate = frame.sampleRate;
            if (check.HasInfoFrame) crc = LameCrc16(crc, in.Data(), frame.size);
        }
        bytes += frame.size;
        first = false;
        in.Skip(frame.size);
    }
    if (first) return "no MPEG audio frame" + (span.begin > 0 ? At(span.begin) : std::string());
    if (check.HasInfoFrame) {
        if (frames != summary.frames)
            return std::to_string(frames) + " frames where the information frame says " +
                   std::to_string(summary.frames);
        if (summary.bytes != 0 && bytes != summary.bytes)
            return std::to_string(bytes) + " bytes where the information frame says " +
                   std::to_string(summary.bytes);
        if (crc != summary.musicCrc) return "the stream's checksum does not match";
        walked.trim = delay + padding;
    }
    walked.frames = frames;
    walked.end = in.Position();
    return {};
}

// The decoder's input: the frames the walk found, in large blocks. Its own reader asks for a
// frame's few hundred bytes at a time, a system call each, which cost about as much as decoding
// them; and the tags around the frames are the walk's business, not the decoder's.
class TDecoderInput {
public:
    TDecoderInput(const TReadOnlyFile& file, int64_t begin, int64_t end)
        : file_(file), begin_(begin), end_(end) {}
    static mpg123_ssize_t Read(void* self, void* to, size_t count) {
        return static_cast<TDecoderInput*>(self)->Read(static_cast<uint8_t*>(to), count);
    }
    static off_t Seek(void* self, off_t offset, int whence) {
        return static_cast<TDecoderInput*>(self)->Seek(offset, whence);
    }

private:
    mpg123_ssize_t Read(uint8_t* to, size_t count) {
        size_t done = 0;
        while (done < count) {
            if (position_ < start_ || position_ >= start_ + int64_t(filled_)) {
                start_ = position_;
                const int64_t left = std::max<int64_t>(0, end_ - begin_ - position_);
                filled_ = file_.ReadAt(begin_ + position_, block_.data(),
                                       size_t(std::min<int64_t>(left, int64_t(block_.size()))));
                if (filled_ == 0) break;
            }
            const size_t at = size_t(position_ - start_);
            const size_t n = std::min(count - done, filled_ - at);
            std::memcpy(to + done, block_.data() + at, n);
            done += n;
            position_ += int64_t(n);
        }
        return mpg123_ssize_t(done);
    }
    off_t Seek(off_t offset, int whence) {
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? position_
                                                  : end_ - begin_;
        if (base + offset < 0) return -1;
        position_ = base + offset;
        return off_t(position_);
    }

    const TReadOnlyFile& file_;
    const int64_t begin_, end_;
    std::vector<uint8_t> block_ = std::vector<uint8_t>(size_t(1) << 18);
    int64_t start_ = 0;
    size_t filled_ = 0;
    int64_t position_ = 0;
};

// Every frame must get through the decoder, but nobody listens to what comes out: so it makes one
// channel, in its own float format, which spares half the synthesis and none of the reading of
// the stream (both channels' data are still unpacked to find the next granule). Fewer samples
// (a lower rate) would not do: the decoder offers no output rate below 8000 Hz. The length is
// counted in frames, against the walk.
std::string Decode(const TReadOnlyFile& file, const TWalked& walked) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err),
                                                                mpg123_delete);
    if (!mh) return std::string("decoder: ") + mpg123_plain_strerror(err);
    // A lost sync is an error here, not something to step over as a player would; trimming the
    // edges for gapless playback is a player's work too.
    mpg123_param(mh.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh.get(), MPG123_ADD_FLAGS,
                 MPG123_QUIET | MPG123_NO_RESYNC | MPG123_FORCE_MONO | MPG123_MONO_LEFT |
                     MPG123_FORCE_FLOAT,
                 0);
    TDecoderInput input(file, walked.begin, walked.end);
    if (mpg123_replace_reader_handle(mh.get(), &TDecoderInput::Read, &TDecoderInput::Seek,
                                     nullptr) != MPG123_OK ||
        mpg123_open_handle(mh.get(), &input) != MPG123_OK)
        return std::string("decoder: ") + mpg123_strerror(mh.get());
    uint64_t decoded = 0;
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(mh.get(), &num, &audio, &bytes);
        if (r == MPG123_NEW_FORMAT) continue;
        if (r == MPG123_DONE) break;
        if (r != MPG123_OK) return std::string("decoder: ") + mpg123_strerror(mh.get());
        ++decoded;
    }
    if (decoded != walked.frames)
        return "the decoder read " + std::to_string(decoded) + " of " +
               std::to_string(walked.frames) + " frames";
    return {};
}

} // namespace

TMp3Check CheckMp3(const std::string& path, std::optional<TExpectedLength> expected,
                   TMp3CheckDepth depth) {
    TMp3Check check;
    TWalked walked;
    TReadOnlyFile file;
    check.Problem = file.Open(path) ? WalkFrames(file, check, walked) : "cannot open the file";
    if (check.Problem.empty() && depth == TMp3CheckDepth::Decode)
        check.Problem = Decode(file, walked);
    if (check.Problem.empty())
        check.Samples = walked.samples > walked.trim ? walked.samples - walked.trim : 0;
    if (check.Problem.empty() && expected && expected->Rate > 0) {
        const uint64_t want =
            check.Rate == expected->Rate
                ? expected->Frames
                : (expected->Frames * check.Rate + expected->Rate / 2) / expected->Rate;
        // A resampled stream may differ by the resampler's rounding at either end; one shorter
        // than a granule comes out as long as the resampler's first block (up to a granule).
        const uint64_t slack = check.Rate == expected->Rate ? 0 : want < 576 ? 576 : 2;
        bool fits;
        if (check.HasInfoFrame)
            fits = check.Samples + slack >= want && check.Samples <= want + slack;
        else // the encoder's delay and padding stay in: at least the input, at most a few frames
             // more
            fits = check.Samples + slack >= want && check.Samples <= want + 4 * 1152;
        if (!fits)
            check.Problem = "decodes to " + std::to_string(check.Samples) + " samples, " +
                            (check.HasInfoFrame ? "" : "at least ") + std::to_string(want) +
                            " expected";
    }
    check.Ok = check.Problem.empty();
    return check;
}
