/*
 * Turns the outcomes of several header readers into one file type, and maps types to the texts and
 * name patterns shown to the user. IdentifyFile tries a cue sheet, WAV, MPEG and the remaining
 * formats in that order and stops at the first that accepts. The precedence among the audio
 * readers sits in IdentifyFromReaders, while cue sheets are settled in IdentifyFile alone.
 */
#include "core/identify/Identify.h"

#include "core/identify/CueSheet.h"
#include "core/identify/MpegHeader.h"
#include "core/identify/WavHeader.h"

std::string TIdentifyResult::TypeText(const std::string& errorText) const {
    if (Type != TFileType::NotSupported) return FileTypeName(Type);
    return ReadError ? errorText : std::string();
}

const char* FileTypeName(TFileType type) {
    switch (type) {
    case TFileType::WAV:
        return "WAV";
    case TFileType::MP3:
        return "MP3";
    case TFileType::FLAC:
        return "FLAC";
    case TFileType::AIFF:
        return "AIFF";
    case TFileType::OGG:
        return "OGG";
    case TFileType::OPUS:
        return "OPUS";
    case TFileType::CUE:
        return "CUE";
    case TFileType::NotSupported:
        break;
    }
    return "";
}

std::string ListTypeText(TFileType type, int tracks) {
    if (type == TFileType::CUE) return "CUE (" + std::to_string(tracks) + ")";
    return FileTypeName(type);
}

TFileType FileTypeOf(TAudioFormat format) {
    switch (format) {
    case TAudioFormat::FLAC:
        return TFileType::FLAC;
    case TAudioFormat::AIFF:
        return TFileType::AIFF;
    case TAudioFormat::OggVorbis:
        return TFileType::OGG;
    case TAudioFormat::OggOpus:
        return TFileType::OPUS;
    case TAudioFormat::None:
        break;
    }
    return TFileType::NotSupported;
}

TIdentifyResult IdentifyFromReaders(bool wavLoaded, bool wavHeaderValid, bool mpegLoaded,
                                    bool mpegValidAudio, TAudioFormat other) {
    TIdentifyResult r;
    if (wavLoaded && wavHeaderValid) {
        r.Type = TFileType::WAV;
    } else if (mpegLoaded && mpegValidAudio) {
        r.Type = TFileType::MP3;
    } else if (other != TAudioFormat::None) {
        r.Type = FileTypeOf(other);
    } else {
        // Depends on the MPEG load alone: a 100-byte text file that no reader accepts counts as a
        // read error, because the ID3v1 reader fails below 128 bytes.
        r.ReadError = !mpegLoaded;
    }
    return r;
}

TIdentifyResult IdentifyFile(const std::string& path) {
    // By name first: a sheet is plain text, which no audio reader would take.
    if (IsCueSheetName(path)) {
        TCueSheet sheet;
        std::string error;
        // A sheet that does not load falls through to the audio readers, so a name alone never
        // makes a file a CUE.
        if (LoadCueSheet(path, sheet, error)) {
            TIdentifyResult r;
            r.Type = TFileType::CUE;
            r.Tracks = static_cast<int>(sheet.Tracks.size());
            return r;
        }
    }
    TWavHeader wav;
    const bool wavLoaded = wav.Load(path);
    if (wavLoaded && wav.HeaderValid) {
        TIdentifyResult r = IdentifyFromReaders(true, true, false, false);
        r.Seconds = wav.Duration();
        return r;
    }
    TMpegHeader mpeg;
    const bool mpegLoaded = mpeg.Load(path);
    const bool mpegValid = mpegLoaded && mpeg.IsValidAudio();
    TAudioHeader other;
    // Also runs when the MPEG load failed; after an MPEG match it is skipped and Format keeps its
    // initial value.
    if (!mpegValid) other.Load(path);
    TIdentifyResult result =
        IdentifyFromReaders(wavLoaded, false, mpegLoaded, mpegValid, other.Format);
    // Copied only once every reader has refused, since a file the WAV reader turned down may still
    // be accepted by a later one.
    if (!result.Supported()) result.RefusedChannels = wav.RefusedChannels;
    if (result.Type == TFileType::MP3)
        result.Seconds = mpeg.Duration();
    else if (result.Supported())
        result.Seconds = other.Duration();
    return result;
}

std::span<const TSourceType> SupportedSourceTypes() {
    // Static because the returned span only points at the vector, which must outlive the call.
    static const std::vector<TSourceType> types = {
        {"Windows Wave Format(WAV)", {"*.wav"}},
        {"MPEG Layer 3 (MP3)", {"*.mp3"}},
        {"Free Lossless Audio Codec (FLAC)", {"*.flac"}},
        {"Audio Interchange File Format (AIFF)", {"*.aif", "*.aiff", "*.aifc"}},
        {"Ogg Vorbis (OGG)", {"*.ogg", "*.oga"}},
        {"Ogg Opus (OPUS)", {"*.opus"}},
        {"CUE sheet (CUE)", {"*.cue"}},
    };
    return types;
}
