#include "core/loudness/TruePeak.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kTaps = 12, kPhases = 4, kMemory = kTaps - 1;
// Frames that share one skip test: short enough that a loud moment does not drag its quiet
// neighbours into the oversampling, long enough that the test costs little beside the copy.
constexpr size_t kStretch = 32;

// The interpolator's coefficients as ITU-R BS.1770-4 Annex 2 publishes them, one row per phase.
constexpr double kPhase[kPhases][kTaps] = {
    {0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875,
     0.1373291015625, 0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250,
     0.0148925781250, -0.0083007812500},
    {-0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500,
     0.4650878906250, 0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625,
     0.0330810546875, -0.0189208984375},
    {-0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125,
     0.7797851562500, 0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000,
     0.0292968750000, -0.0291748046875},
    {-0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750,
     0.9721679687500, 0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125,
     0.0109863281250, 0.0017089843750},
};

struct Interpolator {
    double byDelay[kTaps][kPhases]; // the four phases side by side, so they are computed together
    double bound = 0;               // the largest sum of a phase's absolute taps
};

constexpr Interpolator MakeInterpolator() {
    Interpolator f{};
    for (size_t p = 0; p < kPhases; ++p) {
        double sum = 0;
        for (size_t k = 0; k < kTaps; ++k) {
            f.byDelay[k][p] = kPhase[p][k];
            sum += kPhase[p][k] < 0 ? -kPhase[p][k] : kPhase[p][k];
        }
        f.bound = f.bound > sum ? f.bound : sum;
    }
    // The sums are rounded, and so is every interpolated value: a margin far above both keeps a
    // skipped stretch from hiding a value the full reading would have found a few ulps higher.
    f.bound *= 1 + 1e-9;
    return f;
}

constexpr Interpolator kInterpolator = MakeInterpolator();

// Largest magnitude in [from, to), in four independent lanes so the maxima do not wait on each
// other.
double MaxMagnitude(const double* from, const double* to) {
    double m[4] = {0, 0, 0, 0};
    for (; from + 4 <= to; from += 4)
        for (int l = 0; l < 4; ++l) m[l] = std::max(m[l], std::fabs(from[l]));
    for (; from < to; ++from) m[0] = std::max(m[0], std::fabs(*from));
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

} // namespace

TTruePeak::TTruePeak(unsigned channels, bool everyStretch)
    : channels_(channels), everyStretch_(everyStretch), buffer_(kMemory * channels, 0.0) {}

void TTruePeak::Add(const double* samples, size_t frames) {
    const size_t c = channels_;
    buffer_.insert(buffer_.end(), samples, samples + frames * c);
    const double* x = buffer_.data(); // frame f of these at x + (kMemory + f) * c
    for (size_t i = 0; i < frames; i += kStretch) {
        const size_t n = std::min(kStretch, frames - i);
        const double m = MaxMagnitude(x + i * c, x + (kMemory + i + n) * c);
        ++stretches_;
        peak_ = std::max(peak_, m);
        if (!everyStretch_ && m * kInterpolator.bound <= peak_) continue;
        ++oversampled_;
        for (size_t f = i; f < i + n; ++f)
            for (size_t ch = 0; ch < c; ++ch) {
                const double* now = x + (kMemory + f) * c + ch;
                double y[kPhases] = {0, 0, 0, 0};
                for (size_t k = 0; k < kTaps; ++k) {
                    const double v = now[-ptrdiff_t(k * c)];
                    for (size_t p = 0; p < kPhases; ++p) y[p] += kInterpolator.byDelay[k][p] * v;
                }
                for (double v : y) peak_ = std::max(peak_, std::fabs(v));
            }
    }
    Keep();
}

void TTruePeak::Remember(const double* samples, size_t frames) {
    buffer_.insert(buffer_.end(), samples, samples + frames * channels_);
    Keep();
}

void TTruePeak::Keep() {
    buffer_.erase(buffer_.begin(), buffer_.end() - ptrdiff_t(kMemory * channels_));
}
