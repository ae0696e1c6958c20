#pragma once
// What the list benchmarks build their inputs from: little-endian writers and the smallest WAV
// file that identification takes, so every benchmark measures the same files.
#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

inline void Put16(std::string& b, uint16_t v) {
    b += char(v & 0xFF);
    b += char(v >> 8);
}
inline void Put32(std::string& b, uint32_t v) {
    Put16(b, uint16_t(v & 0xFFFF));
    Put16(b, uint16_t(v >> 16));
}

// 1100 bytes: a canonical 44-byte header for 16-bit stereo 44.1 kHz and 1056 bytes of samples.
inline std::string SmallWav() {
    const uint32_t data = 1056;
    std::string b = "RIFF";
    Put32(b, 36 + data);
    b += "WAVEfmt ";
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, 44100);
    Put32(b, 44100 * 4);
    Put16(b, 4);
    Put16(b, 16);
    b += "data";
    Put32(b, data);
    b.append(data, '\x11');
    return b;
}

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace bench
