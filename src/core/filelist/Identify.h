#pragma once
// Deciding by content whether a file may enter the file list: the WAV header reader first, then
// the MPEG audio reader. Shared by the GUI's file list and `tessaline-cli identify`.
// Never throws; reads a bounded number of bytes whatever the file's size; a folder, a missing or
// unreadable file, a pipe or a device is not supported.
#include <string>

enum class TFileType { NotSupported, WAV, MP3 };

struct TIdentifyResult {
    TFileType Type = TFileType::NotSupported;
    // Only meaningful when Type is NotSupported: the last reader asked (the MPEG reader) could not
    // read the file. The file list then leaves its "Error" text (MessageTexts slot 2) as the type
    // text instead of an empty one.
    bool ReadError = false;

    bool Supported() const { return Type != TFileType::NotSupported; }
    // "WAV", "MP3", errorText after a read error, otherwise "" -- what FileTypeText holds after
    // the identification.
    std::string TypeText(const std::string& errorText) const;
};

// "WAV", "MP3" or "" for the type alone.
const char* FileTypeName(TFileType type);

// Identify the file at `path` (a native path, UTF-8 on Linux).
TIdentifyResult IdentifyFile(const std::string& path);

// The same decision from the outcomes of both readers, for a caller that ran them itself (the CLI
// runs both readers on every file to report their fields).
TIdentifyResult IdentifyFromReaders(bool wavLoaded, bool wavHeaderValid, bool mpegLoaded,
                                    bool mpegValidAudio);
