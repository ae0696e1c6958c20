#pragma once
// The true peak after ITU-R BS.1770-4: the highest magnitude of the signal oversampled four times
// by the standard's interpolator (48 taps in four phases of twelve), and never below the highest
// sample.
//
// Oversampling every sample costs several times what measuring the loudness does, and almost none
// of it can change the result: an interpolated value is bounded by the largest magnitude among its
// twelve input samples times the sum of its phase's absolute taps. A stretch whose bound does not
// exceed the peak found so far is skipped; the result is the same as oversampling everything.
#include <cstddef>
#include <vector>

class TTruePeak {
public:
    // `everyStretch` oversamples all of the signal: the plain reading the skipping one must equal.
    explicit TTruePeak(unsigned channels, bool everyStretch = false);

    // `frames` interleaved frames, full scale at 1.0.
    void Add(const double* samples, size_t frames);
    // Feeds the interpolator's memory only: samples that another meter measures.
    void Remember(const double* samples, size_t frames);
    // Over all channels, as a linear ratio to full scale.
    double Peak() const { return peak_; }
    // Stretches that were oversampled, and all of them: what the skipping saved.
    size_t Oversampled() const { return oversampled_; }
    size_t Stretches() const { return stretches_; }

private:
    void Keep();

    unsigned channels_;
    bool everyStretch_;
    double peak_ = 0;
    size_t oversampled_ = 0, stretches_ = 0;
    // The interpolator's memory (the last eleven frames) followed by the frames being measured.
    std::vector<double> buffer_;
};
