#pragma once
// A CUE sheet made into the sample ranges of its image that become one MP3 each, with what the
// sheet says of every track. A track runs from its INDEX 01 to the next track's INDEX 01 (a
// pregap belongs to the track before it, as on a player), the last one to the image's end; audio
// before the first track's INDEX 01 (a hidden track) is no track of the sheet and is left out.
#include "core/tags/OutputTag.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One track: a stretch of an image and the tag fields the sheet gives it.
struct TImagePart {
    std::string Image;
    int64_t FirstFrame = 0;
    int64_t Frames = -1; // -1: to the image's end, when the image does not say how long it is
    int Track = 0;
    std::vector<std::pair<TTagField, std::string>> Fields;  // only those the sheet sets
    std::vector<std::pair<std::string, std::string>> Texts; // TXXX: ISRC, catalogue number
};

struct TSheetTracks {
    std::vector<TImagePart> Tracks;
    std::string Error; // why the sheet cannot be converted; no track is then given
};

// Reads the sheet, finds its image (core/identify/CueSheet.h) and checks every index against the
// image's length. A bad sheet gives no tracks at all: half an album is not what anyone asked for.
TSheetTracks ResolveCueSheet(const std::string& sheetPath);

// The track's start and length in CD frames converted to sample frames at `rate`.
int64_t CueFramesToSamples(int64_t cdFrames, uint32_t rate);
