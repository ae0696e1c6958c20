#pragma once
// CUE sheets: an album kept as one image file plus a text that says where each track starts.
// The reader only understands the text; cutting the image into sample ranges is the converter's
// business (core/batch/CueTracks.h). Never throws.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Sheet times are in CD frames, 75 to the second.
inline constexpr int64_t kCueFramesPerSecond = 75;

struct TCueTrack {
    int Number = 0;
    std::string File;     // the FILE it lies in, as the sheet wrote it
    bool Audio = true;    // TRACK nn AUDIO; anything else is a data track
    int64_t Index00 = -1; // pregap start in CD frames, -1 without one
    int64_t Index01 = -1; // where the track starts, -1 when the sheet forgot it
    std::string Title, Performer, Songwriter, Isrc;
};

struct TCueSheet {
    std::string Title, Performer, Songwriter; // the album's
    std::string Date, Genre, Disc, Comment, Catalog;
    std::vector<TCueTrack> Tracks; // in sheet order
};

// Sheet bytes as UTF-8: a byte-order mark is dropped, and text that is not valid UTF-8 is taken
// for Windows-1252, which is what ripping programs on Windows write.
std::string CueTextToUtf8(std::string_view bytes);

// False with `error` set when the text is no sheet with at least one track.
bool ParseCueSheet(std::string_view bytes, TCueSheet& sheet, std::string& error);
// The same for a file; a sheet is small, so anything above a few megabytes is refused unread.
bool LoadCueSheet(const std::string& path, TCueSheet& sheet, std::string& error);

// ".cue", in any letter case.
bool IsCueSheetName(const std::string& path);
