#pragma once
// Byte-built MPEG audio fixtures: frame headers, runs of frames, Xing/VBRI first frames and ID3
// tags. Frame lengths are given by the caller (from the standard's formula worked out by hand), so
// the fixtures do not share arithmetic with the reader under test.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tsln::test {

struct MpegFrame {
    uint8_t version = 3;      // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    uint8_t layer = 1;        // 1 Layer III, 2 Layer II, 3 Layer I
    uint8_t bitrateIndex = 9; // MPEG-1 Layer III: 128 kbit/s
    uint8_t rateIndex = 0;    // MPEG-1: 44100 Hz
    bool padded = false;
    uint8_t mode = 0;     // 3 = single channel
    uint8_t emphasis = 0; // 2 is reserved
    uint16_t length = 417;
};

std::vector<uint8_t> MpegHeader(const MpegFrame& f);
// `count` frames of `f.length` bytes: the header, then zeros.
std::vector<uint8_t> MpegFrames(const MpegFrame& f, size_t count);
// Frames until the stream is exactly `bytes` long (the last frame is cut).
std::vector<uint8_t> MpegStream(const MpegFrame& f, size_t bytes);
// One frame carrying a Xing header (frames, bytes, 100-byte table, quality, encoder text) or a
// VBRI header at the offset the frame's version and mode put it.
std::vector<uint8_t> XingFrame(const MpegFrame& f, int32_t frames, int32_t bytes,
                               uint8_t quality = 0, std::string_view encoder = "");
std::vector<uint8_t> VbriFrame(const MpegFrame& f, int32_t frames, int32_t bytes,
                               uint8_t quality = 0);
// An ID3v2.3 tag that occupies `totalSize` bytes (header included), or that states `statedBody`
// as its body size while carrying `actualBody` bytes.
std::vector<uint8_t> Id3v2Tag(uint32_t totalSize, bool footer = false);
std::vector<uint8_t> Id3v2Header(uint32_t statedBody, uint8_t flags = 0);
std::vector<uint8_t> Id3v1Tag();
// An APEv2 tag with one text item: header (when asked for), the item, footer. `statedSize`
// replaces the size the header and footer state (items and footer, header not counted) when
// not 0.
std::vector<uint8_t> ApeTag(bool header = true, uint32_t statedSize = 0);

template <typename... Parts> std::vector<uint8_t> Concat(const Parts&... parts) {
    std::vector<uint8_t> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

} // namespace tsln::test
