#pragma once
// The coder's reading of MP3 files through libmpg123, for MP3s that are encoded again (a device's
// bitrate cap): gapless (the encoder's delay and padding that the LAME information frame states
// are dropped), exactly as long as the stream's frames make it (counted frame header by frame
// header when the file is opened), samples as float, any frame reachable by Seek. A damaged or
// cut stream gives what can be decoded, and Warning() says so.
#include "core/decode/AudioSource.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct mpg123_handle_struct;

class TMp3Source final : public TAudioSource {
public:
    // Raises EFOpenError "Cannot open file <path>: <reason>" when the file cannot be opened,
    // ELameError "Read Error: <path>: <why>" when no MPEG audio can be decoded from it and
    // "Unsupported MP3 format: <what>" for a stream the coder cannot take.
    explicit TMp3Source(const std::string& path);
    ~TMp3Source() override;
    TMp3Source(const TMp3Source&) = delete;
    TMp3Source& operator=(const TMp3Source&) = delete;

    const std::string& Path() const override { return path_; }
    uint16_t Channels() const override { return channels_; }
    uint32_t SampleRate() const override { return rate_; }
    int64_t TotalFrames() const override { return total_; }
    TSampleForm Form() const override { return TSampleForm::Float32; }
    std::string Warning() const override;
    size_t Read(void* buffer, size_t frames) override {
        return Read(static_cast<float*>(buffer), frames);
    }
    void Seek(int64_t frame) override;
    // Up to `frames` interleaved frames into `buffer`, cleaned of NaN and held to full scale.
    // Where the decoder gives up before TotalFrames() the rest is silence, and Warning() says
    // how much was decoded.
    size_t Read(float* buffer, size_t frames);

private:
    void Close();
    void Damaged(const std::string& why);

    std::string path_;
    int fd_ = -1;
    mpg123_handle_struct* mh_ = nullptr;
    uint16_t channels_ = 0;
    uint32_t rate_ = 0;
    int64_t total_ = 0;
    int64_t position_ = 0;
    bool stopped_ = false; // the decoder gave up: silence from here to total_
    int64_t stopAt_ = -1;  // where it gave up
    std::string cutShort_; // the frames counted fall short of the information frame's length
    std::string damaged_;  // the decoder gave up before the frames counted
};
