// Writes the short demo WAV that `make run` converts when there is no display: three seconds of a
// soft A-major chord, 16-bit stereo at 44.1 kHz, fading in and out so it starts and ends quietly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    // Low byte first, as RIFF requires on any host: 0x1234 is stored as 34 12.
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v & 0xFFFF));
    Put16(b, static_cast<uint16_t>(v >> 16));
}
void PutText(std::vector<uint8_t>& b, const char* s) {
    // Stops at the terminator without storing it, so a four-letter id takes exactly four bytes.
    while (*s)
        b.push_back(static_cast<uint8_t>(*s++));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const uint32_t rate = 44100;
    const uint32_t frames = rate * 3;
    const double notes[] = {220.0, 277.18, 329.63}; // A3, C#4, E4
    std::vector<uint8_t> data;
    data.reserve(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The smallest term wins: a rise over the first 0.2 s, full level, then a fall over the
        // last 0.5 s. At t = 2.75 the gain is 0.25 / 0.5 = 0.5.
        const double fade = std::min({1.0, t / 0.2, (3.0 - t) / 0.5});
        double left = 0, right = 0;
        for (int n = 0; n < 3; ++n) {
            const double v = std::sin(2 * std::numbers::pi * notes[n] * t);
            // Each side weakens a different outer note, which spreads the chord. The weights add
            // up to 2.6, so a sample stays within 2.6 * 8000 = 20800 and fits 16 bits.
            left += v * (n == 2 ? 0.6 : 1.0);
            right += v * (n == 0 ? 0.6 : 1.0);
        }
        Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(left * fade * 8000))));
        Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(right * fade * 8000))));
    }
    std::vector<uint8_t> wav;
    PutText(wav, "RIFF");
    // 36 counts what follows this field before the samples: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data header.
    Put32(wav, static_cast<uint32_t>(36 + data.size()));
    PutText(wav, "WAVEfmt ");
    Put32(wav, 16);
    Put16(wav, 1);
    Put16(wav, 2);
    Put32(wav, rate);
    Put32(wav, rate * 4);
    Put16(wav, 4);
    Put16(wav, 16);
    PutText(wav, "data");
    Put32(wav, static_cast<uint32_t>(data.size()));
    wav.insert(wav.end(), data.begin(), data.end());

    std::FILE* f = std::fopen(argv[1], "wb");
    // Closing is checked too, because buffered bytes may reach the disk only then.
    if (!f || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
