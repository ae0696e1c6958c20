#pragma once
// Inputs a user can hand the program that are damaged, odd or hostile, each with the answer every
// path owes it: the identification that lets files into the list, and the coder that converts
// them. The core and CLI tests walk the same rows, and the fuzz seeds start from them.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tsln::test {

enum class BadPlace {
    Content,    // a regular file with `bytes` as its content
    Directory,  // a folder where the file is expected
    Unreadable, // `bytes` in a file its reader may not read
    OddName,    // `bytes` under a name with blanks, quotes, a line break and non-ASCII letters
};

struct BadInput {
    const char* name;
    std::vector<uint8_t> bytes;
    // What identification leaves as the type text: "WAV", "MP3", "FLAC", "AIFF", "OGG", "OPUS",
    // "" (not supported) or "Error" (not supported because the file could not be read).
    std::string typeText;
    // The coder's error message, with "%s" standing for the input's or the output's path; empty
    // when the file is converted. `sound` says whether the converted file must carry the input's
    // sound (a WAV input) rather than bytes taken as headerless samples.
    std::string coderError;
    bool sound = false;
    BadPlace place = BadPlace::Content;
    // What the coder warns of though the file converts (a WAV file cut short); empty for none.
    std::string warning = {};
};

std::vector<BadInput> BadInputs();
void PrintTo(const BadInput& row, std::ostream* os); // the row's name in test reports

// File name used for OddName rows (no folder).
std::string OddFileName();

// Building blocks the rows are made of, for tests that need one more.
std::vector<uint8_t> RiffWave(const std::vector<uint8_t>& chunks);
// WAVE_FORMAT_EXTENSIBLE "fmt " body with the given sub-format tag.
std::vector<uint8_t> ExtensibleFmtBody(uint16_t subTag, uint16_t channels, uint32_t rate,
                                       uint16_t bits);

} // namespace tsln::test
