#include "core/loudness/Loudness.h"

#include "core/Errors.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

struct TLoudnessMeter::Impl {
    ebur128_state* state = nullptr;
    unsigned channels = 0;
    std::vector<float> clean; // float input with what the encoder would not take replaced
};

TLoudnessMeter::TLoudnessMeter(unsigned channels, unsigned long sampleRate)
    : d_(std::make_unique<Impl>()) {
    d_->channels = channels;
    d_->state = ebur128_init(channels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!d_->state) throw ELameError("Loudness measurement cannot start");
    // A mono file is heard from both speakers: as loud as the same sound on two channels.
    if (channels == 1) ebur128_set_channel(d_->state, 0, EBUR128_DUAL_MONO);
}

TLoudnessMeter::~TLoudnessMeter() {
    ebur128_destroy(&d_->state);
}

void TLoudnessMeter::Add(TSampleForm form, const void* samples, size_t frames) {
    if (frames == 0) return;
    switch (form) {
    case TSampleForm::Int16:
        ebur128_add_frames_short(d_->state, static_cast<const short*>(samples), frames);
        return;
    case TSampleForm::Int32:
        ebur128_add_frames_int(d_->state, static_cast<const int*>(samples), frames);
        return;
    case TSampleForm::Float32: {
        // The encoder layer clamps to full scale and silences NaN; one NaN would make the whole
        // measurement NaN, so the meter hears the same cleaned values.
        const auto* in = static_cast<const float*>(samples);
        const size_t n = frames * d_->channels;
        const bool clean = std::all_of(in, in + n, [](float v) { return v >= -1.0f && v <= 1.0f; });
        if (!clean) {
            d_->clean.assign(in, in + n);
            for (float& v : d_->clean)
                v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
            in = d_->clean.data();
        }
        ebur128_add_frames_float(d_->state, in, frames);
        return;
    }
    }
}

double TLoudnessMeter::TruePeak() const {
    double peak = 0;
    for (unsigned c = 0; c < d_->channels; ++c) {
        double p = 0;
        if (ebur128_true_peak(d_->state, c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    return peak;
}

std::optional<double> IntegratedLoudness(const std::vector<const TLoudnessMeter*>& meters) {
    std::vector<ebur128_state*> states;
    for (const TLoudnessMeter* m : meters)
        if (m) states.push_back(m->d_->state);
    if (states.empty()) return std::nullopt;
    double lufs = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS ||
        !std::isfinite(lufs))
        return std::nullopt;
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
