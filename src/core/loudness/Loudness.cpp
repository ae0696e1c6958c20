#include "core/loudness/Loudness.h"

#include "core/Errors.h"
#include "core/loudness/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// Both stages of the K-weighting as one record: the high shelf (head effects) and the RLB
// high-pass, whose numerator is 1, -2, 1 at every rate.
struct KWeighting {
    double b0, b1, b2, a1, a2; // shelf
    double h1, h2;             // high-pass denominator
};

// The standard publishes the coefficients for 48 kHz only; these analog prototypes reproduce them
// there through the bilinear transform and give the same response at any other rate.
KWeighting KWeightingFor(double rate) {
    KWeighting k{};
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double K = std::tan(std::numbers::pi * f0 / rate);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + K / q + K * K;
        k.b0 = (vh + vb * K / q + K * K) / a0;
        k.b1 = 2.0 * (K * K - vh) / a0;
        k.b2 = (vh - vb * K / q + K * K) / a0;
        k.a1 = 2.0 * (K * K - 1.0) / a0;
        k.a2 = (1.0 - K / q + K * K) / a0;
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double K = std::tan(std::numbers::pi * f0 / rate);
        const double a0 = 1.0 + K / q + K * K;
        k.h1 = 2.0 * (K * K - 1.0) / a0;
        k.h2 = (1.0 - K / q + K * K) / a0;
    }
    return k;
}

// -70 LUFS as the mean square a block must reach to count at all.
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
constexpr double kRelativeGate = 0.1; // -10 LU
constexpr size_t kStateSize = 6;      // per channel: two inputs, two shelf and two high-pass outputs
constexpr size_t kPiece = 4096;       // frames converted at a time

// `C` channels `stride` values apart, run through both stages over `n` frames, each channel's
// squares added to its `sum`. The channels' recursions are independent and interleaved, so the
// processor overlaps them instead of waiting on one at a time.
template <size_t C>
void KFilter(const KWeighting& k, double* state, double* sum, const double* x, size_t stride,
             size_t n) {
    double x1[C], x2[C], s1[C], s2[C], y1[C], y2[C], acc[C];
    for (size_t c = 0; c < C; ++c) {
        double* st = state + c * kStateSize;
        x1[c] = st[0], x2[c] = st[1], s1[c] = st[2], s2[c] = st[3], y1[c] = st[4], y2[c] = st[5];
        acc[c] = sum[c];
    }
    for (size_t i = 0; i < n; ++i, x += stride)
        for (size_t c = 0; c < C; ++c) {
            const double in = x[c];
            // The oldest terms first and the newest output last: each recursion then waits on
            // one multiply and one add per sample.
            const double s = (k.b0 * in + k.b1 * x1[c] + k.b2 * x2[c] - k.a2 * s2[c]) - k.a1 * s1[c];
            const double y = (s2[c] - k.h2 * y2[c] - 2.0 * s1[c] + s) - k.h1 * y1[c];
            x2[c] = x1[c], x1[c] = in;
            s2[c] = s1[c], s1[c] = s;
            y2[c] = y1[c], y1[c] = y;
            acc[c] += y * y;
        }
    for (size_t c = 0; c < C; ++c) {
        double* st = state + c * kStateSize;
        st[0] = x1[c], st[1] = x2[c], st[2] = s1[c], st[3] = s2[c], st[4] = y1[c], st[5] = y2[c];
        sum[c] = acc[c];
    }
}

} // namespace

struct TLoudnessMeter::Impl {
    unsigned channels = 0;
    size_t frames100 = 0; // frames in 100 ms, rounded
    KWeighting k{};
    std::vector<double> weight; // of each channel in the sum
    std::vector<double> state;  // kStateSize per channel
    std::vector<double> sum;    // each channel's squares in the current 100 ms
    size_t filled = 0;          // frames in the current 100 ms
    double recent[3] = {0, 0, 0}; // weighted squares of the last three 100 ms
    size_t quarters = 0;          // 100 ms completed
    std::vector<double> blocks;   // mean squares of the 400 ms blocks over the absolute gate
    std::vector<double> samples;  // the input as doubles
    TTruePeak peak;

    Impl(unsigned c) : channels(c), peak(c) {}

    void Filter(const double* x, size_t n, double* into) {
        switch (channels) {
        case 1: KFilter<1>(k, state.data(), into, x, 1, n); return;
        case 2: KFilter<2>(k, state.data(), into, x, 2, n); return;
        default:
            for (unsigned c = 0; c < channels; ++c)
                KFilter<1>(k, state.data() + c * kStateSize, into + c, x + c, channels, n);
        }
    }

    void CloseQuarter() {
        double q = 0;
        for (unsigned c = 0; c < channels; ++c) q += weight[c] * std::exchange(sum[c], 0.0);
        if (quarters >= 3) {
            const double e = (recent[0] + recent[1] + recent[2] + q) / double(4 * frames100);
            if (e >= kAbsoluteGate) blocks.push_back(e);
        }
        recent[0] = recent[1], recent[1] = recent[2], recent[2] = q;
        ++quarters;
        // A decaying filter would otherwise reach subnormal numbers in long silences, which the
        // processor handles many times slower; this far below any gate they count for nothing.
        for (double& v : state)
            if (std::fabs(v) < 1e-30) v = 0;
    }

    void Measure(const double* x, size_t n) {
        peak.Add(x, n);
        while (n) {
            const size_t m = std::min(n, frames100 - filled);
            Filter(x, m, sum.data());
            x += m * channels;
            n -= m;
            filled += m;
            if (filled == frames100) {
                filled = 0;
                CloseQuarter();
            }
        }
    }

