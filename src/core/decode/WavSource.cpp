/*
 * Reads WAV files and headerless 16-bit PCM and hands out samples in the forms the encoder takes.
 * The constructor opens the file, settles a Layout either from the fmt and data chunks or from the
 * shape the caller gives, and throws for what it cannot take. Length, form and warning are then
 * worked out from that Layout. Read turns position_ into a byte offset, fetches raw bytes,
 * converts them into the caller's buffer and moves position_ on, while Seek just changes
 * position_. Neither takes a lock, so two threads must not use one source at once.
 */
#include "core/decode/WavSource.h"

#include "core/Errors.h"
#include "core/io/AtomicFile.h"
#include "core/io/ByteOrder.h"
#include "core/io/ReadOnlyFile.h"
#include "core/io/RiffChunks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// How samples lie in the file. FormOf says what each kind becomes for the encoder and Convert does
// the change, so a new kind needs a case in both.
enum class SampleKind { U8, S16, S24, S32, F32, F64 };

// The defaults describe 16-bit stereo, 2 channels of 2 bytes giving frameBytes 4. The starts and
// lengths count bytes, not frames, and promisedLength stays 0 unless the data was cut, which is
// how Warning tells the two cases apart.
struct Layout {
    uint16_t channels = 2;
    uint32_t rate = 44100;
    SampleKind kind = SampleKind::S16;
    uint32_t frameBytes = 4; // bytes of one sample of every channel
    int64_t dataStart = 0;
    int64_t dataLength = 0;
    int64_t promisedLength = 0; // what the header says, where the file ends before it
};

// Being noreturn, it lets ParseFormat refuse a value in a plain if or a switch default and carry
// on below as though the value had been checked.
[[noreturn]] void Unsupported(const std::string& reason) {
    throw ELameError("Unsupported WAV format: " + reason);
}

// Null for a tag without a name here; ParseFormat then reports the number, so 0x0055 reads "MPEG
// Layer 3 compression" and 0x0161 reads "format tag 353".
const char* CompressionName(uint16_t tag) {
    switch (tag) {
    case 0x0002:
        return "ADPCM";
    case 0x0006:
        return "A-law";
    case 0x0007:
        // The two escaped bytes are the micro sign in UTF-8; the hyphen ends the second escape,
        // which would otherwise take in any hex digits that followed.
        return "\xC2\xB5-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0031:
        return "GSM 6.10";
    case 0x0050:
        return "MPEG";
    case 0x0055:
        return "MPEG Layer 3";
    default:
        return nullptr;
    }
}

constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;

// The fmt chunk's fields that decide how the data reads.
Layout ParseFormat(const std::vector<uint8_t>& fmt) {
    // 16 bytes reach to the end of the bits field at offset 14, so the fixed-offset reads below
    // stay inside the vector.
    if (fmt.size() < 16) Unsupported("fmt chunk too short");
    uint16_t tag = ReadLE16(&fmt[0]);
    Layout l;
    const uint16_t channels = ReadLE16(&fmt[2]);
    const uint32_t rate = ReadLE32(&fmt[4]);
    const uint16_t blockAlign = ReadLE16(&fmt[12]);
    const uint16_t bits = ReadLE16(&fmt[14]);
    if (tag == kTagExtensible) {
        // The sub-format GUID: the format tag in its first two bytes, then a fixed tail.
        static constexpr std::array<uint8_t, 14> tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The tag sits at offset 24 and the 14 bytes of the tail at 26 to 39, hence 40 bytes.
        if (fmt.size() < 40) Unsupported("fmt chunk too short");
        if (!std::equal(tail.begin(), tail.end(), fmt.begin() + 26))
            Unsupported("unknown sub-format");
        // The tag from the GUID takes the place of the extensible one, so the checks below serve
        // both kinds of header.
        tag = ReadLE16(&fmt[24]);
    }
    if (tag != kTagPcm && tag != kTagFloat) {
        const char* name = CompressionName(tag);
        Unsupported(name ? std::string(name) + " compression"
                         : "format tag " + std::to_string(tag));
    }
    if (channels == 0 || channels > 2) Unsupported(std::to_string(channels) + " channels");
    if (rate == 0) Unsupported("sample rate 0");
    if (rate < kLowestInputRate || rate > kHighestInputRate) Unsupported(RateOutOfBounds(rate));
    if (bits == 0) Unsupported("0 bits per sample");
    if (tag == kTagPcm) {
        switch (bits) {
        case 8:
            l.kind = SampleKind::U8;
            break;
        case 16:
            l.kind = SampleKind::S16;
            break;
        case 24:
            l.kind = SampleKind::S24;
            break;
        case 32:
            l.kind = SampleKind::S32;
            break;
        default:
            Unsupported(std::to_string(bits) + "-bit PCM");
        }
    } else {
        if (bits == 32)
            l.kind = SampleKind::F32;
        else if (bits == 64)
            l.kind = SampleKind::F64;
        else
            Unsupported(std::to_string(bits) + "-bit float");
    }
    l.channels = channels;
    l.rate = rate;
    l.frameBytes = channels * (bits / 8u);
    // Read steps through the data by frameBytes, so the header must agree with it: 24-bit stereo
    // gives 2 * 3 = 6, and a file that pads each sample to 4 bytes states 8 and is refused.
    if (blockAlign != l.frameBytes)
        Unsupported("block alignment " + std::to_string(blockAlign) + " for " +
                    std::to_string(channels) + " channels of " + std::to_string(bits) + " bits");
    return l;
}

