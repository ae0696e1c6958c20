#include "core/loudness/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kTaps = 12, kPhases = 4, kMemory = kTaps - 1;
// Frames that share one skip test: short enough that a loud moment does not drag many quiet
// neighbours into the oversampling, long enough that the test costs little.
constexpr size_t kStretch = 16;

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

// Four and eight floats side by side, computed together.
typedef float V4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

// The largest sum of a phase's absolute taps, with a margin: the interpolation runs in floats, so
// a value may come out a few parts in ten million above its exact sum, and a skipped stretch must
// not hide one that the full reading would have found.
const double kBound = [] {
    double bound = 0;
    for (const auto& phase : kPhase) {
        double sum = 0;
        for (double h : phase)
            sum += std::fabs(h);
        bound = std::max(bound, sum);
    }
    return bound * (1 + 1e-5);
}();

typedef int16_t S8 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

template <class V, class T> V Load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

V4 Magnitude(V4 v) {
    return v < 0 ? -v : v;
}

template <class V> V Max(V a, V b) {
    return a > b ? a : b;
}

template <class V> V Min(V a, V b) {
    return a < b ? a : b;
}

float Largest(V4 v) {
    return std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
}

constexpr float Scale(int16_t) {
    return 1.0f / 32768.0f;
}
constexpr float Scale(int32_t) {
    return 1.0f / 2147483648.0f;
}

// Largest magnitude of `count` values, as a fraction of full scale. Integers are compared as they
// are, several at a time, and scaled once.
float MaxMagnitude(const float* x, size_t count) {
    V4 m = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        m = Max(m, Magnitude(Load<V4>(x + i)));
    float r = Largest(m);
    for (; i < count; ++i)
        r = std::max(r, std::fabs(x[i]));
    return r;
}

// The largest and the smallest lane, folded in halves.
int64_t Top(S8 v) {
    v = Max(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    v = Max(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
    return std::max(v[0], v[1]);
}
int64_t Bottom(S8 v) {
    v = Min(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    v = Min(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
    return std::min(v[0], v[1]);
}
int64_t Top(I4 v) {
    v = Max(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    return std::max(v[0], v[1]);
}
int64_t Bottom(I4 v) {
    v = Min(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    return std::min(v[0], v[1]);
}

template <class V, class T> float MaxMagnitudeOf(const T* x, size_t count) {
    constexpr size_t lanes = sizeof(V) / sizeof(T);
    V high = {}, low = {};
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const V v = Load<V>(x + i);
        high = Max(high, v);
        low = Min(low, v);
    }
    int64_t top = Top(high), bottom = Bottom(low);
    for (; i < count; ++i)
        top = std::max<int64_t>(top, x[i]), bottom = std::min<int64_t>(bottom, x[i]);
    return float(std::max(top, -bottom)) * Scale(T{});
}

float MaxMagnitude(const int16_t* x, size_t count) {
    return MaxMagnitudeOf<S8>(x, count);
}
float MaxMagnitude(const int32_t* x, size_t count) {
    return MaxMagnitudeOf<I4>(x, count);
}

// `count` values as fractions of full scale, eight at a time where they can.
void ToFloat(const int16_t* from, size_t count, float* to) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const V8 v = __builtin_convertvector(Load<S8>(from + i), V8) * Scale(int16_t{});
        std::memcpy(to + i, &v, sizeof v);
    }
    for (; i < count; ++i)
        to[i] = float(from[i]) * Scale(int16_t{});
}
void ToFloat(const int32_t* from, size_t count, float* to) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const V4 v = __builtin_convertvector(Load<I4>(from + i), V4) * Scale(int32_t{});
        std::memcpy(to + i, &v, sizeof v);
    }
    for (; i < count; ++i)
        to[i] = float(from[i]) * Scale(int32_t{});
}
void ToFloat(const float* from, size_t count, float* to) {
    std::copy(from, from + count, to);
}

// The largest interpolated magnitude of `count` interleaved values of `channels` channels, after
// the eleven frames before the first and followed by eight values of padding. Eight values at a
// time, whichever channels they belong to, each tap read once for all four phases; on processors
// with wider registers and fused multiply-add the same code runs twice as wide.
// (Not under ThreadSanitizer, whose runtime is not up yet when the loader picks a clone.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
float Oversample(const float* x, size_t count, size_t channels) {
    V8 peak = {};
    for (size_t v = 0; v < count; v += 8) {
        V8 y[kPhases] = {};
#pragma GCC unroll 12
        for (size_t k = 0; k < kTaps; ++k) {
            V8 in;
            std::memcpy(&in, x + v - k * channels, sizeof in);
#pragma GCC unroll 4
            for (size_t p = 0; p < kPhases; ++p)
                y[p] += in * float(kPhase[p][k]);
        }
        V8 m = {};
        for (const V8& a : y) {
            const V8 magnitude = a < 0 ? -a : a;
            m = m > magnitude ? m : magnitude;
        }
        if (count - v < 8) // past the end lies padding, not sound
            for (size_t l = count - v; l < 8; ++l)
                m[l] = 0;
        peak = peak > m ? peak : m;
    }
    float r = 0;
    for (size_t l = 0; l < 8; ++l)
        r = std::max(r, peak[l]);
    return r;
}

} // namespace

