#include "core/convert/AudioSource.h"

#include "core/convert/WavSource.h"

size_t SampleFormBytes(TSampleForm form) {
    return form == TSampleForm::Int16 ? 2 : 4;
}

std::unique_ptr<TAudioSource> OpenAudioSource(const std::string& path,
                                              const THeaderlessFormat& headerless) {
    return OpenWavSource(path, headerless);
}