// The format from "fmt " (found where identification finds it), the audio from "data" only.
Layout ReadWaveLayout(const TReadOnlyFile& in) {
    TRiffChunk format;
    if (!FindFormatChunk(in, format)) Unsupported("no fmt chunk");
    TRiffData data;
    if (!FindDataChunk(in, data)) Unsupported("no data chunk");
    // The size comes from the file and may be huge, so at most 64 bytes are taken; ParseFormat
    // looks no further than byte 39.
    std::vector<uint8_t> fmt(std::min<uint32_t>(format.size, 64));
    // Shrunk to what was really read, so that a chunk the file cuts off fails ParseFormat's length
    // checks instead of passing as zeros.
    fmt.resize(in.ReadAt(format.body, fmt.data(), fmt.size()));
    Layout l = ParseFormat(fmt);
    l.dataStart = data.chunk.body;
    l.dataLength = data.bytes;
    if (data.cut) l.promisedLength = int64_t{data.chunk.size};
    return l;
}

// Tells the caller which element type the buffer given to Read must have, so it has to match what
// Convert writes. 64-bit floats come out as 32-bit ones.
TSampleForm FormOf(SampleKind kind) {
    switch (kind) {
    case SampleKind::U8:
    case SampleKind::S16:
        return TSampleForm::Int16;
    case SampleKind::S24:
    case SampleKind::S32:
        return TSampleForm::Int32;
    case SampleKind::F32:
    case SampleKind::F64:
        return TSampleForm::Float32;
    }
    // Reached only by a value outside the enum; the named kinds all return above.
    return TSampleForm::Int16;
}

// Little-endian samples as stored -> the form the encoder takes.
void Convert(SampleKind kind, const uint8_t* p, size_t values, void* out) {
    switch (kind) {
    // Unsigned bytes are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    case SampleKind::U8: {
        auto* o = static_cast<int16_t*>(out);
        for (size_t i = 0; i < values; ++i)
            o[i] = static_cast<int16_t>((p[i] - 128) * 256);
        return;
    }
    case SampleKind::S16: {
        auto* o = static_cast<int16_t*>(out);
        for (size_t i = 0; i < values; ++i)
            o[i] = static_cast<int16_t>(ReadLE16(p + 2 * i));
        return;
    }
    // The three bytes go to the top of the 32-bit word, so the sign bit lands in place without
    // sign extension and full scale stays full scale: FF FF FF, which is -1 at 24 bits, gives
    // 0xFFFFFF00, or -256.
    case SampleKind::S24: {
        auto* o = static_cast<int32_t*>(out);
        for (size_t i = 0; i < values; ++i) {
            const uint8_t* s = p + 3 * i;
            o[i] = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 |
                                        static_cast<uint32_t>(s[1]) << 16 |
                                        static_cast<uint32_t>(s[2]) << 24);
        }
        return;
    }
    case SampleKind::S32: {
        auto* o = static_cast<int32_t*>(out);
        for (size_t i = 0; i < values; ++i)
            o[i] = static_cast<int32_t>(ReadLE32(p + 4 * i));
        return;
    }
    // The bits are copied as they are, NaN and values beyond full scale included;
    // beEncodeChunkFloat replaces those before LAME sees them.
    case SampleKind::F32: {
        auto* o = static_cast<float*>(out);
        for (size_t i = 0; i < values; ++i) {
            const uint32_t bits = ReadLE32(p + 4 * i);
            std::memcpy(&o[i], &bits, 4);
        }
        return;
    }
    case SampleKind::F64: {
        auto* o = static_cast<float*>(out);
        for (size_t i = 0; i < values; ++i) {
            const uint64_t bits = ReadLE64(p + 8 * i);
            double d;
            std::memcpy(&d, &bits, 8);
            // Narrowing a huge double to float is undefined, so clamp while still double.
            o[i] = std::isnan(d) ? 0.0f : static_cast<float>(std::clamp(d, -1.0, 1.0));
        }
        return;
    }
    }
}

