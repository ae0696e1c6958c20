#pragma once
// What an output MP3 carries of its input's tags, decided once for the GUI and the CLI alike.
#include "core/tags/TagData.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TTagOptions {
    bool Copy = true;    // carry the input's own tags
    bool Id3v23 = false; // ID3v2.3 instead of ID3v2.4
    bool Id3v1 = false;  // an ID3v1 tag at the end as well
    // With Copy: a source without a picture of its own gets the cover file beside it.
    bool CoverFiles = true;
    // With Copy: what a CUE sheet says of one track of an image. It replaces what the image's own
    // tags say of the whole album (its title, above all) and leaves the rest of them.
    std::vector<std::pair<TTagField, std::string>> SheetFields;
    std::vector<std::pair<std::string, std::string>> SheetTexts; // TXXX description, value
    // With Copy: the output is one track of an image, whose own track loudness (ReplayGain track
    // gain and peak) is the whole image's and no track's, so it is left out.
    bool ImageTrack = false;
    // Every picture made a baseline JPEG of at most this many pixels a side (CoverShrink.h), for
    // devices; a picture that cannot be decoded is left out with a warning.
    int CoverMaxSide = 0; // 0: pictures as they are
    int CoverJpegQuality = 85;
    // Fields the user sets for every file; an empty value removes the field.
    std::vector<std::pair<TTagField, std::string>> Overrides;
};

struct TOutputTag {
    std::vector<uint8_t> Front; // ID3v2, written before the audio
    std::vector<uint8_t> Back;  // ID3v1, written after it
    std::string Warning;        // what the input held that the tags leave out, for the result
};

// The tags an output carries: the input's own when the options say so (with a cover file for a
// source that has no picture, when they say so too), then the overrides. `withCover` false
// leaves the cover file out, for callers that only want the texts (names, playlists).
TTagData ItemTags(const std::string& inputPath, const TTagOptions& options, bool withCover = true);

// Reads the input's tags (a RIFF/WAVE file's "id3 ", INFO and "bext"; the comments, pictures and
// chunks of FLAC, Ogg and AIFF files) when the options say so,
// applies the overrides and renders. Both parts are empty when nothing is worth a tag. Never
// throws for a damaged input: what cannot be read is left out.
TOutputTag BuildOutputTag(const std::string& inputPath, const TTagOptions& options,
                          const std::string& encoderSettings);
