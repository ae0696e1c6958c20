#pragma once
// Checking an MP3 file as a player would meet it: every byte of the stream belongs to a whole
// frame, the information frame's counts and checksum match what follows it, the decoder gets
// through it without an error, and, for a file just made from an input, the sound is exactly as
// long as that input. A conversion checks its output this way before the output replaces
// anything; `tessaline-cli verify` checks any file.
#include <cstdint>
#include <optional>
#include <string>

// What the decoded stream must come to: the input's sample frames at the input's rate.
struct TExpectedLength {
    uint64_t Frames = 0;
    uint32_t Rate = 0;
};

struct TMp3Check {
    bool Ok = false;
    std::string Problem;     // when not Ok: what is wrong, in a few words
    uint64_t Samples = 0;    // decoded sample frames (encoder delay and padding left out when
                             // the information frame tells them)
    uint32_t Rate = 0;       // of the decoded stream
    bool HasInfoFrame = false;
};

TMp3Check CheckMp3(const std::string& path, std::optional<TExpectedLength> expected = {});