class TWavSource final : public TAudioSource {
public:
    TWavSource(const std::string& path, const THeaderlessFormat& headerless) : path_(path) {
        if (!file_.Open(path))
            throw EFOpenError("Cannot open file " + path + ": " + WhyNotReadable(path));
        const TWaveForm form = ReadWaveForm(file_);
        if (form != TWaveForm::None) {
            // The big-endian form: every size would be read backwards.
            if (form == TWaveForm::Rifx) Unsupported("big-endian (RIFX) files");
            layout_ = ReadWaveLayout(file_);
        } else {
            layout_.channels = headerless.channels;
            layout_.rate = headerless.rate;
            layout_.kind = SampleKind::S16;
            layout_.frameBytes = 2u * layout_.channels;
            layout_.dataStart = 0;
            layout_.dataLength = file_.Size();
        }
    }
    const std::string& Path() const override { return path_; }
    uint16_t Channels() const override { return layout_.channels; }
    uint32_t SampleRate() const override { return layout_.rate; }
    // The division drops a last incomplete frame: 10 bytes at 4 bytes a frame are 2 frames.
    int64_t TotalFrames() const override { return layout_.dataLength / layout_.frameBytes; }
    TSampleForm Form() const override { return FormOf(layout_.kind); }
    std::string Warning() const override {
        if (layout_.promisedLength == 0) return {};
        // What is there is worth keeping (a recorder that crashed), but not as a whole file.
        const double perSecond = double(layout_.frameBytes) * layout_.rate;
        // For 16-bit stereo at 44100 a second is 176400 bytes, so 441000 bytes found of 882000
        // promised reads as 2.50 s of the 5.00 s.
        char text[160];
        std::snprintf(text, sizeof text,
                      "the file is cut short: %.2f s of the %.2f s its header promises were "
                      "converted",
                      double(TotalFrames() * layout_.frameBytes) / perSecond,
                      double(layout_.promisedLength) / perSecond);
        return text;
    }

    size_t Read(void* buffer, size_t frames) override {
        // Seek keeps position_ between 0 and TotalFrames(), so the difference is not negative:
        // 1152 frames asked for with 1000 left give 1000, and at the end 0.
        const auto n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(frames), TotalFrames() - position_));
        if (n == 0) return 0;
        const size_t bytes = n * layout_.frameBytes;
        raw_.resize(bytes);
        // Cleared so that a short read can be explained: errno still 0 afterwards is taken as the
        // file having ended, anything else names the failure.
        errno = 0;
        if (file_.ReadAt(layout_.dataStart + position_ * layout_.frameBytes, raw_.data(), bytes) !=
            bytes) {
            const int e = errno;
            throw ELameError(e ? FailureText("Read Error", path_, e)
                               : "Read Error: " + path_ + ": the file ended early");
        }
        Convert(layout_.kind, raw_.data(), n * layout_.channels, buffer);
        // Moved on only after the whole read has worked, so a call that throws leaves the position
        // where it was.
        position_ += static_cast<int64_t>(n);
        return n;
    }

    void Seek(int64_t frame) override {
        // The end itself is allowed; a Read from there returns 0.
        if (frame < 0 || frame > TotalFrames())
            throw ELameError("Read Error: " + path_ + ": no frame " + std::to_string(frame));
        position_ = frame;
    }

private:
    std::string path_;
    TReadOnlyFile file_;
    Layout layout_;
    int64_t position_ = 0;
    std::vector<uint8_t> raw_;
};

} // namespace

bool IsRiffWave(const std::string& path) {
    TReadOnlyFile file;
    if (!file.Open(path)) return true;
    // RIFX counts: the coder refuses it by name.
    return ReadWaveForm(file) != TWaveForm::None;
}

std::unique_ptr<TAudioSource> OpenWavSource(const std::string& path,
                                            const THeaderlessFormat& headerless) {
    return std::make_unique<TWavSource>(path, headerless);
}
