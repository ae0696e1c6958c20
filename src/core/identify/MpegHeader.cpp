/*
 * Recognises MPEG audio by two frame headers in a row, then derives bit rate and playing time from
 * what it found. Load runs the tag readers first, because their results set where the search
 * starts and where the audio ends; it searches the block after the ID3v2 tag and, failing that,
 * one further into the file. BitRate, Duration and IsValidAudio read nothing themselves: they work
 * on the fields the last Load left. A Xing or VBRI header with a positive frame count takes
 * precedence over the frame's table bit rate.
 */
#include "core/identify/MpegHeader.h"

#include "core/identify/MpegTables.h"
#include "core/io/ByteOrder.h"
#include "core/io/ReadOnlyFile.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kMono = 3;

int32_t Be32(const uint8_t* p) {
    return static_cast<int32_t>(ReadBE32(p));
}

// Reads up to one block at `position` into a zero-filled block; returns the bytes read.
size_t ReadBlock(const TReadOnlyFile& file, int64_t position, TMpegHeader::Block& block) {
    block.fill(0);
    return file.ReadAt(position, block.data(), block.size());
}

} // namespace

FrameInfo FrameInfo::Cleared() {
    FrameInfo f;
    f.VersionCode = 1;
    f.SampleRateIndex = 3;
    f.ModeCode = 4;
    f.ModeExtension = 4;
    f.EmphasisCode = 2;
    return f;
}

bool IsFrameHeader(const uint8_t* b) {
    // FF FB 90 00 passes: version code 3, layer code 1, bit rate index 9, sample rate index 0,
    // emphasis 0. Bit rate index 0 (free format) is refused because the table gives no rate from
    // which to compute the frame's length.
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 &&
           ((b[1] >> 1) & 3) != 0 && (b[2] >> 4) != 0 && (b[2] >> 4) != 15 &&
           ((b[2] >> 2) & 3) != 3 && (b[3] & 3) != 2;
}

FrameInfo DecodeFrameHeader(const uint8_t* b) {
    FrameInfo f;
    std::memcpy(f.HeaderBytes.data(), b, 4);
    f.VersionCode = (b[1] >> 3) & 3;
    f.LayerCode = (b[1] >> 1) & 3;
    f.CRCProtected = (b[1] & 1) == 0;
    f.BitRateIndex = b[2] >> 4;
    f.SampleRateIndex = (b[2] >> 2) & 3;
    f.Padded = (b[2] & 2) != 0;
    f.PrivateBit = (b[2] & 1) != 0;
    f.ModeCode = b[3] >> 6;
    f.ModeExtension = (b[3] >> 4) & 3;
    f.CopyrightBit = (b[3] & 8) != 0;
    f.OriginalBit = (b[3] & 4) != 0;
    f.EmphasisCode = b[3] & 3;
    return f;
}

uint16_t FrameBitRate(const FrameInfo& f) {
    return kMpegBitRates[f.VersionCode & 3][f.LayerCode & 3][f.BitRateIndex & 15];
}

uint32_t FrameSampleRate(const FrameInfo& f) {
    return kMpegSampleRates[f.VersionCode & 3][f.SampleRateIndex & 3];
}

uint16_t FrameSamples(const FrameInfo& f) {
    if (f.LayerCode == kMpegLayerI) return 384;
    if (f.LayerCode == kMpegLayerIII && f.VersionCode != kMpegVersion1) return 576;
    return 1152;
}

uint16_t FramePaddingBytes(const FrameInfo& f) {
    if (!f.Padded) return 0;
    return f.LayerCode == kMpegLayerI ? 4 : 1;
}

uint16_t FrameLength(const FrameInfo& f) {
    const uint32_t bitrate = uint32_t{FrameBitRate(f)} * 1000;
    const uint32_t rate = FrameSampleRate(f);
    if (rate == 0) return 0;
    const uint32_t pad = f.Padded ? 1 : 0;
    if (f.LayerCode == kMpegLayerI) return static_cast<uint16_t>((12 * bitrate / rate + pad) * 4);
    if (f.LayerCode == kMpegLayerIII && f.VersionCode != kMpegVersion1)
        return static_cast<uint16_t>(72 * bitrate / rate + pad);
    return static_cast<uint16_t>(144 * bitrate / rate + pad);
}

VBRData TMpegHeader::ReadVBRData(const Block& block, size_t q) {
    VBRData v;
    const uint8_t* p = block.data() + q;
    if (std::memcmp(p, "Xing", 4) == 0) {
        v.Present = true;
        v.Tag = "Xing";
        v.FrameCount = Be32(p + 8);
        v.ByteCount = Be32(p + 12);
        v.Scale = p[119];
        v.EncoderText.assign(reinterpret_cast<const char*>(p + 120), 8);
    } else if (std::memcmp(p, "VBRI", 4) == 0) {
        v.Present = true;
        v.Tag = "VBRI";
        v.Scale = p[9];
        v.ByteCount = Be32(p + 10);
        v.FrameCount = Be32(p + 14);
    }
    return v;
}

