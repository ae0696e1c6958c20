#pragma once
// The encoder layer the converter drives: the LAME form of the configuration record, the version
// record and the stream calls, implemented over libmp3lame. Every call answers with a result code
// (0 = success) and never throws, so the coder above decides what a failure means to the user.
//
// Beyond the classic stream calls the layer takes 32-bit integer and float samples (so 24-bit,
// 32-bit and float input keep their precision) and hands out the finished VBR header frame.
#include "core/settings/OptionWords.h"

#include <cstdint>

using BE_ERR = uint32_t;
using HBE_STREAM = uint32_t;

inline constexpr BE_ERR BE_OK = 0;
inline constexpr BE_ERR BE_ERR_CONFIG_FORM = 1; // not the LAME form, or a wrong size/version
inline constexpr BE_ERR BE_ERR_REFUSED = 2;     // LAME refused a setting or the whole set
inline constexpr BE_ERR BE_ERR_NO_STREAM = 3;   // LAME could not create a stream
inline constexpr BE_ERR BE_ERR_BAD_HANDLE = 4;  // no open stream has this handle
inline constexpr BE_ERR BE_ERR_TOO_MANY_SAMPLES =
    5;                                       // more samples than the stream accepts per call
inline constexpr BE_ERR BE_ERR_ENCODER = 6;  // LAME failed while encoding
inline constexpr BE_ERR BE_ERR_ARGUMENT = 7; // a null pointer where one is needed
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 8; // the tag frame does not fit the buffer

// The configuration record's kind for the LAME form, and its structure version.
inline constexpr uint32_t BE_CONFIG_LAME = 256;
inline constexpr uint32_t BE_CONFIG_LAME_VERSION = 1;

// Quality preset number as the record carries it (one byte in the coder, 32 bits in the record).
enum class MPEG_QUALITY : uint8_t {
    NORMAL_QUALITY = 0,
    LOW_QUALITY = 1,
    HIGH_QUALITY = 2,
    VOICE_QUALITY = 3,
};

#pragma pack(push, 1)
struct BE_CONFIG {
    uint32_t ConfigKind;    // BE_CONFIG_LAME
    uint32_t StructVersion; // BE_CONFIG_LAME_VERSION
    uint32_t StructSize;    // sizeof(BE_CONFIG)
    uint32_t SampleRate;    // input rate, Hz
    uint32_t ReSampleRate;  // output rate, Hz; 0: LAME picks one for the input rate and bitrate
    int32_t Mode;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    uint32_t Bitrate;       // kbit/s: the constant rate, or the lowest rate with VBR
    uint32_t MaxBitrate;    // kbit/s: the highest rate with VBR
    int32_t Preset;         // MPEG_QUALITY
    uint32_t MpegVersion;   // informational: LAME derives the version from the output rate
    uint32_t PsyModel;
    uint32_t Emphasis;
    int32_t Private; // Booleans: any non-zero value is true
    int32_t CRC;
    int32_t Copyright;
    int32_t Original;
    int32_t WriteVBRHeader;
    int32_t EnableVBR;
    int32_t VBRQuality;  // 0 (best) .. 9
    uint32_t AbrBitrate; // average-bitrate target in bit/s; 0: off
    int32_t VbrMethod;   // unused: VBR always uses LAME's default method
    int32_t NoBitReservoir;
    int32_t StrictIso;
    uint16_t QualityWord; // unused
    // Taken from the reserved area; 0 keeps the classic rule (1 channel for mono, else 2).
    uint8_t InputChannels;
    uint8_t Reserved[236];
};
#pragma pack(pop)
static_assert(sizeof(BE_CONFIG) == 331, "the LAME form of the configuration record is 331 bytes");

// The settings a stream is opened with, typed as the option record holds them. The encoder keeps
// its settings in one of these and opens its streams with it (beInitStreamWith); beInitStream
// reads a BE_CONFIG into one. Either way one function applies it to libmp3lame.
struct TStreamSettings {
    uint32_t InputRate = 0;    // Hz
    uint32_t OutputRate = 0;   // Hz; 0: LAME picks one for the input rate and bitrate
    uint8_t InputChannels = 0; // 0: 1 for mono, else 2
    TChannelMode Mode = TChannelMode::Stereo;
    TQualityPreset Quality = TQualityPreset::Normal;
    uint32_t Bitrate = 128;    // kbit/s: the constant rate, or the lowest rate with VBR
    uint32_t MaxBitrate = 320; // kbit/s: the highest rate with VBR
    bool VBR = false;
    int32_t VBRQuality = 4; // 0 (best) .. 9
    bool Private = false;
    bool CRC = true;
    bool Copyright = false;
    bool Original = false;
    bool WriteVBRHeader = false;
    // What only a BE_CONFIG can ask for.
    uint32_t Emphasis = 0;
    uint32_t AbrBitrate = 0; // bit/s; 0: off
    bool StrictIso = false;
    bool NoBitReservoir = false;
};

struct BE_VERSION {
    // The four bytes the coder reads: this layer's version, then the engine's.
    uint8_t DLLMajorVersion;
    uint8_t DLLMinorVersion;
    uint8_t MajorVersion;
    uint8_t MinorVersion;
    uint8_t PsyMajorVersion;
    uint8_t PsyMinorVersion;
    char EngineVersion[32]; // the engine's own version text, e.g. "3.100"
    char HomePage[128];
};

// This layer's own version, reported in BE_VERSION's first two bytes.
inline constexpr uint8_t BE_LAYER_MAJOR = 1;
inline constexpr uint8_t BE_LAYER_MINOR = 0;

BE_ERR beVersion(BE_VERSION* version);

// Opens a stream. *samples: the sample values (all channels together) LAME takes per frame -
// 1152 per channel for MPEG-1 output rates, 576 for MPEG-2 and 2.5. One encode call may carry
// up to *samples values per channel (so a stereo call may hold two frames' worth); more is
// refused. *bufferSize: bytes of an output buffer that holds the result of any accepted encode
// call and of the flush.
BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                    HBE_STREAM* stream);
// The same from typed settings, with the same answers (BE_ERR_CONFIG_FORM aside).
BE_ERR beInitStreamWith(const TStreamSettings& settings, uint32_t* samples, uint32_t* bufferSize,
                        HBE_STREAM* stream);

// Encode interleaved samples; `samples` counts values of all channels together (a trailing
// partial frame is ignored). 16-bit at its own scale, 32-bit integers at full 32-bit scale,
// floats at +-1.0 full scale (NaN becomes silence, values are clamped to +-1.0).
BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* input, uint8_t* output,
                     uint32_t* produced);
BE_ERR beEncodeChunkInt(HBE_STREAM stream, uint32_t samples, const int32_t* input, uint8_t* output,
                        uint32_t* produced);
BE_ERR beEncodeChunkFloat(HBE_STREAM stream, uint32_t samples, const float* input, uint8_t* output,
                          uint32_t* produced);

// Flushes the stream into `output` (of the reported size).
BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* produced);

// After beDeinitStream: the finished VBR header frame that replaces the stream's first frame
// (0 bytes when the stream writes no header).
BE_ERR beInfoTagFrame(HBE_STREAM stream, uint8_t* output, uint32_t size, uint32_t* produced);

BE_ERR beCloseStream(HBE_STREAM stream);

// What an open stream writes: its output rate, samples per frame and channel, and the encoder
// delay in samples at the output rate (how far the sound lies behind the first frame's start).
BE_ERR beStreamFormat(HBE_STREAM stream, uint32_t* outputRate, uint32_t* frameSamples,
                      uint32_t* encoderDelay);