TTruePeak::TTruePeak(unsigned channels, bool everyStretch)
    : channels_(channels), everyStretch_(everyStretch), memory_(kMemory * channels, 0.0f) {}

template <class T> void TTruePeak::Measure(const T* x, size_t frames) {
    const size_t c = channels_;
    // Every stretch but the last is longer than the memory, so the stretch before holds all of
    // the memory of the next.
    static_assert(kStretch >= kMemory);
    float before = memoryMax_;
    for (size_t i = 0; i < frames; i += kStretch) {
        const size_t n = std::min(kStretch, frames - i);
        const float m = MaxMagnitude(x + i * c, n * c);
        const double bound = double(std::max(before, m)) * kBound;
        before = m;
        ++stretches_;
        peak_ = std::max(peak_, double(m));
        if (!everyStretch_ && bound <= peak_) continue;
        ++oversampled_;
        const size_t memory = kMemory * c, count = n * c;
        stage_.resize(memory + count + 8);
        if (i == 0)
            std::copy(memory_.begin(), memory_.end(), stage_.begin());
        else
            ToFloat(x + i * c - memory, memory, stage_.data());
        ToFloat(x + i * c, count, stage_.data() + memory);
        std::fill(stage_.begin() + ptrdiff_t(memory + count), stage_.end(), 0.0f);
        peak_ = std::max(peak_, double(Oversample(stage_.data() + memory, count, c)));
    }
    Keep(x, frames);
}

template <class T> void TTruePeak::Keep(const T* x, size_t frames) {
    const size_t c = channels_;
    if (frames >= kMemory) {
        ToFloat(x + (frames - kMemory) * c, kMemory * c, memory_.data());
    } else {
        std::copy(memory_.begin() + ptrdiff_t(frames * c), memory_.end(), memory_.begin());
        ToFloat(x, frames * c, memory_.data() + (kMemory - frames) * c);
    }
    memoryMax_ = MaxMagnitude(memory_.data(), memory_.size());
}

void TTruePeak::Add(const int16_t* x, size_t frames) {
    Measure(x, frames);
}
void TTruePeak::Add(const int32_t* x, size_t frames) {
    Measure(x, frames);
}
void TTruePeak::Add(const float* x, size_t frames) {
    Measure(x, frames);
}
void TTruePeak::Remember(const int16_t* x, size_t frames) {
    Keep(x, frames);
}
void TTruePeak::Remember(const int32_t* x, size_t frames) {
    Keep(x, frames);
}
void TTruePeak::Remember(const float* x, size_t frames) {
    Keep(x, frames);
}