FrameInfo TMpegHeader::SearchFirstFrame(const Block& block, VBRData& vbr) {
    FrameInfo result; // all zero, not the cleared state
    for (size_t p = 0; p <= CandidateRange; ++p) {
        if (!IsFrameHeader(&block[p])) continue;
        // A candidate whose successor does not match leaves its decoded fields in the result with
        // Found still false, so callers must test Found before using the others.
        result = DecodeFrameHeader(&block[p]);
        const size_t length = FrameLength(result);
        const size_t next = p + length;
        if (next + 4 > block.size() || !IsFrameHeader(&block[next])) continue;
        result.Found = true;
        result.Position = static_cast<int32_t>(p);
        result.Length = static_cast<uint16_t>(length);
        result.ZerosAfterHeader = true;
        for (size_t i = p + 4; i <= p + 9; ++i)
            if (block[i] != 0) result.ZerosAfterHeader = false;
        const bool mono = result.ModeCode == kMono;
        // The offset is the 4 header bytes plus the Layer III side information: 4 + 32 = 36 for
        // MPEG-1 stereo, 4 + 17 = 21 for mono. With the last candidate at 1729, ReadVBRData
        // reaches no further than 1729 + 36 + 127 = 1892, well inside the block.
        const size_t offset =
            result.VersionCode == kMpegVersion1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
        vbr = ReadVBRData(block, p + offset);
        break;
    }
    return result;
}

std::string TMpegHeader::SearchEncoderText(const Block& block, uint16_t frameLength) {
    int n = (5 * int{frameLength}) % 65536;
    // Offset 3450 is the last with 8 bytes left in the block, so going back more than 3450 would
    // leave it at the front. A frame length of 417 gives n = 2085 and covers offsets 3450 down to
    // 1365; a length of 1440 gives 7200 and is cut to 3450.
    if (3458 - n - 8 < 0) n = 3450;
    for (int i = 0; i <= n; ++i) {
        const uint8_t* p = block.data() + 3450 - i;
        if (std::memcmp(p, "LAME", 4) == 0) return std::string(reinterpret_cast<const char*>(p), 8);
        if (std::memcmp(p, "GOGO", 4) == 0) return "GOGO";
    }
    return {};
}

void TMpegHeader::Clear() {
    FileLength = 0;
    EncoderText.clear();
    VBR = VBRData{};
    Frame = FrameInfo::Cleared();
    ID3v1Tag.Clear();
    ID3v2Tag.Clear();
}

bool TMpegHeader::Load(const std::string& path) {
    Clear();
    bool result = false;
    if (ID3v2Tag.Load(path) && ID3v1Tag.Load(path)) {
        // Every step below may end the load early; the file closes with `file` on each path.
        result = [&] {
            TReadOnlyFile file;
            if (!file.Open(path)) return false;
            FileLength = file.Size();
            Block block;
            VBRData vbr;

            const size_t got = ReadBlock(file, ID3v2Tag.Size, block);
            Frame = SearchFirstFrame(block, vbr);
            if (Frame.Found) VBR = vbr;

            // A first block that came back short already reached the end of the file, so a second
            // search is made only after a full one.
            if (!Frame.Found && got == block.size()) {
                ReadBlock(file, (FileLength - ID3v2Tag.Size) / 2, block);
                Frame = SearchFirstFrame(block, vbr);
                if (Frame.Found) VBR = vbr;
            }

            if (Frame.Found && !VBR.Present) {
                const int64_t position = FileLength - static_cast<int64_t>(block.size()) -
                                         (ID3v1Tag.TagPresent ? TId3v1Tag::TagSize : 0);
                // The block must end where the audio does, before any ID3v1 tag. A file of 3500
                // bytes with that tag gives 3500 - 3458 - 128 = -86 and fails here, though its
                // frame stays filled in.
                if (position < 0) return false;
                ReadBlock(file, position, block);
                EncoderText = SearchEncoderText(block, Frame.Length);
            }
            return true;
        }();
    }
    // Drops the fields of a rejected candidate, along with the tags and the file length; the
    // return value is not affected.
    if (!Frame.Found) Clear();
    return result;
}

uint16_t TMpegHeader::BitRate() const {
    if (VBR.Present && VBR.FrameCount > 0) {
        const double average = double(VBR.ByteCount) / double(VBR.FrameCount);
        // An average of 417 bytes per unpadded frame at 44100 Hz and 1152 samples gives 127.7,
        // which rounds to 128.
        const double kbps = (average - FramePaddingBytes(Frame)) * FrameSampleRate(Frame) * 8 /
                            FrameSamples(Frame) / 1000;
        // A header can state any byte count; keep the result in range instead of letting it wrap
        // into the valid band.
        const double rounded = std::nearbyint(kbps);
        // Counts are read as signed, so a byte count with its top bit set is negative and ends as
        // 0, which IsValidAudio refuses.
        if (!(rounded >= 0)) return 0;
        if (rounded > 65535) return 65535;
        return static_cast<uint16_t>(rounded);
    }
    return Frame.Found ? FrameBitRate(Frame) : 0;
}

double TMpegHeader::Duration() const {
    if (!Frame.Found) return 0;
    const uint32_t rate = FrameSampleRate(Frame);
    if (VBR.Present && VBR.FrameCount > 0)
        return double(VBR.FrameCount) * FrameSamples(Frame) / rate;
    // Without a usable frame count the length follows from the audio bytes at the first frame's
    // rate: 3200000 bytes at 128 kbit/s last 200 seconds.
    const int64_t audioBytes = FileLength - ID3v2Tag.Size -
                               (ID3v1Tag.TagPresent ? TId3v1Tag::TagSize : 0) - Frame.Position;
    return double(audioBytes) * 8 / FrameBitRate(Frame) / 1000;
}

bool TMpegHeader::IsValidAudio() const {
    // Must come first, as the bit rate and duration mean nothing without a frame.
    if (!Frame.Found) return false;
    const uint16_t rate = BitRate();
    return rate >= MinBitRate && rate <= MaxBitRate && Duration() >= MinDuration;
}
