#pragma once
// The coder's reading of WAV files (PCM of 8, 16, 24, 32 bits and 32/64-bit float, one or two
// channels) and of headerless 16-bit PCM, as an audio source.
#include "core/decode/AudioSource.h"

#include <memory>
#include <string>

// False for a file that can be read and is no RIFF/WAVE file (ReadWaveForm): the coder would
// take its bytes for headerless samples and report noise (or nothing, for an empty file) as a
// success. A file that cannot be read is left to the coder, which names the reason.
bool IsRiffWave(const std::string& path);

// A WAV file when it is RIFF/WAVE (the big-endian RIFX form is refused by name), else the
// whole file as headerless samples of the given shape. Raises as OpenAudioSource does.
std::unique_ptr<TAudioSource> OpenWavSource(const std::string& path,
                                            const THeaderlessFormat& headerless);
