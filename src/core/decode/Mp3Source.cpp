#include "core/decode/Mp3Source.h"

#include "core/Errors.h"
#include "core/io/ReadOnlyFile.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Seconds(int64_t frames, uint32_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", double(frames) / double(rate));
    return text;
}

} // namespace

TMp3Source::TMp3Source(const std::string& path) : path_(path) {
    // Opened by us so that only a regular file is read and the descriptor is closed on exec; the
    // decoder reads through it and is given no name to open on its own.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        throw EFOpenError("Cannot open file " + path_ + ": " + WhyNotReadable(path_));
    }
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    mh_ = mpg123_new(nullptr, &err);
    if (!mh_) {
        Close();
        throw ELameError("Read Error: " + path_ + ": " + mpg123_plain_strerror(err));
    }
    // The tags are read by the tag readers, within their own limits; the decoder only steps over
    // them, so a picture of any size is never held here. A player's gapless trimming is what a
    // copy of the music needs too.
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_GAPLESS, 0);
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open_fd(mh_, fd_) != MPG123_OK ||
        mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) {
        const std::string why = mpg123_strerror(mh_);
        Close();
        throw ELameError("Read Error: " + path_ + ": no MPEG audio could be decoded (" + why + ")");
    }
    if (rate <= 0 || static_cast<unsigned long>(rate) < kLowestInputRate ||
        static_cast<unsigned long>(rate) > kHighestInputRate) {
        Close();
        throw ELameError("Unsupported MP3 format: " +
                         RateOutOfBounds(uint32_t(std::max(0L, rate))));
    }
    channels_ = static_cast<uint16_t>(channels == 1 ? 1 : 2);
    rate_ = static_cast<uint32_t>(rate);
    // The first frame's shape holds for the whole stream: a later frame of another channel count
    // is brought to it by the decoder, so the coder never meets a change.
    mpg123_format_none(mh_);
    mpg123_format(mh_, rate, channels_ == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32);

    // Before the frames are counted the length is the information frame's; a stream shorter than
    // it says was cut.
    double delay = -1;
    long delayState = -1;
    const bool infoFrame =
        mpg123_getstate(mh_, MPG123_ENC_DELAY, &delayState, &delay) == MPG123_OK && delayState >= 0;
    const off_t claimed = infoFrame ? mpg123_length(mh_) : off_t(-1);
    if (mpg123_scan(mh_) != MPG123_OK || mpg123_length(mh_) < 0) {
        const std::string why = mpg123_strerror(mh_);
        Close();
        throw ELameError("Read Error: " + path_ + ": the MP3 stream cannot be walked (" + why +
                         ")");
    }
    total_ = mpg123_length(mh_);
    if (claimed > total_)
        cutShort_ = "the file is cut short: " + Seconds(total_, rate_) + " of the " +
                    Seconds(claimed, rate_) + " its information frame promises were converted";
}

TMp3Source::~TMp3Source() {
    Close();
}

void TMp3Source::Close() {
    if (mh_) {
        mpg123_close(mh_);
        mpg123_delete(mh_);
    }
    mh_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TMp3Source::Damaged(const std::string& why) {
    stopped_ = true;
    stopAt_ = position_;
    damaged_ = "the MP3 stream is damaged (" + why + "): " + Seconds(position_, rate_) + " of " +
               Seconds(total_, rate_) + " could be decoded, the rest is silence";
}

std::string TMp3Source::Warning() const {
    if (cutShort_.empty() || damaged_.empty()) return cutShort_ + damaged_;
    return cutShort_ + "; " + damaged_;
}

size_t TMp3Source::Read(float* out, size_t frames) {
    frames = size_t(std::min<int64_t>(int64_t(frames), std::max<int64_t>(0, total_ - position_)));
    const size_t frameBytes = sizeof(float) * channels_;
    size_t got = 0;
    while (got < frames && !stopped_) {
        size_t done = 0;
        const int r = mpg123_read(mh_, reinterpret_cast<unsigned char*>(out + got * channels_),
                                  (frames - got) * frameBytes, &done);
        got += done / frameBytes;
        position_ += int64_t(done / frameBytes);
        if (r == MPG123_OK) continue;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(mh_, &rate, &channels, &encoding);
            if (rate != long(rate_)) Damaged("the sample rate changes to " + std::to_string(rate));
            continue;
        }
        if (r == MPG123_DONE) {
            if (position_ < total_) Damaged("it ends early");
            break;
        }
        Damaged(mpg123_strerror(mh_));
    }
    // What the decoder could not give is silence, so the stream keeps the length it was counted.
    if (stopped_ && got < frames) {
        std::fill(out + got * channels_, out + frames * channels_, 0.0f);
        position_ += int64_t(frames - got);
        got = frames;
    }
    // LAME aborts the process on NaN and misbehaves beyond full scale.
    for (size_t i = 0, n = got * channels_; i < n; ++i) {
        const float v = out[i];
        out[i] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
    return got;
}

void TMp3Source::Seek(int64_t frame) {
    if (frame < 0 || frame > total_)
        throw ELameError("Read Error: " + path_ + ": cannot move to sample frame " +
                         std::to_string(frame));
    // Past where the decoder gave up there is only the silence that stands for the rest.
    if (stopAt_ >= 0 && frame >= stopAt_) {
        stopped_ = true;
        position_ = frame;
        return;
    }
    if (mpg123_seek(mh_, off_t(frame), SEEK_SET) < 0)
        throw ELameError("Read Error: " + path_ + ": cannot move to sample frame " +
                         std::to_string(frame) + ": " + mpg123_strerror(mh_));
    stopped_ = false;
    position_ = frame;
}
