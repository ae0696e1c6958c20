/*
 * Converts WAV files and headerless PCM to MP3 through the be* encoder functions. Encode walks the
 * input list and calls EncodeFile for each entry, which works out the sample layout, opens a
 * stream with the coder's settings and writes front tag, audio and back tag to a temporary file
 * that is renamed onto the target last. Long inputs may go to SplitEncode when more than one core
 * is allowed; the rest pass through a loop of read, convert, encode and write. Failures are thrown
 * as exceptions and a cancel returns false; in both cases FileRun's destructor cleans up.
 */
#include "core/convert/LameCoder.h"

#include "core/Errors.h"
#include "core/Version.h"
#include "core/filelist/ReadOnlyFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

// --- input layout --------------------------------------------------------------------------------

enum class SampleKind { U8, S16, S24, S32, F32, F64 };

// Where the samples lie in the file and how to read them. dataStart and dataLength are in bytes,
// and dataLength need not be a whole number of frames. EncodeFile fills this from a WAV header or
// from the coder's own settings.
struct InputLayout {
    uint16_t channels = 2;
    uint32_t rate = 44100;
    SampleKind kind = SampleKind::S16;
    uint32_t frameBytes = 4; // bytes of one sample of every channel
    int64_t dataStart = 0;
    int64_t dataLength = 0;
};

// Put together byte by byte, so neither the host's byte order nor the pointer's alignment matters.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

[[noreturn]] void Unsupported(const std::string& reason) {
    throw ELameError("Unsupported WAV format: " + reason);
}

// Names a compressed format for the error message; null makes ParseFormat print the tag's number
// instead.
const char* CompressionName(uint16_t tag) {
    switch (tag) {
    case 0x0002:
        return "ADPCM";
    case 0x0006:
        return "A-law";
    case 0x0007:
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
InputLayout ParseFormat(const std::vector<uint8_t>& fmt) {
    // The fields read below end at byte 15, so 16 bytes are the least that can be indexed.
    if (fmt.size() < 16) Unsupported("fmt chunk too short");
    uint16_t tag = Le16(&fmt[0]);
    InputLayout l;
    const uint16_t channels = Le16(&fmt[2]);
    const uint32_t rate = Le32(&fmt[4]);
    const uint16_t blockAlign = Le16(&fmt[12]);
    const uint16_t bits = Le16(&fmt[14]);
    if (tag == kTagExtensible) {
        // The sub-format GUID: the format tag in its first two bytes, then a fixed tail.
        static constexpr std::array<uint8_t, 14> tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The GUID occupies bytes 24 to 39: two for the tag and 14 for the tail compared from byte
        // 26.
        if (fmt.size() < 40) Unsupported("fmt chunk too short");
        if (!std::equal(tail.begin(), tail.end(), fmt.begin() + 26))
            Unsupported("unknown sub-format");
        tag = Le16(&fmt[24]);
    }
    if (tag != kTagPcm && tag != kTagFloat) {
        const char* name = CompressionName(tag);
        Unsupported(name ? std::string(name) + " compression"
                         : "format tag " + std::to_string(tag));
    }
    if (channels == 0 || channels > 2) Unsupported(std::to_string(channels) + " channels");
    if (rate == 0) Unsupported("sample rate 0");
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
    // The checks above leave only bit counts divisible by 8, so the division is exact: 24-bit
    // stereo gives 2 * 3 = 6 bytes.
    l.frameBytes = channels * (bits / 8u);
    // The reading loops step by packed samples. A file that stores 24-bit stereo in 4-byte slots
    // has a block of 8, not 6, and would be read out of step, so it is refused.
    if (blockAlign != l.frameBytes)
        Unsupported("block alignment " + std::to_string(blockAlign) + " for " +
                    std::to_string(channels) + " channels of " + std::to_string(bits) + " bits");
    return l;
}

// Four printable ASCII characters at the position, as every chunk id is; a pad byte is zero.
bool IsChunkIdAt(const TReadOnlyFile& in, int64_t pos) {
    uint8_t id[4];
    // A short read at the end of the file counts as "no id".
    return in.ReadAt(pos, id, 4) == 4 &&
           std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; }) &&
           id[0] != ' ';
}

