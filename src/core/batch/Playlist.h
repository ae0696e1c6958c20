#pragma once
// A playlist of the files a run converted: M3U8 (UTF-8, "#EXTM3U", an "#EXTINF" line with the
// length and "artist - title" before each path), paths relative to the playlist's folder so the
// folder can move with it. Written at the run's end, once for every front end.
#include "core/batch/ConversionRun.h"
#include "core/tags/OutputTag.h"

#include <cstdint>
#include <string>
#include <vector>

struct TPlaylistEntry {
    std::string Path;     // the MP3 file
    int64_t Seconds = -1; // -1 when unknown
    std::string Display;  // "artist - title", or the title alone
};

// The items the run converted, in list order, with their lengths read from the MP3 files and
// their names from the tags they were given.
std::vector<TPlaylistEntry> PlaylistEntries(const TConversionRun& run, const TTagOptions& tags);

// The playlist's text for a file at `playlistPath`.
std::string RenderM3u8(const std::vector<TPlaylistEntry>& entries, const std::string& playlistPath);

// Writes it through the atomic writer; "" on success, else the message to show.
std::string WritePlaylist(const std::string& playlistPath,
                          const std::vector<TPlaylistEntry>& entries);

// Where the window puts a run's playlist: in `outputDir` (or, beside the sources, in the first
// converted file's folder), named after the album when every converted file has the same one,
// else after that folder. Empty when nothing was converted.
std::string PlaylistPathFor(const TConversionRun& run, const std::string& outputDir,
                            const TTagOptions& tags, bool portable);
