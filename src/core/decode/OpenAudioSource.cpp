#include "core/decode/OpenAudioSource.h"

#include "core/Errors.h"
#include "core/decode/Mp3Source.h"
#include "core/decode/SndfileReader.h"
#include "core/decode/WavSource.h"
#include "core/identify/AudioHeader.h"
#include "core/identify/MpegHeader.h"
#include "core/io/ReadOnlyFile.h"
#include "core/io/RiffChunks.h"

#include <algorithm>

std::unique_ptr<TAudioSource> OpenAudioSource(const std::string& path,
                                              const THeaderlessFormat& headerless) {
    // A RIFF/WAVE file goes to our own WAV reader; MPEG audio, in the order identification asks,
    // to libmpg123; the formats libsndfile decodes are told by their headers; anything else is
    // read as headerless 16-bit PCM from its first byte.
    TReadOnlyFile in;
    if (in.Open(path) && ReadWaveForm(in) != TWaveForm::None)
        return OpenWavSource(path, headerless);
    in.Close();
    TMpegHeader mpeg;
    // Frames that the identification's few kilobytes accept may still be no stream the decoder
    // can follow (a tag whose size runs past the file); those bytes are read as before, as PCM.
    if (mpeg.Load(path) && mpeg.IsValidAudio()) {
        try {
            return std::make_unique<TMp3Source>(path);
        } catch (const ELameError&) {
        }
    }
    TAudioHeader header;
    if (header.Load(path) && header.Recognised())
        return std::make_unique<TSndfileReader>(path, header);
    return OpenWavSource(path, headerless);
}
