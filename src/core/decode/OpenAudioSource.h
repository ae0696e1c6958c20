#pragma once
// Which source reads a file: the one place that knows every kind of source.
#include "core/decode/AudioSource.h"

#include <memory>
#include <string>

// The source for a file, chosen by its content. Raises EFOpenError "Cannot open file <path>"
// when it cannot be read, ELameError "Unsupported WAV format: <what>" for a WAV file whose
// samples cannot be delivered.
std::unique_ptr<TAudioSource> OpenAudioSource(const std::string& path,
                                              const THeaderlessFormat& headerless);
