#include "core/convert/AudioSource.h"

#include "core/convert/SndfileSource.h"
#include "core/convert/WavSource.h"
#include "core/filelist/AudioHeader.h"
#include "core/io/ReadOnlyFile.h"

#include <cstring>

std::string RateOutOfBounds(uint32_t rate) {
    return "sample rate " + std::to_string(rate) + " Hz (from " + std::to_string(kLowestInputRate) +
           " to " + std::to_string(kHighestInputRate) + " Hz can be converted)";
}

size_t SampleFormBytes(TSampleForm form) {
    return form == TSampleForm::Int16 ? 2 : 4;
}

std::unique_ptr<TAudioSource> OpenAudioSource(const std::string& path,
                                              const THeaderlessFormat& headerless) {
    // A "WAVE" form type keeps its designed reading; the formats libsndfile decodes are told by
    // their headers; anything else stays headerless PCM as designed.
    TReadOnlyFile in;
    uint8_t riff[12] = {};
    if (in.Open(path) && in.ReadAt(0, riff, sizeof riff) == sizeof riff &&
        std::memcmp(riff + 8, "WAVE", 4) == 0)
        return OpenWavSource(path, headerless);
    in.Close();
    TAudioHeader header;
    if (header.Load(path) && header.Recognised())
        return std::make_unique<TSndfileReader>(path, header);
    return OpenWavSource(path, headerless);
}
