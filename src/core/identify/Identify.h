#pragma once
// Deciding by content whether a file may enter the file list: the WAV header reader first, then
// the MPEG audio reader, then the header reader of the formats decoded through libsndfile. Shared
// by the GUI's file list and `tessaline-cli identify`. Never throws; reads a bounded number of
// bytes whatever the file's size; a folder, a missing or unreadable file, a pipe or a device is not
// supported.
#include "core/identify/AudioHeader.h"

#include <span>
#include <string>
#include <vector>

// CUE: a sheet that cuts an album image into tracks (core/identify/CueSheet.h); it is listed and
// converted in place of its image.
enum class TFileType { NotSupported, WAV, MP3, FLAC, AIFF, OGG, OPUS, CUE };

struct TIdentifyResult {
    TFileType Type = TFileType::NotSupported;
    // Only meaningful when Type is NotSupported: the MPEG reader, which is tried last, could not
    // read the file. The file list then leaves its "Error" text (MessageTexts slot 2) as the type
    // text instead of an empty one.
    bool ReadError = false;
    // Only meaningful when Type is NotSupported: a WAV header with this many channels (neither
    // mono nor stereo) was the reason; 0 when the reason was anything else.
    uint16_t RefusedChannels = 0;
    int Tracks = 0; // of a CUE sheet
    // How long the source plays, in seconds, as its header tells without decoding; 0 when it does
    // not say. A sheet's needs its images: IdentifyWithLength (core/identify/SheetLength.h).
    double Seconds = 0;

    bool Supported() const { return Type != TFileType::NotSupported; }
    // "WAV", "MP3", "FLAC", "AIFF", "OGG", "OPUS", errorText after a read error, otherwise "" --
    // the text the list shows in its Type column.
    std::string TypeText(const std::string& errorText) const;
};

// The type text alone ("WAV", "MP3", "FLAC", "AIFF", "OGG", "OPUS", "CUE"), "" for NotSupported.
const char* FileTypeName(TFileType type);
// What the list's Type column shows: the type text, and for a sheet its track count ("CUE (12)"),
// so an album is told from a single song at a glance.
std::string ListTypeText(TFileType type, int tracks);

// Identify the file at `path` (a native path, UTF-8 on Linux).
TIdentifyResult IdentifyFile(const std::string& path);

// The same decision from the outcomes of the readers, for a caller that ran them itself (the CLI
// runs every reader on every file to report their fields).
TIdentifyResult IdentifyFromReaders(bool wavLoaded, bool wavHeaderValid, bool mpegLoaded,
                                    bool mpegValidAudio, TAudioFormat other = TAudioFormat::None);

// The list's type for a format of the header reader.
TFileType FileTypeOf(TAudioFormat format);

// The kinds of file the list accepts, as the open dialog offers them: a name and the file name
// patterns. The dialog's "All Supported types" is made of every pattern here, so a type the
// identification learns is added here once and the dialog follows.
struct TSourceType {
    const char* Name;                  // "Windows Wave Format(WAV)"
    std::vector<const char*> Patterns; // "*.wav"
};
std::span<const TSourceType> SupportedSourceTypes();
