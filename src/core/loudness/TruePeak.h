#pragma once
// The true peak after ITU-R BS.1770-4: the highest magnitude of the signal oversampled four times
// by the standard's interpolator (48 taps in four phases of twelve), and never below the highest
// sample.
//
// Oversampling every sample costs several times what measuring the loudness does, and most of it
// cannot change the result: an interpolated value is bounded by the largest magnitude among its
// twelve input samples times the sum of its phase's absolute taps. A stretch whose bound does not
// exceed the peak found so far is skipped; the result is the same as oversampling everything.
#include <cstddef>
#include <cstdint>
#include <vector>

class TTruePeak {
public:
    // `everyStretch` oversamples all of the signal: the plain reading the skipping one must equal.
    explicit TTruePeak(unsigned channels, bool everyStretch = false);

    // `frames` interleaved frames; integers are fractions of full scale, floats at most 1.0 in
    // magnitude.
    void Add(const int16_t* samples, size_t frames);
    void Add(const int32_t* samples, size_t frames);
    void Add(const float* samples, size_t frames);
    // Feeds the interpolator's memory only: samples that another meter measures.
    void Remember(const int16_t* samples, size_t frames);
    void Remember(const int32_t* samples, size_t frames);
    void Remember(const float* samples, size_t frames);

    // Over all channels, as a linear ratio to full scale.
    double Peak() const { return peak_; }
    // Stretches that were oversampled, and all of them: what the skipping saved.
    size_t Oversampled() const { return oversampled_; }
    size_t Stretches() const { return stretches_; }

private:
    template <class T> void Measure(const T* x, size_t frames);
    template <class T> void Keep(const T* x, size_t frames);

    unsigned channels_;
    bool everyStretch_;
    double peak_ = 0;
    size_t oversampled_ = 0, stretches_ = 0;
    // The last eleven frames heard, which the interpolator needs before the next one, and their
    // largest magnitude.
    std::vector<float> memory_;
    float memoryMax_ = 0;
    std::vector<float> stage_; // a stretch to oversample with its memory, as floats
};
