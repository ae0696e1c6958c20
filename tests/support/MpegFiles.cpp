/*
 * Builds MPEG test data from the bottom up: four header bytes are packed from the frame's fields,
 * zeros bring them to the frame's length, and frames repeat into streams. A Xing or VBRI first
 * frame is one such frame with the header block copied over its zeros. ID3 and APE tags are built
 * separately, so a test can join the pieces in the order it needs.
 */
#include "MpegFiles.h"

#include "TestFiles.h"

#include <algorithm>

namespace tsln::test {

std::vector<uint8_t> MpegHeader(const MpegFrame& f) {
    // The low bit set means no CRC follows the header. A default frame gives 0xE0 | 0x18 | 0x02 |
    // 0x01 = 0xFB, then 0x90 and 0x00.
    const uint8_t b1 = static_cast<uint8_t>(0xE0 | (f.version << 3) | (f.layer << 1) | 1);
    const uint8_t b2 =
        static_cast<uint8_t>((f.bitrateIndex << 4) | (f.rateIndex << 2) | (f.padded ? 2 : 0));
    const uint8_t b3 = static_cast<uint8_t>((f.mode << 6) | f.emphasis);
    return {0xFF, b1, b2, b3};
}

std::vector<uint8_t> MpegFrames(const MpegFrame& f, size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        auto h = MpegHeader(f);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), f.length - 4, 0);
    }
    return out;
}

std::vector<uint8_t> MpegStream(const MpegFrame& f, size_t bytes) {
    // The extra frame covers the remainder: 1000 bytes of 417-byte frames build 3 frames, 1251
    // bytes, which the resize cuts to 1000.
    auto out = MpegFrames(f, bytes / f.length + 1);
    out.resize(bytes);
    return out;
}

namespace {
// Where the side information ends and a VBR header begins.
size_t VbrOffset(const MpegFrame& f) {
    const bool mono = f.mode == 3;
    // Four header bytes plus the side information: 32 bytes, or 17 for mono, in MPEG-1; 17 or 9
    // otherwise.
    if (f.version == 3) return mono ? 21 : 36;
    return mono ? 13 : 21;
}

std::vector<uint8_t> FrameWith(const MpegFrame& f, const std::vector<uint8_t>& vbr) {
    auto frame = MpegFrames(f, 1);
    // The copy does not grow the frame, so its length must cover the offset plus the block.
    std::copy(vbr.begin(), vbr.end(), frame.begin() + static_cast<long>(VbrOffset(f)));
    return frame;
}
} // namespace

std::vector<uint8_t> XingFrame(const MpegFrame& f, int32_t frames, int32_t bytes, uint8_t quality,
                               std::string_view encoder) {
    Bytes x;
    x.text("Xing")
        .be32(0x0F)
        .be32(static_cast<uint32_t>(frames))
        .be32(static_cast<uint32_t>(bytes));
    for (int i = 0; i < 100; ++i)
        x.u8(static_cast<uint8_t>(i * 2));
    x.be32(quality);
    std::string enc(encoder);
    enc.resize(8, '\0');
    x.text(enc);
    return FrameWith(f, x);
}

std::vector<uint8_t> VbriFrame(const MpegFrame& f, int32_t frames, int32_t bytes, uint8_t quality) {
    Bytes v;
    v.text("VBRI")
        .be16(1)
        .be16(0x0240)
        .be16(quality)
        .be32(static_cast<uint32_t>(bytes))
        .be32(static_cast<uint32_t>(frames));
    return FrameWith(f, v);
}

std::vector<uint8_t> Id3v2Header(uint32_t statedBody, uint8_t flags) {
    Bytes b;
    b.text("ID3").u8(3).u8(0).u8(flags);
    // Seven bits go to a byte with the high bit clear: 417 becomes 00 00 03 21 in hex.
    for (int shift : {21, 14, 7, 0})
        b.u8(static_cast<uint8_t>((statedBody >> shift) & 0x7F));
    return b;
}

std::vector<uint8_t> Id3v2Tag(uint32_t totalSize, bool footer) {
    const uint32_t extra = footer ? 20 : 10;
    auto tag = Id3v2Header(totalSize - extra, footer ? 0x10 : 0);
    tag.resize(totalSize, 0);
    return tag;
}

std::vector<uint8_t> Id3v1Tag() {
    Bytes b;
    b.text("TAG").fill(125, 0);
    return b;
}

std::vector<uint8_t> ApeTag(bool header, uint32_t statedSize) {
    Bytes item;
    item.le32(5).le32(0).text("Title").u8(0).text("Songs");
    // The item takes 19 bytes, so with the 32-byte footer the stated size is 51.
    const uint32_t size = statedSize ? statedSize : uint32_t(item.size() + 32);
    // Flags: bit 31 the tag has a header, bit 29 this is the header.
    const uint32_t flags = header ? 0x80000000u : 0;
    auto frame = [&](uint32_t which) {
        Bytes b;
        b.text("APETAGEX").le32(2000).le32(size).le32(1).le32(flags | which).fill(8, 0);
        return b;
    };
    Bytes b;
    if (header) b.raw(frame(0x20000000u));
    b.raw(item).raw(frame(0));
    return b;
}

} // namespace tsln::test
