#pragma once
// The MPEG audio tables (ISO/IEC 11172-3, 13818-3 and the MPEG-2.5 extension), held once for the
// file list's MPEG reader, the joining of separately encoded pieces, the coder's configuration and
// the output rates the options dialog and tessaline-cli offer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

// The codes as a frame header stores them.
inline constexpr uint8_t kMpegVersion25 = 0; // 1 is reserved
inline constexpr uint8_t kMpegVersion2 = 2;
inline constexpr uint8_t kMpegVersion1 = 3;
inline constexpr uint8_t kMpegLayerIII = 1; // 0 is reserved
inline constexpr uint8_t kMpegLayerII = 2;
inline constexpr uint8_t kMpegLayerI = 3;

// kbit/s by [version][layer][bit-rate index]. Reserved codes, free format (index 0) and index 15
// give 0; MPEG-2.5 has the MPEG-2 rates.
inline constexpr uint16_t kMpegBitRates[4][4][16] = {
    // MPEG-2.5
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    // reserved
    {{0}, {0}, {0}, {0}},
    // MPEG-2
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    // MPEG-1
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
};

// Hz by [version][sample-rate index]; the reserved version and index 3 give 0.
inline constexpr uint32_t kMpegSampleRates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// The Layer III bit rates of MPEG-1 (`mpeg1`) or of MPEG-2 and 2.5, lowest first.
constexpr std::span<const uint16_t, 14> Layer3BitRates(bool mpeg1) {
    return std::span<const uint16_t, 14>(
        &kMpegBitRates[mpeg1 ? kMpegVersion1 : kMpegVersion2][kMpegLayerIII][1], 14);
}

// Every rate an MP3 can be written at, lowest first: the sampling rates of the three versions.
inline constexpr std::array<uint32_t, 9> kMp3SampleRates = [] {
    std::array<uint32_t, 9> rates{};
    size_t n = 0;
    for (uint8_t version : {kMpegVersion25, kMpegVersion2, kMpegVersion1})
        for (int index = 0; index < 3; ++index)
            rates[n++] = kMpegSampleRates[version][index];
    std::sort(rates.begin(), rates.end());
    return rates;
}();

// Whether `rate` is one of MPEG-1's three (32, 44.1, 48 kHz).
constexpr bool IsMpeg1Rate(uint32_t rate) {
    const auto& mpeg1 = kMpegSampleRates[kMpegVersion1];
    return rate != 0 && std::find(std::begin(mpeg1), std::end(mpeg1), rate) != std::end(mpeg1);
}
