#pragma once
// Reading what a WAV file says about itself: its "id3 " chunk (an ID3v2 tag), its LIST/INFO
// chunk and its "bext" chunk (Broadcast Wave). Never throws; a damaged chunk gives what can be
// read of it and the rest is skipped.
#include "core/tags/TagData.h"

#include <string>
#include <utility>
#include <vector>

// Each chunk's own reading, before the sources are merged.
struct TWavTagSources {
    bool HasId3 = false, HasInfo = false, HasBext = false;
    TTagData Id3, Info, Bext;
    // The chunks' fields as stored, for a report: INFO ids ("INAM") and the bext field names
    // ("Description", "Originator", "OriginationDate", ...) with their texts.
    std::vector<std::pair<std::string, std::string>> InfoFields, BextFields;
    // The "id3 " chunk's text frames as stored (TSSE included), for a report.
    std::vector<std::pair<std::string, std::string>> Id3Fields;
};

// An empty result for a file that cannot be read or is no RIFF/WAVE file.
TWavTagSources ReadWavTagSources(const std::string& path);

// What the output's tag is built from: "id3 " first, INFO filling its gaps, then "bext".
TTagData MergeWavTags(const TWavTagSources& sources);
inline TTagData ReadWavTags(const std::string& path) {
    return MergeWavTags(ReadWavTagSources(path));
}

// The pieces, for sources held in memory (tests, fuzzing, other RIFF formats).
void ReadInfoList(const uint8_t* body, size_t size, TWavTagSources& out); // after "LIST"
void ReadBext(const uint8_t* body, size_t size, TWavTagSources& out);