    void Prime(const double* x, size_t n) {
        peak.Remember(x, n);
        std::vector<double> unused(channels, 0.0);
        Filter(x, n, unused.data());
        for (double& v : state)
            if (std::fabs(v) < 1e-30) v = 0;
    }

    // Hands `frames` of `form` as doubles to `use`, a piece at a time.
    template <class Use>
    void Convert(TSampleForm form, const void* data, size_t frames, Use use) {
        const size_t c = channels;
        for (size_t done = 0; done < frames;) {
            const size_t n = std::min(kPiece, frames - done);
            samples.resize(n * c);
            double* out = samples.data();
            switch (form) {
            case TSampleForm::Int16: {
                const auto* in = static_cast<const int16_t*>(data) + done * c;
                for (size_t i = 0; i < n * c; ++i) out[i] = in[i] * (1.0 / 32768.0);
                break;
            }
            case TSampleForm::Int32: {
                const auto* in = static_cast<const int32_t*>(data) + done * c;
                for (size_t i = 0; i < n * c; ++i) out[i] = in[i] * (1.0 / 2147483648.0);
                break;
            }
            case TSampleForm::Float32: {
                // The encoder layer clamps to full scale and silences NaN; the meter hears the
                // same values (one NaN would otherwise spoil the whole measurement).
                const auto* in = static_cast<const float*>(data) + done * c;
                for (size_t i = 0; i < n * c; ++i) {
                    const float v = in[i];
                    out[i] = std::isnan(v) ? 0.0 : std::clamp(double(v), -1.0, 1.0);
                }
                break;
            }
            }
            use(out, n);
            done += n;
        }
    }
};

TLoudnessMeter::TLoudnessMeter(unsigned channels, unsigned long sampleRate) {
    if (channels == 0 || (sampleRate + 5) / 10 == 0)
        throw ELameError("Loudness measurement cannot start");
    d_ = std::make_unique<Impl>(channels);
    d_->frames100 = (sampleRate + 5) / 10;
    d_->k = KWeightingFor(double(sampleRate));
    d_->state.assign(size_t(channels) * kStateSize, 0.0);
    d_->sum.assign(channels, 0.0);
    // Front left, right and centre count once, the surrounds 1.41 times; a fourth channel of six
    // is the low-frequency one and, like anything past the sixth, not heard. Four channels are
    // the two fronts and two surrounds, five have the centre between them. A mono file is heard
    // from both speakers: as loud as the same sound on two channels.
    if (channels == 1) d_->weight = {2.0};
    else if (channels == 4) d_->weight = {1.0, 1.0, 1.41, 1.41};
    else if (channels == 5) d_->weight = {1.0, 1.0, 1.0, 1.41, 1.41};
    else {
        const double layout[6] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
        for (unsigned c = 0; c < channels; ++c) d_->weight.push_back(c < 6 ? layout[c] : 0.0);
    }
}

TLoudnessMeter::~TLoudnessMeter() = default;

void TLoudnessMeter::Add(TSampleForm form, const void* samples, size_t frames) {
    d_->Convert(form, samples, frames, [this](const double* x, size_t n) { d_->Measure(x, n); });
}

void TLoudnessMeter::Prime(TSampleForm form, const void* samples, size_t frames) {
    d_->Convert(form, samples, frames, [this](const double* x, size_t n) { d_->Prime(x, n); });
}

double TLoudnessMeter::TruePeak() const {
    return d_->peak.Peak();
}

std::optional<double> IntegratedLoudness(const std::vector<const TLoudnessMeter*>& meters) {
    double total = 0;
    size_t count = 0;
    for (const TLoudnessMeter* m : meters)
        if (m)
            for (double e : m->d_->blocks) total += e, ++count;
    if (count == 0) return std::nullopt;
    const double threshold = total / double(count) * kRelativeGate;
    double gated = 0;
    size_t kept = 0;
    for (const TLoudnessMeter* m : meters)
        if (m)
            for (double e : m->d_->blocks)
                if (e >= threshold) gated += e, ++kept;
    const double lufs = -0.691 + 10.0 * std::log10(gated / double(kept));
    // A rate far below what the filters are made for can make them run away.
    if (kept == 0 || !std::isfinite(lufs)) return std::nullopt;
    return lufs;
}

std::vector<const TLoudnessMeter*> TTrackLoudness::Views() const {
    std::vector<const TLoudnessMeter*> v;
    for (const auto& m : Meters) v.push_back(m.get());
    return v;
}

namespace {
std::optional<TReplayGain> GainOver(const std::vector<const TLoudnessMeter*>& meters) {
    const std::optional<double> lufs = IntegratedLoudness(meters);
    if (!lufs) return std::nullopt;
    TReplayGain g;
    g.Gain = kReplayGainReference - *lufs;
    for (const TLoudnessMeter* m : meters) g.Peak = std::max(g.Peak, m->TruePeak());
    return g;
}
} // namespace

std::optional<TReplayGain> TrackGain(const TTrackLoudness& track) {
    return GainOver(track.Views());
}

std::optional<TReplayGain> AlbumGain(const std::vector<const TTrackLoudness*>& tracks) {
    std::vector<const TLoudnessMeter*> all;
    for (const TTrackLoudness* t : tracks) {
        if (!t) continue;
        const auto v = t->Views();
        all.insert(all.end(), v.begin(), v.end());
    }
    return GainOver(all);
}

std::string GainText(double gain) {
    char buf[32];
    // "-0.00 dB" would read as a cut; a gain that rounds to zero is written "0.00 dB".
    if (std::fabs(gain) < 0.005) gain = 0;
    std::snprintf(buf, sizeof buf, "%.2f dB", gain);
    return buf;
}

std::string PeakText(double peak) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", peak);
    return buf;
}
