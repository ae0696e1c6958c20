#include "core/encode/Mp3Verify.h"
#include "core/encode/Mp3Frames.h"
#include "core/io/ReadOnlyFile.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Reads a file front to back in large blocks and keeps at least one whole frame in view.
class TBlockReader {
public:
    explicit TBlockReader(const TReadOnlyFile& file) : file_(file) {}
    // Makes at least `want` bytes (or what is left of the file) visible from Data().
    void Need(size_t want) {
        if (buffer_.size() - at_ >= want || read_ >= file_.Size()) return;
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(at_));
        at_ = 0;
        const size_t keep = buffer_.size();
        const size_t block = std::max<size_t>(want, 1 << 20);
        buffer_.resize(keep + block);
        const size_t got = file_.ReadAt(read_, buffer_.data() + keep, block);
        buffer_.resize(keep + got);
        read_ += int64_t(got);
    }
    const uint8_t* Data() const { return buffer_.data() + at_; }
    size_t Available() const { return buffer_.size() - at_; }
    void Skip(size_t n) {
        at_ += n;
        position_ += int64_t(n);
    }
    int64_t Position() const { return position_; }

private:
    const TReadOnlyFile& file_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;
    int64_t read_ = 0;
    int64_t position_ = 0;
};

uint32_t Synchsafe(const uint8_t* p) {
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 |
           uint32_t(p[3] & 0x7F);
}

std::string At(int64_t position) {
    return " at byte " + std::to_string(position);
}

// What the walk found that the decoder's count is held against.
struct TWalked {
    uint64_t frames = 0;  // audio frames, the information frame left out
    uint64_t samples = 0; // their sample frames, the encoder's delay and padding left in
    uint32_t trim = 0;    // the delay and padding the information frame tells
};

// The frames of the stream, walked one by one, with the information frame's claims held against
// them. Fills check.HasInfoFrame and check.Rate; returns the problem, or "".
std::string WalkFrames(const TReadOnlyFile& file, TMp3Check& check, TWalked& walked) {
    TBlockReader in(file);
    in.Need(10);
    if (in.Available() >= 10 && std::memcmp(in.Data(), "ID3", 3) == 0) {
        const uint8_t* h = in.Data();
        in.Skip(10 + Synchsafe(h + 6) + ((h[5] & 0x10) ? 10 : 0));
    }
    // Some writers pad a tag beyond the size it states.
    for (in.Need(1); in.Available() > 0 && in.Data()[0] == 0; in.Need(1))
        in.Skip(1);

    TStreamSummary summary;
    uint32_t delay = 0, padding = 0;
    uint64_t frames = 0, bytes = 0;
    uint16_t crc = 0;
    bool first = true;
    for (;;) {
        in.Need(8192);
        if (in.Available() == 0) break;
        TMp3Frame frame;
        if (!ParseMp3Frame(in.Data(), in.Available(), frame)) {
            const size_t left = in.Available();
            if (left == 128 && std::memcmp(in.Data(), "TAG", 3) == 0) break;
            if (left >= 8 && std::memcmp(in.Data(), "APETAGEX", 8) == 0) break;
            if (first) return "no MPEG audio frame" + At(in.Position());
            // A header that is whole but promises more bytes than are left: the file was cut.
            if (left >= 4 && in.Data()[0] == 0xFF && (in.Data()[1] & 0xE0) == 0xE0 && left < 2000)
                return "the stream ends inside a frame" + At(in.Position());
            return "damaged frame" + At(in.Position());
        }
        if (first && InfoTagAt(in.Data(), frame) != 0) {
            check.HasInfoFrame = ReadInfoTag(in.Data(), frame, summary, delay, padding);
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
    if (first) return "no MPEG audio frame";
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
    return {};
}

// The decoder's input: the file in large blocks. Its own reader asks for a frame's few hundred
// bytes at a time, a system call each, which cost about as much as decoding them.
class TDecoderInput {
public:
    explicit TDecoderInput(const TReadOnlyFile& file) : file_(file) {}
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
                filled_ = file_.ReadAt(position_, block_.data(), block_.size());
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
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : file_.Size();
        if (base + offset < 0) return -1;
        position_ = base + offset;
        return off_t(position_);
    }

    const TReadOnlyFile& file_;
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
    TDecoderInput input(file);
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

TMp3Check CheckMp3(const std::string& path, std::optional<TExpectedLength> expected) {
    TMp3Check check;
    TWalked walked;
    TReadOnlyFile file;
    check.Problem = file.Open(path) ? WalkFrames(file, check, walked) : "cannot open the file";
    if (check.Problem.empty()) check.Problem = Decode(file, walked);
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
        else // the encoder's delay and padding stay in: at least the input, at most a few frames more
            fits = check.Samples + slack >= want && check.Samples <= want + 4 * 1152;
        if (!fits)
            check.Problem = "decodes to " + std::to_string(check.Samples) + " samples, " +
                            (check.HasInfoFrame ? "" : "at least ") + std::to_string(want) +
                            " expected";
    }
    check.Ok = check.Problem.empty();
    return check;
}
