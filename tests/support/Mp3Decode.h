#pragma once
// Decodes MP3 files with libmpg123 and measures what came out, so encoder tests compare sound
// with sound rather than bytes with bytes.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tsln::test {

struct DecodedAudio {
    bool ok = false;
    long rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved, +-1.0 full scale
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    // One channel's samples in [from, to) frames (to clipped to the end).
    std::vector<float> channel(int c, size_t from = 0, size_t to = size_t(-1)) const;
};

// The whole file decoded. libmpg123 strips encoder delay and padding when the file carries a
// LAME header; without one they stay in.
DecodedAudio DecodeMp3(const std::filesystem::path& path);
// The same, with everything libmpg123 reported about damaged frames (a broken bit reservoir, a
// bad CRC, a lost sync) in *messages instead of hushed.
DecodedAudio DecodeMp3(const std::filesystem::path& path, std::string* messages);

// Number of MPEG audio frames in the file, walked header by header from its first byte.
size_t CountMpegFrames(const std::vector<uint8_t>& bytes);

// Frequency of a steady tone from its zero crossings, in Hz (0 when there are too few).
double ToneFrequency(const std::vector<float>& x, long rate);
double Rms(const std::vector<float>& x);
double Peak(const std::vector<float>& x);

} // namespace tsln::test
