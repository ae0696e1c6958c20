#pragma once
// Tag chunks for WAV fixtures: LIST/INFO, "bext" and "id3 " (an ID3v2 tag made with TagLib, as a
// tagging program would write it).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tsln::test {

// "LIST" body: "INFO" and each (id, raw bytes) as a NUL-terminated field.
std::vector<uint8_t> InfoListBody(const std::vector<std::pair<std::string, std::string>>& fields);
// "bext" body of the full 602-byte fixed part.
std::vector<uint8_t> BextBody(const std::string& description, const std::string& originator,
                              const std::string& date, const std::string& time);

struct Id3Fixture {
    std::vector<std::pair<std::string, std::string>> textFrames; // "TIT2" -> value
    std::vector<std::pair<std::string, std::string>> userTexts;  // TXXX description -> value
    std::string comment;
    std::vector<uint8_t> picture; // a front cover, "image/png", when not empty
    int version = 4;              // 3 or 4
};
std::vector<uint8_t> Id3v2Bytes(const Id3Fixture& f);

// A stereo 44.1 kHz WAV of `seconds` of tone with the given chunks between "fmt " and "data"
// (each as id and body).
std::vector<uint8_t>
TaggedWav(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks,
          double seconds = 0.05);

// Vorbis comments (key, value; a key may repeat) and a front cover ("image/png", when not empty)
// written with TagLib into the FLAC, Ogg Vorbis or Ogg Opus file at `path`, as a tagging program
// would; the picture goes into a FLAC PICTURE block or an Ogg METADATA_BLOCK_PICTURE comment.
void AddVorbisComments(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& comments,
                       const std::vector<uint8_t>& picture = {});

// An AIFF file's bytes with the given chunks (id and body, padded) placed right after its
// "FORM" header, the form's size grown to match.
std::vector<uint8_t>
WithAiffChunks(const std::vector<uint8_t>& aiff,
               const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks);

} // namespace tsln::test
