#pragma once
// The gate for MPEG audio files (MPEG-1, MPEG-2, MPEG-2.5; Layers I, II, III): skips an ID3v2 tag,
// looks for a first frame whose successor starts exactly where it ends, reads a Xing or VBRI
// header, and works out bit rate and duration. Never throws; reads a bounded number of bytes
// (10 + 128 + 3 x 3458) whatever the file's size.
#include "core/identify/Id3v1Tag.h"
#include "core/identify/Id3v2Tag.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct FrameInfo {
    bool Found = false;
    int32_t Position = 0; // offset within the search block in which the frame was found
    uint16_t Length = 0;
    bool ZerosAfterHeader = false;
    std::array<uint8_t, 4> HeaderBytes{};
    uint8_t VersionCode = 0; // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    uint8_t LayerCode = 0;   // 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I
    bool CRCProtected = false;
    uint16_t BitRateIndex = 0;
    uint16_t SampleRateIndex = 0;
    bool Padded = false;
    bool PrivateBit = false;
    uint8_t ModeCode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    uint8_t ModeExtension = 0;
    bool CopyrightBit = false;
    bool OriginalBit = false;
    uint8_t EmphasisCode = 0;

    // The state of "no frame": codes that no valid header can produce.
    static FrameInfo Cleared();
};

struct VBRData {
    bool Present = false;
    std::string Tag; // "Xing", "VBRI" or empty
    int32_t FrameCount = 0;
    int32_t ByteCount = 0;
    uint8_t Scale = 0;
    std::string EncoderText; // Xing: the 8 bytes after the quality field
};

// --- frame arithmetic (ISO/IEC 11172-3, 13818-3 and the MPEG-2.5 extension) --------------------
bool IsFrameHeader(const uint8_t* b);
FrameInfo DecodeFrameHeader(const uint8_t* b);
uint16_t FrameBitRate(const FrameInfo& f);    // kbit/s from the table, 0 for reserved codes
uint32_t FrameSampleRate(const FrameInfo& f); // Hz from the table, 0 for reserved codes
uint16_t FrameSamples(const FrameInfo& f);    // samples per frame
uint16_t FrameLength(const FrameInfo& f);     // bytes, padding included
uint16_t FramePaddingBytes(const FrameInfo& f);

class TMpegHeader {
public:
    static constexpr size_t SearchBlockSize = 3458;
    static constexpr size_t CandidateRange = 1729; // candidates are block offsets 0..1729
    static constexpr uint16_t MinBitRate = 8;
    static constexpr uint16_t MaxBitRate = 448;
    static constexpr double MinDuration = 0.1;

    using Block = std::array<uint8_t, SearchBlockSize>;

    int64_t FileLength = 0;
    std::string EncoderText;
    VBRData VBR;
    FrameInfo Frame = FrameInfo::Cleared();
    TId3v1Tag ID3v1Tag;
    TId3v2Tag ID3v2Tag;

    // True when both tag readers could read the file and the reads of the search did not fail.
    // A constant-bit-rate file too short for the encoder text block is a failed load (its frame
    // fields stay filled).
    bool Load(const std::string& path);
    void Clear();

    bool IsValidAudio() const;
    uint16_t BitRate() const; // kbit/s; the average for a Xing or VBRI file
    double Duration() const;  // seconds

    // The first-frame search over one block; fills `vbr` only when a frame is found.
    static FrameInfo SearchFirstFrame(const Block& block, VBRData& vbr);
    // The Xing or VBRI header at block offset q (q + 128 must lie within the block).
    static VBRData ReadVBRData(const Block& block, size_t q);
    // "LAME" and four more characters, "GOGO", or empty, searched backwards from the block's end.
    static std::string SearchEncoderText(const Block& block, uint16_t frameLength);
};
