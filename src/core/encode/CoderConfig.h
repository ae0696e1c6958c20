#pragma once
// The option record -> coder configuration, shared by the conversion window and the CLI, and the
// small text mappings it is made of.
#include "core/encode/Mp3Encoder.h"
#include "core/encode/Mp3Rates.h"
#include "core/settings/Options.h"

#include <string>

// Configures a coder from the option record: the four header flags; VBR (with its quality and
// maximum bitrate) unless DisableVBR; the bitrate; the mode; the quality preset; the output
// sample rate; the VBR/Info frame (for CBR too) unless DisableVBRTag; whether and how tags
// are copied; ReplayGain and the gain applied to the audio (an album's gain is the run's to give).
// A constant bitrate that the chosen output rate's MPEG version does not have is kept, and the
// rate moves instead (RateCarrying); the returned text tells the user so, empty otherwise.
std::string ConfigureCoder(TMp3Encoder& coder, const TOptionRecord& options);

// "STEREO", "JOINT_STEREO", "DUAL_CHANNEL", "MONO" (exact case); anything else is STEREO.
TLameMode ModeFromText(const std::string& text);
// "HIGH_QUALITY", "NORMAL_QUALITY", "LOW_QUALITY", "VOICE_QUALITY"; anything else is HIGH, the
// options dialog's first item, which is what the dialog shows for it.
MPEG_QUALITY QualityFromText(const std::string& text);
// The value at a MaxBitrateList position; a position outside the list gives 320.
uint32_t MaxBitrateAt(int32_t position);
