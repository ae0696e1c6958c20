#pragma once
// The gate for WAV files: reads the RIFF/WAVE header and says whether the file list may take it.
// Never throws, never reads sample data, holds no file between calls.
#include <cstdint>
#include <string>

class TWavHeader {
public:
    bool HeaderValid = false;
    uint16_t FormatTag = 0;
    uint8_t ChannelCount = 0;
    uint32_t SamplesPerSecond = 0;
    uint32_t BytesPerSecond = 0;
    uint16_t BlockAlign = 0;
    uint8_t BitsPerSample = 0;
    uint32_t SampleCount = 0;
    // The channel count of a RIFF/WAVE format chunk that holds neither one nor two channels, so a
    // refusal can name the reason; 0 otherwise.
    uint16_t RefusedChannels = 0;
    // Bytes of audio in the "data" chunk, as the coder will read them; 0 without one.
    int64_t DataBytes = 0;

    // True when the file could be read as far as the header needs, whether or not the header is
    // acceptable (see HeaderValid); false when it cannot be opened or is too short. The fields are
    // filled only for an acceptable header and are cleared otherwise.
    bool Load(const std::string& path);
    void Clear();
    // Seconds of audio: the data's bytes at the header's byte rate; 0 when either is missing.
    double Duration() const;
};
