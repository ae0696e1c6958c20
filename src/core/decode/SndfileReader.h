#pragma once
// The coder's reading of FLAC, AIFF/AIFF-C, Ogg Vorbis and Ogg Opus files through libsndfile:
// samples as float at full precision, decoded chunk by chunk (memory does not grow with the
// file), one or two channels.
#include "core/decode/AudioSource.h"
#include "core/identify/AudioHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

class TSndfileReader final : public TAudioSource {
public:
    // For a file whose header `header` (read from `path`) recognised. Raises EFOpenError
    // "Cannot open file <path>" when the file cannot be opened, ELameError
    // "Unsupported <type> format: <what>" for a stream the coder cannot take (more than two
    // channels) and "Read Error: <path>: the <type> stream is damaged or cut short (<reason>)" for
    // a file libsndfile cannot make sense of.
    TSndfileReader(const std::string& path, const TAudioHeader& header);
    ~TSndfileReader() override;
    TSndfileReader(const TSndfileReader&) = delete;
    TSndfileReader& operator=(const TSndfileReader&) = delete;

    const std::string& Path() const override { return path_; }
    uint16_t Channels() const override { return channels_; }
    uint32_t SampleRate() const override { return rate_; }
    int64_t TotalFrames() const override { return total_; } // or UnknownLength
    TSampleForm Form() const override { return TSampleForm::Float32; }
    size_t Read(void* buffer, size_t frames) override {
        return Read(static_cast<float*>(buffer), frames);
    }
    void Seek(int64_t frame) override;
    // Up to `frames` interleaved frames into `buffer` (frames * Channels() floats, cleaned of NaN
    // and clamped to full scale); 0 at the end. A stream that fails or ends before its stated
    // length raises ELameError "Read Error: <path>: <reason>".
    size_t Read(float* buffer, size_t frames);

private:
    void Close();
    // "Read Error: <path>: the <type> stream is damaged or cut short (<why>)"
    std::string Damaged(const std::string& why) const;

    std::string path_;
    std::string typeName_;
    int fd_ = -1;
    int64_t offset_ = 0; // where libsndfile reads next, through the virtual I/O below
    int64_t size_ = 0;
    SNDFILE* file_ = nullptr;

    friend struct TSndfileIo;
    uint16_t channels_ = 0;
    uint32_t rate_ = 0;
    int64_t total_ = UnknownLength;
    int64_t position_ = 0;
};