// Walks the chunks after "RIFF....WAVE": the format from "fmt ", the audio from "data" only.
InputLayout ReadWaveLayout(const TReadOnlyFile& in) {
    // The walk ends as soon as both chunks are found, so "data" may come before "fmt " if its size
    // is usable. For a repeated chunk the first one counts. The limit of 4096 chunks bounds the
    // work on a file full of tiny ones.
    const int64_t size = in.Size();
    std::vector<uint8_t> fmt;
    bool haveFmt = false;
    bool haveData = false;
    int64_t dataStart = 0;
    int64_t dataLength = 0;
    // Skips "RIFF", the 4-byte size and "WAVE".
    int64_t pos = 12;
    for (int chunks = 0; chunks < 4096 && !(haveFmt && haveData) && pos + 8 <= size; ++chunks) {
        uint8_t head[8];
        if (in.ReadAt(pos, head, 8) != 8) break;
        const uint32_t chunkSize = Le32(head + 4);
        const int64_t body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0 && !haveFmt) {
            // The cap keeps a wrong chunk size from allocating gigabytes; ParseFormat reads no
            // further than byte 39. The second resize cuts the vector to the bytes really read, so
            // ParseFormat's length checks see a truncated chunk.
            fmt.resize(std::min<uint32_t>(chunkSize, 64));
            fmt.resize(in.ReadAt(body, fmt.data(), fmt.size()));
            haveFmt = true;
        } else if (std::memcmp(head, "data", 4) == 0 && !haveData) {
            haveData = true;
            dataStart = body;
            // Writers that stream (or crash) leave 0 or 0xFFFFFFFF, or a size past the end.
            const bool open =
                chunkSize == 0 || chunkSize == 0xFFFFFFFFu || body + int64_t(chunkSize) > size;
            // With the body at 44 in a file of 1000 bytes, a stated size of 0 or of 2000 both give
            // 956 bytes of audio.
            dataLength = open ? size - body : int64_t(chunkSize);
            // The audio is taken to run to the end of the file, so there is no next chunk to look
            // for; a "fmt " not seen by now is reported as missing.
            if (open) break;
        }
        pos = body + int64_t(chunkSize);
        // An odd chunk is followed by a pad byte, which some writers leave out: where a chunk id
        // (never a zero byte) directly follows the body, there is no pad.
        if ((chunkSize & 1) && !IsChunkIdAt(in, pos)) ++pos;
    }
    if (!haveFmt) Unsupported("no fmt chunk");
    if (!haveData) Unsupported("no data chunk");
    InputLayout l = ParseFormat(fmt);
    l.dataStart = dataStart;
    l.dataLength = dataLength;
    return l;
}

// --- sample conversion -----------------------------------------------------------------------

struct SampleBuffers {
    // EncodeFile sizes raw and the one typed buffer its sample kind needs. EncodeRaw does not
    // resize them, so the number of values must not exceed what they were sized for.
    std::vector<uint8_t> raw;
    std::vector<int16_t> s16;
    std::vector<int32_t> s32;
    std::vector<float> f32;
};

