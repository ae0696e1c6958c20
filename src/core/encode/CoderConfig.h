#pragma once
// The option record -> coder configuration, shared by the conversion window and the CLI. The
// record's values are typed already (core/settings/OptionWords.h), so this is where they are
// clamped, not translated.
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
