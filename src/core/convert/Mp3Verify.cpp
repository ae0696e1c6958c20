#include "core/convert/Mp3Verify.h"
#include "core/convert/Mp3Frames.h"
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

// The frames of the stream, walked one by one, with the information frame's claims held against
// them. Fills check.HasInfoFrame; returns the problem, or "".
std::string WalkFrames(const std::string& path, TMp3Check& check, uint32_t& infoPadding) {
    TReadOnlyFile file;
    if (!file.Open(path)) return "cannot open the file";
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
    uint32_t delay = 0;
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
            check.HasInfoFrame = ReadInfoTag(in.Data(), frame, summary, delay, infoPadding);
        } else {
            ++frames;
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
    }
    return {};
}

std::string Decode(const std::string& path, TMp3Check& check) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err),
                                                                mpg123_delete);
    if (!mh) return std::string("decoder: ") + mpg123_plain_strerror(err);
    // A lost sync is an error here, not something to step over as a player would.
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_NO_RESYNC, 0);
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK)
        return std::string("decoder: ") + mpg123_strerror(mh.get());
    long rate = 0;
    int channels = 0, encoding = 0;
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(mh.get(), &num, &audio, &bytes);
        if (r == MPG123_NEW_FORMAT) {
            mpg123_getformat(mh.get(), &rate, &channels, &encoding);
            continue;
        }
        if (r == MPG123_DONE) break;
        if (r != MPG123_OK) return std::string("decoder: ") + mpg123_strerror(mh.get());
        const int width = mpg123_encsize(encoding);
        if (channels > 0 && width > 0) check.Samples += bytes / size_t(channels * width);
    }
    check.Rate = uint32_t(rate);
    return {};
}

} // namespace

TMp3Check CheckMp3(const std::string& path, std::optional<TExpectedLength> expected) {
    TMp3Check check;
    uint32_t padding = 0;
    check.Problem = WalkFrames(path, check, padding);
    if (check.Problem.empty()) check.Problem = Decode(path, check);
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