// Decodes `values` little-endian samples from raw into the buffer the kind's encode entry takes
// and encodes them.
BE_ERR EncodeRaw(HBE_STREAM stream, SampleKind kind, SampleBuffers& b, size_t values, uint8_t* out,
                 uint32_t* produced) {
    const uint8_t* p = b.raw.data();
    const auto n = static_cast<uint32_t>(values);
    switch (kind) {
    case SampleKind::U8:
        // Unsigned 8-bit has its zero at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        for (size_t i = 0; i < values; ++i)
            b.s16[i] = static_cast<int16_t>((p[i] - 128) * 256);
        return beEncodeChunk(stream, n, b.s16.data(), out, produced);
    case SampleKind::S16:
        for (size_t i = 0; i < values; ++i)
            b.s16[i] = static_cast<int16_t>(Le16(p + 2 * i));
        return beEncodeChunk(stream, n, b.s16.data(), out, produced);
    case SampleKind::S24:
        // The three bytes go to the top of the 32-bit word, so the sign lands in bit 31 and full
        // scale matches that of 32-bit input. The bytes 00 00 80 give the lowest 32-bit value.
        for (size_t i = 0; i < values; ++i) {
            const uint8_t* s = p + 3 * i;
            b.s32[i] = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 |
                                            static_cast<uint32_t>(s[1]) << 16 |
                                            static_cast<uint32_t>(s[2]) << 24);
        }
        return beEncodeChunkInt(stream, n, b.s32.data(), out, produced);
    case SampleKind::S32:
        for (size_t i = 0; i < values; ++i)
            b.s32[i] = static_cast<int32_t>(Le32(p + 4 * i));
        return beEncodeChunkInt(stream, n, b.s32.data(), out, produced);
    case SampleKind::F32:
        for (size_t i = 0; i < values; ++i) {
            // Copying the bits with memcpy gives the float without reading through a pointer of
            // another type.
            const uint32_t bits = Le32(p + 4 * i);
            std::memcpy(&b.f32[i], &bits, 4);
        }
        return beEncodeChunkFloat(stream, n, b.f32.data(), out, produced);
    case SampleKind::F64:
        for (size_t i = 0; i < values; ++i) {
            const uint64_t bits = uint64_t(Le32(p + 8 * i)) | uint64_t(Le32(p + 8 * i + 4)) << 32;
            double d;
            std::memcpy(&d, &bits, 8);
            // Narrowing a huge double to float is undefined, so clamp while still double.
            b.f32[i] = std::isnan(d) ? 0.0f : static_cast<float>(std::clamp(d, -1.0, 1.0));
        }
        return beEncodeChunkFloat(stream, n, b.f32.data(), out, produced);
    }
    // Each SampleKind returns from the switch; this is reached only by a value outside the enum.
    return BE_ERR_ARGUMENT;
}

size_t BytesPerSample(SampleKind kind) {
    switch (kind) {
    case SampleKind::U8:
        return 1;
    case SampleKind::S16:
        return 2;
    case SampleKind::S24:
        return 3;
    case SampleKind::S32:
    case SampleKind::F32:
        return 4;
    case SampleKind::F64:
        return 8;
    }
    return 2;
}

// --- output ------------------------------------------------------------------------------------

size_t WriteAll(int fd, const uint8_t* data, size_t count) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped, and a
    // call interrupted by a signal is repeated. On another error the count so far is returned;
    // callers detect failure by comparing it with the size they asked for.
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// A fresh file beside the target; created with 0666 so the umask applies as to any new file.
int CreateTemporaryBeside(const std::string& target, std::string& tempPath) {
    const size_t slash = target.find_last_of('/');
    // The directory keeps its slash and is empty for a bare name. Staying in the target's
    // directory keeps the final rename within one file system in the usual case.
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // One generator per thread, so coders running on several threads need no lock here.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // 16 hex digits and the closing zero.
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
        tempPath = dir + "." + name + "." + suffix + ".part";
        // O_EXCL makes the call fail if the name is taken, so an existing file is never opened or
        // truncated. Only that failure leads to another name; other errors return at once. On
        // failure tempPath still holds the last name tried.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

const char* InitErrorText(BE_ERR e) {
    switch (e) {
    case BE_ERR_CONFIG_FORM:
        return "the configuration record is not understood";
    case BE_ERR_NO_STREAM:
        return "the encoder could not start";
    default:
        return "the encoder refused these settings";
    }
}

// Reads any stretch of the input's samples as floats at +-1.0; values convert exactly as the
// encoder layer's 16-bit and 32-bit entries would have them, so a split file hears the same input.
class LayoutSource : public TSampleSource {
public:
    // Opens the file for itself, so it does not share a handle with EncodeFile or with other
    // sources.
    LayoutSource(const std::string& path, const InputLayout& layout) : layout_(layout) {
        if (!file_.Open(path)) throw EFOpenError("Cannot open file " + path);
    }
    // Fills out with frames * channels values starting at frame `first`, or returns false if the
    // stretch passes the end of the audio or cannot be read in full. There are no partial results:
    // the checks come before out is touched.
    bool Read(uint64_t first, size_t frames, float* out) override {
        const size_t bytes = BytesPerSample(layout_.kind);
        const size_t values = frames * layout_.channels;
        raw_.resize(values * bytes);
        // Frame 10 of 16-bit stereo starts at byte 10 * 4 = 40 of the audio.
        const uint64_t at = first * layout_.frameBytes;
        if (at + raw_.size() > uint64_t(layout_.dataLength)) return false;
        if (file_.ReadAt(layout_.dataStart + int64_t(at), raw_.data(), raw_.size()) != raw_.size())
            return false;
        const uint8_t* p = raw_.data();
        for (size_t i = 0; i < values; ++i) {
            switch (layout_.kind) {
            case SampleKind::U8:
                // Agrees with EncodeRaw's 16-bit form: 0 gives -128 / 128 = -1.0, just as -32768 /
                // 32768 does.
                out[i] = float(int(p[i]) - 128) / 128.0f;
                break;
            case SampleKind::S16:
                // -32768 gives exactly -1.0, while 32767 stays just below 1.0.
                out[i] = float(static_cast<int16_t>(Le16(p + 2 * i))) / 32768.0f;
                break;
            case SampleKind::S24: {
                const uint8_t* s = p + 3 * i;
                // The same shift to the top of the word as in EncodeRaw, so the divisor is that of
                // 32-bit samples.
                const auto v = static_cast<int32_t>(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 |
                                                    uint32_t(s[2]) << 24);
                out[i] = float(v) / 2147483648.0f;
                break;
            }
            case SampleKind::S32:
                out[i] = float(static_cast<int32_t>(Le32(p + 4 * i))) / 2147483648.0f;
                break;
            case SampleKind::F32: {
                const uint32_t bits = Le32(p + 4 * i);
                std::memcpy(&out[i], &bits, 4);
                break;
            }
            case SampleKind::F64: {
                const uint64_t bits = uint64_t(Le32(p + 8 * i)) | uint64_t(Le32(p + 8 * i + 4))
                                                                      << 32;
                double d;
                std::memcpy(&d, &bits, 8);
                // The same NaN and range handling as in EncodeRaw, so both paths treat such
                // samples alike.
                out[i] = std::isnan(d) ? 0.0f : static_cast<float>(std::clamp(d, -1.0, 1.0));
                break;
            }
            }
        }
        return true;
    }

private:
    TReadOnlyFile file_;
    InputLayout layout_;
    // Reused by each Read to save allocations, so one source must not be read by two threads at
    // once.
    std::vector<uint8_t> raw_;
};

} // namespace

