#include "core/convert/AudioSource.h"

#include "core/convert/SndfileSource.h"
#include "core/convert/WavSource.h"
#include "core/filelist/AudioHeader.h"
#include "core/io/ReadOnlyFile.h"
#include "core/io/RiffChunks.h"

std::string RateOutOfBounds(uint32_t rate) {
    return "sample rate " + std::to_string(rate) + " Hz (from " + std::to_string(kLowestInputRate) +
           " to " + std::to_string(kHighestInputRate) + " Hz can be converted)";
}

size_t SampleFormBytes(TSampleForm form) {
    return form == TSampleForm::Int16 ? 2 : 4;
}

std::unique_ptr<TAudioSource> OpenAudioSource(const std::string& path,
                                              const THeaderlessFormat& headerless) {
    // A RIFF/WAVE file keeps its designed reading; the formats libsndfile decodes are told by
    // their headers; anything else stays headerless PCM as designed.
    TReadOnlyFile in;
    if (in.Open(path) && ReadWaveForm(in) != TWaveForm::None)
        return OpenWavSource(path, headerless);
    in.Close();
    TAudioHeader header;
    if (header.Load(path) && header.Recognised())
        return std::make_unique<TSndfileReader>(path, header);
    return OpenWavSource(path, headerless);
}
