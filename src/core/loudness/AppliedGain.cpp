/*
 * Lowers a measured gain until the scaled peak stays under the ceiling, turns that dB figure into
 * a linear factor, and multiplies samples of three forms by it into floats; the same dB figure
 * makes the tag text.
 */
#include "core/loudness/AppliedGain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

double GainToApply(const TReplayGain& measured) {
    if (measured.Peak <= 0) return measured.Gain;
    // The ceiling less the peak's own level is the room left: a peak of 0.5 is about -6.02 dBTP,
    // so +8 dB is cut to 5.02 while -3 dB stays.
    return std::min(measured.Gain, kAppliedPeakCeiling - 20.0 * std::log10(measured.Peak));
}

float GainFactor(double gainDb) {
    return float(std::pow(10.0, gainDb / 20.0));
}

void ScaleToFloat(TSampleForm form, const void* in, size_t values, float factor, float* out) {
    switch (form) {
    case TSampleForm::Int16: {
        // The meter's full scale for 16-bit input, so scaled and unscaled audio measure alike.
        const float k = factor / 32768.0f;
        const auto* s = static_cast<const int16_t*>(in);
        for (size_t i = 0; i < values; ++i)
            out[i] = float(s[i]) * k;
        return;
    }
    case TSampleForm::Int32: {
        // In double, so that rounding to float is the only rounding.
        const double k = double(factor) / 2147483648.0;
        const auto* s = static_cast<const int32_t*>(in);
        for (size_t i = 0; i < values; ++i)
            out[i] = float(double(s[i]) * k);
        return;
    }
    case TSampleForm::Float32: {
        const auto* s = static_cast<const float*>(in);
        for (size_t i = 0; i < values; ++i)
            out[i] = s[i] * factor;
        return;
    }
    }
}

std::string AppliedGainText(double gainDb, bool album) {
    return GainText(gainDb) + (album ? " (album)" : " (track)");
}
