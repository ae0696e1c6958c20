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
constexpr size_t kStateSize = 6; // per channel: two inputs, two shelf and two high-pass outputs

constexpr double Unit(int16_t) {
    return 1.0 / 32768.0;
}
constexpr double Unit(int32_t) {
    return 1.0 / 2147483648.0;
}
constexpr double Unit(float) {
    return 1.0;
}

// One channel's recursions: the oldest terms first and the newest output last, so that each waits
// on one multiply and one add per sample, the rest overlapping with it.
template <class V> inline V Shelf(const KWeighting& k, V in, V x1, V x2, V s1, V s2) {
    return (k.b0 * in + k.b1 * x1 + k.b2 * x2 - k.a2 * s2) - k.a1 * s1;
}
template <class V> inline V HighPass(const KWeighting& k, V s, V s1, V s2, V y1, V y2) {
    return (s2 - k.h2 * y2 - 2.0 * s1 + s) - k.h1 * y1;
}

// `n` frames of one channel `stride` values apart through both stages, the squares added to `sum`.
template <class T>
void KFilterOne(const KWeighting& k, double* st, double* sum, const T* x, size_t stride, size_t n) {
    double x1 = st[0], x2 = st[1], s1 = st[2], s2 = st[3], y1 = st[4], y2 = st[5], acc = *sum;
    for (size_t i = 0; i < n; ++i, x += stride) {
        const double in = double(*x) * Unit(T{});
        const double s = Shelf(k, in, x1, x2, s1, s2);
        const double y = HighPass(k, s, s1, s2, y1, y2);
        x2 = x1, x1 = in, s2 = s1, s1 = s, y2 = y1, y1 = y;
        acc += y * y;
    }
    st[0] = x1, st[1] = x2, st[2] = s1, st[3] = s2, st[4] = y1, st[5] = y2, *sum = acc;
}

typedef double V2 __attribute__((vector_size(16)));

// Two interleaved channels side by side in one register: each step serves both.
template <class T>
[[gnu::always_inline]] inline void KFilterTwo(const KWeighting& k, double* st, double* sum,
                                              const T* x, size_t n) {
    const auto pair = [st](size_t i) { return V2{st[i], st[kStateSize + i]}; };
    V2 x1 = pair(0), x2 = pair(1), s1 = pair(2), s2 = pair(3), y1 = pair(4), y2 = pair(5);
    V2 acc = {sum[0], sum[1]};
    // Two frames a turn, so that each value is written where the next turn reads it rather than
    // moved there.
    for (; n >= 2; n -= 2, x += 4) {
        const V2 a = V2{double(x[0]), double(x[1])} * Unit(T{});
        const V2 b = V2{double(x[2]), double(x[3])} * Unit(T{});
        const V2 sa = Shelf(k, a, x1, x2, s1, s2);
        const V2 ya = HighPass(k, sa, s1, s2, y1, y2);
        const V2 sb = Shelf(k, b, a, x1, sa, s1);
        const V2 yb = HighPass(k, sb, sa, s1, ya, y1);
        acc += ya * ya;
        acc += yb * yb;
        x2 = a, x1 = b, s2 = sa, s1 = sb, y2 = ya, y1 = yb;
    }
    if (n) {
        const V2 in = V2{double(x[0]), double(x[1])} * Unit(T{});
        const V2 s = Shelf(k, in, x1, x2, s1, s2);
        const V2 y = HighPass(k, s, s1, s2, y1, y2);
        x2 = x1, x1 = in, s2 = s1, s1 = s, y2 = y1, y1 = y;
        acc += y * y;
    }
    const V2* v[kStateSize] = {&x1, &x2, &s1, &s2, &y1, &y2};
    for (size_t i = 0; i < kStateSize; ++i)
        st[i] = (*v[i])[0], st[kStateSize + i] = (*v[i])[1];
    sum[0] = acc[0], sum[1] = acc[1];
}

// Where the processor fuses a multiply with the add after it, each recursion waits on one
// instruction per sample instead of two.
// (Not under ThreadSanitizer: the loader picks a clone before the sanitizer's runtime is up, and
// every program then dies at its start.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TSLN_FUSED __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TSLN_FUSED
#endif
TSLN_FUSED void KFilterTwoOf(const KWeighting& k, double* st, double* sum, const int16_t* x,
                             size_t n) {
    KFilterTwo(k, st, sum, x, n);
}
TSLN_FUSED void KFilterTwoOf(const KWeighting& k, double* st, double* sum, const int32_t* x,
                             size_t n) {
    KFilterTwo(k, st, sum, x, n);
}
TSLN_FUSED void KFilterTwoOf(const KWeighting& k, double* st, double* sum, const float* x,
                             size_t n) {
    KFilterTwo(k, st, sum, x, n);
}
#undef TSLN_FUSED

} // namespace