// Everything one file holds while it is converted; the destructor releases what exists and, unless
// the file was committed, removes the temporary output.
struct TLameCoder::FileRun {
    TReadOnlyFile input;
    // Says whether stream must be closed; the handle's value is not used for that.
    bool streamOpen = false;
    HBE_STREAM stream = 0;
    int out = -1;
    // Not empty means there is a temporary file to remove. EncodeFile clears it once the file has
    // been renamed.
    std::string tempPath;

    // Runs on success, cancel and exception alike. Each resource is checked on its own, so a run
    // that stopped halfway releases just what it had got.
    ~FileRun() {
        input.Close();
        if (out >= 0) ::close(out);
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        if (streamOpen) beCloseStream(stream);
    }
};

TLameVersion::TLameVersion() {
    beVersion(&version_);
}

// Copies the four version numbers; the remaining fields keep what beVersion wrote into this
// object.
void TLameVersion::Assign(const TLameVersion& source) {
    version_.DLLMajorVersion = source.version_.DLLMajorVersion;
    version_.DLLMinorVersion = source.version_.DLLMinorVersion;
    version_.MajorVersion = source.version_.MajorVersion;
    version_.MinorVersion = source.version_.MinorVersion;
}

TLameCoder::TLameCoder() = default;
TLameCoder::~TLameCoder() = default;

// Copies encoding settings and tag options. The file lists and event handlers of this coder stay
// as they were.
void TLameCoder::Assign(const TLameCoder& source) {
    sampleRate_ = source.sampleRate_;
    mode_ = source.mode_;
    bitrate_ = source.bitrate_;
    maxBitrate_ = source.maxBitrate_;
    quality_ = source.quality_;
    private_ = source.private_;
    crc_ = source.crc_;
    copyright_ = source.copyright_;
    original_ = source.original_;
    writeVBRHeader_ = source.writeVBRHeader_;
    enableVBR_ = source.enableVBR_;
    vbrQuality_ = source.vbrQuality_;
    outputSampleRate_ = source.outputSampleRate_;
    Tags = source.Tags;
}

