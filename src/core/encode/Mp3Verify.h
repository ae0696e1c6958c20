#pragma once
// Checking an MP3 file as a player would meet it: every byte between the tags belongs to a whole
// frame, the information frame's counts and checksum match what follows it, optionally the
// decoder gets through it without an error, and, for a file just made from an input, the sound is
// exactly as long as that input. A conversion checks its output this way before the output
// replaces anything; `tessaline-cli verify` checks any file. ID3v2 tags at the front (of any
// size), APE, appended ID3v2 and ID3v1 tags at the end are passed over by their stated sizes,
// each held to the file's size first.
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
    std::string Problem;  // when not Ok: what is wrong, in a few words
    uint64_t Samples = 0; // the stream's sample frames, counted frame by frame (encoder delay
                          // and padding left out when the information frame tells them)
    uint32_t Rate = 0;    // of the decoded stream
    bool HasInfoFrame = false;
};

enum class TMp3CheckDepth {
    // The frames walked and the information frame's frame count, byte count and music checksum
    // (which covers every byte of every audio frame) held against them: a stream damaged on its
    // way to the disk or cut short is caught without decoding, in about a hundredth of the time.
    // A stream without an information frame is only walked.
    Frames,
    // That, and every frame through the decoder as well.
    Decode,
};

TMp3Check CheckMp3(const std::string& path, std::optional<TExpectedLength> expected = {},
                   TMp3CheckDepth depth = TMp3CheckDepth::Decode);