struct TLoudnessMeter::Impl {
    unsigned channels = 0;
    size_t frames100 = 0; // frames in 100 ms, rounded
    KWeighting k{};
    std::vector<double> weight;   // of each channel in the sum
    std::vector<double> state;    // kStateSize per channel
    std::vector<double> sum;      // each channel's squares in the current 100 ms
    size_t filled = 0;            // frames in the current 100 ms
    double recent[3] = {0, 0, 0}; // weighted squares of the last three 100 ms
    size_t quarters = 0;          // 100 ms completed
    std::vector<double> blocks;   // mean squares of the 400 ms blocks over the absolute gate
    std::vector<float> clean;     // float input with what the encoder would not take replaced
    TTruePeak peak;

    Impl(unsigned c) : channels(c), peak(c) {}

    template <class T> void Filter(const T* x, size_t n, double* into) {
        if (channels == 2)
            KFilterTwoOf(k, state.data(), into, x, n);
        else
            for (unsigned c = 0; c < channels; ++c)
                KFilterOne(k, state.data() + c * kStateSize, into + c, x + c, channels, n);
    }

    // A decaying filter would otherwise reach subnormal numbers in a long silence, which the
    // processor handles many times slower; this far below any gate they count for nothing.
    void Flush() {
        for (double& v : state)
            if (std::fabs(v) < 1e-30) v = 0;
    }

    void CloseQuarter() {
        double q = 0;
        for (unsigned c = 0; c < channels; ++c)
            q += weight[c] * std::exchange(sum[c], 0.0);
        if (quarters >= 3) {
            const double e = (recent[0] + recent[1] + recent[2] + q) / double(4 * frames100);
            if (e >= kAbsoluteGate) blocks.push_back(e);
        }
        recent[0] = recent[1], recent[1] = recent[2], recent[2] = q;
        ++quarters;
        Flush();
    }

    template <class T> void Measure(const T* x, size_t n) {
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

    template <class T> void Prime(const T* x, size_t n) {
        peak.Remember(x, n);
        std::vector<double> unused(channels, 0.0);
        Filter(x, n, unused.data());
        Flush();
    }

    // The encoder layer clamps floats to full scale and silences NaN; the meter hears the same
    // values (one NaN would otherwise spoil the whole measurement).
    const float* Cleaned(const float* in, size_t frames) {
        const size_t n = frames * channels;
        bool wild = false;
        for (size_t i = 0; i < n; ++i)
            wild |= !(in[i] >= -1.0f && in[i] <= 1.0f);
        if (!wild) return in;
        clean.assign(in, in + n);
        for (float& v : clean)
            v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
        return clean.data();
    }

    template <class Use>
    void Dispatch(TSampleForm form, const void* samples, size_t frames, Use use) {
        switch (form) {
        case TSampleForm::Int16:
            use(static_cast<const int16_t*>(samples));
            return;
        case TSampleForm::Int32:
            use(static_cast<const int32_t*>(samples));
            return;
        case TSampleForm::Float32:
            use(Cleaned(static_cast<const float*>(samples), frames));
            return;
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
    if (channels == 1)
        d_->weight = {2.0};
    else if (channels == 4)
        d_->weight = {1.0, 1.0, 1.41, 1.41};
    else if (channels == 5)
        d_->weight = {1.0, 1.0, 1.0, 1.41, 1.41};
    else {
        const double layout[6] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
        for (unsigned c = 0; c < channels; ++c)
            d_->weight.push_back(c < 6 ? layout[c] : 0.0);
    }
}

TLoudnessMeter::~TLoudnessMeter() = default;

void TLoudnessMeter::Add(TSampleForm form, const void* samples, size_t frames) {
    if (frames == 0) return;
    d_->Dispatch(form, samples, frames, [&](const auto* x) { d_->Measure(x, frames); });
}

void TLoudnessMeter::Prime(TSampleForm form, const void* samples, size_t frames) {
    if (frames == 0) return;
    d_->Dispatch(form, samples, frames, [&](const auto* x) { d_->Prime(x, frames); });
}

double TLoudnessMeter::TruePeak() const {
    return d_->peak.Peak();
}

std::optional<double> IntegratedLoudness(const std::vector<const TLoudnessMeter*>& meters) {
    double total = 0;
    size_t count = 0;
    for (const TLoudnessMeter* m : meters)
        if (m)
            for (double e : m->d_->blocks)
                total += e, ++count;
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
    for (const auto& m : Meters)
        v.push_back(m.get());
    return v;
}

namespace {
std::optional<TReplayGain> GainOver(const std::vector<const TLoudnessMeter*>& meters) {
    const std::optional<double> lufs = IntegratedLoudness(meters);
    if (!lufs) return std::nullopt;
    TReplayGain g;
    g.Gain = kReplayGainReference - *lufs;
    for (const TLoudnessMeter* m : meters)
        g.Peak = std::max(g.Peak, m->TruePeak());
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