std::string TLameCoder::EncoderSettingsText() const {
    const BE_VERSION& v = lameVersion_.Record();
    // The length is bounded by the array's size, so a text that fills it without a closing zero is
    // still read correctly.
    const std::string engine(v.EngineVersion, strnlen(v.EngineVersion, sizeof v.EngineVersion));
    return std::string("Tessaline ") + TSLN_VERSION_TEXT + ", LAME " + engine;
}

void TLameCoder::SetMode(TLameMode v) {
    const auto ordinal = static_cast<int32_t>(v);
    // An ordinal outside 0 to 3, possible after a cast from a number, is ignored and the earlier
    // mode stays.
    if (ordinal >= 0 && ordinal <= 3) mode_ = v;
}

// Also switches the VBR header on or off. To have the header with constant bitrate, call
// SetWriteVBRHeader after this.
void TLameCoder::SetEnableVBR(bool v) {
    enableVBR_ = v;
    writeVBRHeader_ = v;
}

// Replaces the output list as well, so output names set earlier are lost.
void TLameCoder::SetInputFiles(const std::vector<std::string>& files) {
    inputFiles_ = files;
    outputFiles_.clear();
    for (const std::string& in : files) {
        const size_t slash = in.find_last_of('/');
        const size_t dot = in.find_last_of('.');
        // A dot counts only after the last slash: "/a.b/song" has no extension and gets DefaultExt
        // appended, while "/a.b/song.wav" has its own replaced.
        const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        outputFiles_.push_back((hasExt ? in.substr(0, dot) : in) + DefaultExt);
    }
}

// Clears the cancel flag first, so a cancel asked for before the start has no effect. A cancelled
// file ends the whole run without OnEndProcess, and an exception from EncodeFile also leaves the
// remaining files undone.
void TLameCoder::Encode() {
    cancel_.store(false, std::memory_order_relaxed);
    if (OnBeginProcess) OnBeginProcess(*this);
    const size_t n = inputFiles_.size();
    for (size_t i = 0; i < n; ++i) {
        if (!EncodeFile(i)) return;
    }
    if (OnEndProcess) OnEndProcess(*this);
}

