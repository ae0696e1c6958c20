/*
 * Presents a stretch of one audio source as a source of its own. The wrapper owns the inner
 * source, passes shape queries and reads through to it, and adds the stretch's start when seeking.
 * Its own position counts from the stretch's start and bounds each read.
 */
#include "core/decode/AudioSource.h"

#include "core/Errors.h"

#include <algorithm>

std::string RateOutOfBounds(uint32_t rate) {
    return "sample rate " + std::to_string(rate) + " Hz (from " + std::to_string(kLowestInputRate) +
           " to " + std::to_string(kHighestInputRate) + " Hz can be converted)";
}

size_t SampleFormBytes(TSampleForm form) {
    return form == TSampleForm::Int16 ? 2 : 4;
}

namespace {

class TRangeSource final : public TAudioSource {
public:
    TRangeSource(std::unique_ptr<TAudioSource> inner, int64_t first, int64_t frames)
        : inner_(std::move(inner)), first_(first) {
        const int64_t total = inner_->TotalFrames();
        // A start equal to the total passes and gives an empty stretch; with an unknown total only
        // a negative start is refused.
        if (first < 0 || (total >= 0 && (first > total || (frames >= 0 && first + frames > total))))
            throw ELameError("Read Error: " + inner_->Path() + ": the track lies past its end");
        frames_ = frames >= 0 ? frames : total >= 0 ? total - first : UnknownLength;
        // A stretch starting at 0 is not sought, so its source must arrive unread.
        if (first_ > 0) inner_->Seek(first_);
    }
    const std::string& Path() const override { return inner_->Path(); }
    uint16_t Channels() const override { return inner_->Channels(); }
    uint32_t SampleRate() const override { return inner_->SampleRate(); }
    int64_t TotalFrames() const override { return frames_; }
    TSampleForm Form() const override { return inner_->Form(); }
    std::string Warning() const override { return inner_->Warning(); }
    size_t Read(void* buffer, size_t frames) override {
        // With 1000 frames in the stretch and 900 read, a request for 256 becomes 100; an unknown
        // length leaves requests uncut.
        if (frames_ >= 0)
            frames = static_cast<size_t>(std::min<int64_t>(int64_t(frames), frames_ - position_));
        if (frames == 0) return 0;
        const size_t got = inner_->Read(buffer, frames);
        position_ += static_cast<int64_t>(got);
        return got;
    }
    void Seek(int64_t frame) override {
        // Seeking first keeps the old position if the inner source throws.
        inner_->Seek(first_ + frame);
        position_ = frame;
    }

private:
    std::unique_ptr<TAudioSource> inner_;
    int64_t first_ = 0;
    int64_t frames_ = UnknownLength;
    int64_t position_ = 0;
};

} // namespace

std::unique_ptr<TAudioSource> LimitAudioSource(std::unique_ptr<TAudioSource> source, int64_t first,
                                               int64_t frames) {
    return std::make_unique<TRangeSource>(std::move(source), first, frames);
}
