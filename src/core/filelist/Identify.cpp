/*
 * Tells WAV from MP3 by trying the WAV reader first and the MPEG reader only if that finds no
 * valid header; the verdict itself is worked out from plain flags, without file access.
 */
#include "core/filelist/Identify.h"

#include "core/filelist/MPEGaudio.h"
#include "core/filelist/WAVfile.h"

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
    case TFileType::NotSupported:
        break;
    }
    return "";
}

TIdentifyResult IdentifyFromReaders(bool wavLoaded, bool wavHeaderValid, bool mpegLoaded,
                                    bool mpegValidAudio) {
    TIdentifyResult r;
    if (wavLoaded && wavHeaderValid) {
        r.Type = TFileType::WAV;
    } else if (mpegLoaded && mpegValidAudio) {
        r.Type = TFileType::MP3;
    } else {
        // Only the MPEG load counts: a file that loads but holds no valid audio is unsupported,
        // not unreadable.
        r.ReadError = !mpegLoaded;
    }
    return r;
}

TIdentifyResult IdentifyFile(const std::string& path) {
    TWAVfile wav;
    const bool wavLoaded = wav.Load(path);
    // The false MPEG flags mean "not tried"; the WAV branch returns before they could set
    // ReadError.
    if (wavLoaded && wav.HeaderValid) return IdentifyFromReaders(true, true, false, false);
    TMPEGaudio mpeg;
    const bool mpegLoaded = mpeg.Load(path);
    return IdentifyFromReaders(wavLoaded, false, mpegLoaded, mpegLoaded && mpeg.IsValidAudio());
}