bool TLameCoder::EncodeFile(size_t index) {
    // The count was taken once; an event handler that shortens the lists must not send us past
    // their end.
    if (index >= inputFiles_.size()) throw ERangeError("Range check error");
    // Copies, not references: the handlers called below could change the lists while the file is
    // being converted.
    const std::string inputPath = inputFiles_[index];
    if (index >= outputFiles_.size()) throw ELameError("No output file for " + inputPath);
    const std::string outputPath = outputFiles_[index];
    const auto num = static_cast<uint16_t>(index);
    if (OnBeginFile) OnBeginFile(*this, num, inputPath);

    FileRun run;
    if (!run.input.Open(inputPath)) throw EFOpenError("Cannot open file " + inputPath);

    // Zeroed so that a file shorter than 12 bytes fails the comparison with "WAVE" and is taken as
    // headerless.
    uint8_t riff[12] = {};
    run.input.ReadAt(0, riff, sizeof riff);
    InputLayout layout;
    const bool wave = std::memcmp(riff + 8, "WAVE", 4) == 0;
    if (wave) {
        // The big-endian form: every size would be read backwards.
        if (std::memcmp(riff, "RIFX", 4) == 0) Unsupported("big-endian (RIFX) files");
        layout = ReadWaveLayout(run.input);
    } else {
        // Headerless: 16-bit little-endian at SampleRate, channels from the mode, from byte 0.
        layout.channels = mode_ == TLameMode::MONO ? 1 : 2;
        layout.rate = sampleRate_;
        layout.kind = SampleKind::S16;
        layout.frameBytes = 2u * layout.channels;
        layout.dataStart = 0;
        layout.dataLength = run.input.Size();
    }

    BE_CONFIG config{};
    config.ConfigKind = BE_CONFIG_LAME;
    config.StructVersion = BE_CONFIG_LAME_VERSION;
    config.StructSize = sizeof(BE_CONFIG);
    // For a WAV file this is the rate in its header; the coder's own SampleRate matters only for
    // headerless input.
    config.SampleRate = layout.rate;
    config.ReSampleRate = outputSampleRate_;
    config.Mode = static_cast<int32_t>(mode_);
    config.Bitrate = bitrate_;
    config.MaxBitrate = maxBitrate_;
    config.Preset = static_cast<int32_t>(quality_);
    config.MpegVersion = 1;
    config.Private = private_ ? -1 : 0;
    config.CRC = crc_ ? -1 : 0;
    config.Copyright = copyright_ ? -1 : 0;
    config.Original = original_ ? -1 : 0;
    config.WriteVBRHeader = writeVBRHeader_ ? -1 : 0;
    config.EnableVBR = enableVBR_ ? -1 : 0;
    config.VBRQuality = vbrQuality_;
    config.InputChannels = static_cast<uint8_t>(layout.channels);

    uint32_t samplesPerChunk = 0;
    uint32_t bufferSize = 0;
    if (const BE_ERR e = beInitStream(&config, &samplesPerChunk, &bufferSize, &run.stream)) {
        throw ELameError("beInitStream failed " + std::to_string(e) + ": " + InitErrorText(e) +
                         " (" + std::to_string(layout.rate) + " Hz, " +
                         std::to_string(layout.channels) +
                         (layout.channels == 1 ? " channel)" : " channels)"));
    }
    // Set only after success, so the destructor does not close a stream that was never opened.
    run.streamOpen = true;

    // WAV: samples-per-chunk frames at a time; headerless: samples-per-chunk values (its old rule).
    const uint64_t chunkSize =
        wave ? uint64_t(samplesPerChunk) * layout.frameBytes
             : uint64_t(samplesPerChunk) * (mode_ == TLameMode::MONO ? 1u : 2u);
    // With 1152 samples per chunk, 16-bit stereo WAV reads 1152 * 4 = 4608 bytes at a time and
    // headerless stereo 1152 * 2 = 2304. A size of 0 has to be refused, because the loop below
    // would never advance.
    if (chunkSize > 65535 || chunkSize == 0) throw ERangeError("Range check error");

    run.out = CreateTemporaryBeside(outputPath, run.tempPath);
    if (run.out < 0) {
        // The name left in tempPath is not a file this run made; clearing it keeps the destructor
        // from deleting one that belongs to someone else.
        run.tempPath.clear();
        throw EFCreateError("Cannot create file " + outputPath);
    }

    // The tag goes first so that a reader finds it at the start; the audio, and with it the VBR
    // header that replaces its first frame, begins right after.
    const TOutputTag tag = BuildOutputTag(inputPath, Tags, EncoderSettingsText());
    if (WriteAll(run.out, tag.Front.data(), tag.Front.size()) != tag.Front.size())
        throw ELameError("Write Error");
    // The offset of the first audio byte, 0 when there is no front tag. Both the split encoder and
    // the rewriting of the header frame depend on it.
    const auto audioStart = static_cast<off_t>(tag.Front.size());

    TSplitOutcome split = TSplitOutcome::NotSplit;
    // The division drops an incomplete last frame. 1,764,000 bytes of 16-bit stereo are 441,000
    // frames, or 10 seconds at 44100 Hz, which is then compared with SplitMinimumSeconds.
    const uint64_t inputFrames = uint64_t(layout.dataLength) / layout.frameBytes;
    if (splitCores_ > 1 && double(inputFrames) >= SplitMinimumSeconds * layout.rate) {
        TSplitJob job;
        job.config = config;
        job.inputFrames = inputFrames;
        // Captures by reference, which holds because inputPath and layout outlive the SplitEncode
        // call. Each call opens a separate reader with its own buffer.
        job.openSource = [&inputPath, &layout] {
            return std::make_unique<LayoutSource>(inputPath, layout);
        };
        job.output = run.out;
        job.audioStart = audioStart;
        job.formatFrom = run.stream;
        job.threads = splitCores_;
        job.segmentFrames = SplitSegmentFrames;
        job.cancel = &cancel_;
        job.onProgress = [this](uint16_t percent) {
            if (OnProgress) OnProgress(*this, percent);
        };
        job.processEvents = ProcessEvents;
        // Cancelled leaves here and lets the destructor remove the file; NotSplit goes on to the
        // loop below, which writes from the current file position and so needs it still right
        // after the front tag. Otherwise the audio is done and only the back tag is left to write.
        split = SplitEncode(job);
        if (split == TSplitOutcome::Cancelled) return false;
    }
    if (split == TSplitOutcome::NotSplit) {
        const size_t bytesPerSample = BytesPerSample(layout.kind);
        SampleBuffers buffers;
        buffers.raw.resize(chunkSize);
        const size_t maxValues = chunkSize / bytesPerSample;
        // The choice must match the buffer EncodeRaw fills for the same kind, or it would write
        // into an empty vector.
        if (layout.kind == SampleKind::U8 || layout.kind == SampleKind::S16)
            buffers.s16.resize(maxValues);
        else if (layout.kind == SampleKind::S24 || layout.kind == SampleKind::S32)
            buffers.s32.resize(maxValues);
        else
            buffers.f32.resize(maxValues);
        std::vector<uint8_t> output(bufferSize);

        const int64_t length = layout.dataLength;
        int64_t done = 0;
        // An input without audio skips the loop, so the percentage below never divides by zero;
        // the stream is still finished and its last bytes written.
        while (done != length) {
            const auto count =
                static_cast<size_t>(std::min<int64_t>(int64_t(chunkSize), length - done));
            if (run.input.ReadAt(layout.dataStart + done, buffers.raw.data(), count) != count)
                throw ELameError("Read Error");
            // Whole frames for WAV; for headerless input the encoder drops a half frame itself.
            const size_t values = wave ? count / layout.frameBytes * layout.channels : count / 2;
            uint32_t produced = 0;
            if (const BE_ERR e =
                    EncodeRaw(run.stream, layout.kind, buffers, values, output.data(), &produced))
                throw ELameError("beEncodeChunk failed " + std::to_string(e));
            if (WriteAll(run.out, output.data(), produced) != produced)
                throw ELameError("Write Error");
            done += int64_t(count);
            // Truncated, so 999 of 1000 bytes give 99; 100 is reported only after the last chunk.
            const auto percent = static_cast<uint16_t>(static_cast<double>(done) /
                                                       static_cast<double>(length) * 100.0);
            if (OnProgress) OnProgress(*this, percent);
            if (ProcessEvents) ProcessEvents();
            // Checked after the handlers, so a cancel made inside one takes effect before the next
            // chunk is read.
            if (cancel_.load(std::memory_order_relaxed)) return false;
        }

        uint32_t tail = 0;
        // The encoder still holds audio from the last chunks; this hands it out, and it has to be
        // written before the header frame is fetched and the back tag is added.
        beDeinitStream(run.stream, output.data(), &tail);
        if (WriteAll(run.out, output.data(), tail) != tail) throw ELameError("Write error");
        if (writeVBRHeader_) {
            // The stream began with a placeholder frame; now that the counts are known, the
            // finished header (frames, bytes, seek table) goes in its place.
            uint32_t tagSize = 0;
            // pwrite does not move the file position, so the back tag below still lands after the
            // audio.
            if (beInfoTagFrame(run.stream, output.data(), bufferSize, &tagSize) == BE_OK &&
                tagSize > 0 &&
                ::pwrite(run.out, output.data(), tagSize, audioStart) !=
                    static_cast<ssize_t>(tagSize))
                throw ELameError("Write error");
        }
    }
    // Appended at the current position, which has to be the end of the audio on both paths.
    if (WriteAll(run.out, tag.Back.data(), tag.Back.size()) != tag.Back.size())
        throw ELameError("Write error");
    const int out = run.out;
    // Forgotten before the close, so the destructor does not close the same number again if an
    // error is thrown. The result of close is checked because some write errors show up only
    // there.
    run.out = -1;
    if (::close(out) != 0) throw ELameError("Write error");
    // Until this succeeds, a file already at the target is untouched; rename then replaces it in
    // one step. If it fails, tempPath is still set and the destructor removes the temporary file.
    if (::rename(run.tempPath.c_str(), outputPath.c_str()) != 0)
        throw EFCreateError("Cannot create file " + outputPath);
    // The temporary name no longer exists, so there is nothing left for the destructor to remove.
    run.tempPath.clear();
    beCloseStream(run.stream);
    run.streamOpen = false;
    run.input.Close();

    // Called after the output is in place and the input is closed, so a handler can open, move or
    // delete either file.
    if (OnEndFile) OnEndFile(*this, num, outputPath);
    return true;
}
