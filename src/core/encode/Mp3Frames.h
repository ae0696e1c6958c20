#pragma once
// Layer III frames as the joining of separately encoded pieces needs them: where a frame's main
// data lies (it may begin in earlier frames, the bit reservoir), the window types of its granules,
// and the LAME information frame that describes a whole stream to players and gapless decoders.
#include <array>
#include <cstddef>
#include <cstdint>

struct TMp3Frame {
    uint32_t size = 0;          // the whole frame in bytes
    uint32_t payloadAt = 0;     // header, CRC and side information end here; main data bytes follow
    uint32_t mainDataBegin = 0; // main data starts this many payload bytes before payloadAt
    uint32_t mainDataBytes = 0; // the frame's own main data (part 2 and 3 of every granule)
    uint32_t samples = 0;       // per channel: 1152 (MPEG-1) or 576 (MPEG-2 and 2.5)
    uint32_t sampleRate = 0;
    uint8_t bitrateIndex = 0;
    bool lsf = false; // MPEG-2 or 2.5: one granule, 8-bit main_data_begin
    bool padding = false;
    bool crc = false;
    int channels = 0;
    int granules = 0;
    // Per granule and channel: 0 normal, 1 start, 2 short, 3 stop window.
    std::array<std::array<uint8_t, 2>, 2> blockType{};

    uint32_t Payload() const { return size - payloadAt; }
    // Payload bytes after the frame's own main data: room a later frame's main data may use.
    int64_t FreeAtEnd() const {
        return int64_t(Payload()) + int64_t(mainDataBegin) - int64_t(mainDataBytes);
    }
};

// Reads the Layer III frame at p (avail bytes from there). False when there is no complete,
// valid Layer III frame (free-format frames included: their size cannot be told from the header).
bool ParseMp3Frame(const uint8_t* p, size_t avail, TMp3Frame& frame);

// The size of the same frame with another bitrate index (0 when the index has no bitrate).
uint32_t Mp3FrameSizeAt(const TMp3Frame& frame, uint8_t bitrateIndex);
// Rewrites the header's bitrate index and, for a protected frame, its CRC.
void SetMp3Bitrate(uint8_t* p, const TMp3Frame& frame, uint8_t bitrateIndex);

// Where "Xing" or "Info" starts in a frame, or 0 when it is no information frame.
uint32_t InfoTagAt(const uint8_t* p, const TMp3Frame& frame);

// CRC-16 with polynomial 0x8005, bits taken low first, starting from 0: the sum the LAME
// information frame keeps of the music and of itself.
uint16_t LameCrc16(uint16_t crc, const uint8_t* p, size_t n);

// What an information frame states about the stream it heads.
struct TStreamSummary {
    uint32_t frames = 0;            // audio frames after the information frame
    uint32_t bytes = 0;             // the whole stream, information frame included
    uint16_t musicCrc = 0;          // LameCrc16 over every byte after the information frame
    std::array<uint8_t, 100> toc{}; // byte position at each percent of the duration, in 1/256
};

// Writes the summary into the information frame at p (frame parsed by ParseMp3Frame), keeping
// its encoder settings, delay and padding, and renews the frame's own CRC. False when p holds
// no information frame with the fields to write.
bool PatchInfoTag(uint8_t* p, const TMp3Frame& frame, const TStreamSummary& summary);
// Adds to the delay and padding the information frame states (samples a decoder drops at the
// start and at the end) and renews the frame's own CRC. False when p holds no LAME information
// frame or a sum does not fit its 12 bits.
bool AddInfoTagTrim(uint8_t* p, const TMp3Frame& frame, uint32_t moreDelay, uint32_t morePadding);
// Whether the information frame's own CRC (over the frame up to that CRC) matches: its counts,
// seek table and checksum of the music are as the encoder wrote them. False when p holds no LAME
// information frame.
bool InfoTagCrcMatches(const uint8_t* p, const TMp3Frame& frame);
// Reads the summary and the delay and padding back (for checks). False as above.
bool ReadInfoTag(const uint8_t* p, const TMp3Frame& frame, TStreamSummary& summary, uint32_t& delay,
                 uint32_t& padding);

// Loudness in the information frame's encoder extension, as its format keeps it: the peak as a
// fixed-point ratio (1.0 = 2^23), each gain as a 16-bit field of name (1 track, 2 album), origin
// (3: measured), sign and tenths of a dB. Fields not given stay; the frame's own CRC is renewed.
// False when p holds no information frame with the extension.
bool SetInfoTagLoudness(uint8_t* p, const TMp3Frame& frame, const double* peak,
                        const double* trackGain, const double* albumGain);
