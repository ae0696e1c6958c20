#pragma once
// Gain put into the audio itself (rather than only into tags): how far a measured track or album
// may be brought towards the reference loudness, and the scaling of the encoder's input by it.
#include "core/decode/AudioSource.h"
#include "core/loudness/Loudness.h"

#include <cstddef>
#include <string>

// After scaling, no true peak may rise above this: an MP3 decoder's reconstruction overshoots the
// input a little, and a louder peak would clip in players that do not lower the level.
inline constexpr double kAppliedPeakCeiling = -1.0; // dBTP

// The ReplayGain gain, lowered as far as the peak needs (never raised).
double GainToApply(const TReplayGain& measured);
// 10^(gain / 20).
float GainFactor(double gainDb);

// `values` samples of `form` as floats at +-1.0 full scale, multiplied by `factor`. Computed in
// floating point, so 16-bit input neither wraps nor clips before the encoder's own clamp; the peak
// rule keeps the scaled audio below full scale.
void ScaleToFloat(TSampleForm form, const void* in, size_t values, float factor, float* out);

// The tag that records what was applied, for a user and for any later conversion of the file.
inline constexpr const char* kAppliedGainTag = "REPLAYGAIN_APPLIED_GAIN";
// "-4.50 dB (album)".
std::string AppliedGainText(double gainDb, bool album);
