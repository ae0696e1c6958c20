#pragma once
// Where the coder's samples come from. A source is opened on a path, tells the stream's shape
// (channels, rate, length, the form its samples are delivered in) and hands out interleaved frames
// chunk by chunk; it can be moved to any frame, so the parts of one long file can be encoded from
// several threads, each with a source of its own. One source is used by one thread at a time.
//
//   auto source = OpenAudioSource(path, headerless);   // throws with the file's name
//   std::vector<int16_t> buffer(frames * source->Channels());   // for TSampleForm::Int16
//   while (size_t got = source->Read(buffer.data(), frames)) ...
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The forms the encoder takes directly; a source converts whatever the file stores into one of
// them without losing precision.
enum class TSampleForm {
    Int16,   // int16_t
    Int32,   // int32_t at full 32-bit scale (24-bit samples shifted up)
    Float32, // float at +-1.0 full scale
};

size_t SampleFormBytes(TSampleForm form);

class TAudioSource {
public:
    static constexpr int64_t UnknownLength = -1;

    virtual ~TAudioSource() = default;
    virtual const std::string& Path() const = 0;
    virtual uint16_t Channels() const = 0;   // 1 or 2
    virtual uint32_t SampleRate() const = 0; // Hz
    virtual int64_t TotalFrames() const = 0; // or UnknownLength
    virtual TSampleForm Form() const = 0;
    // Something the user should hear about though the file converts (it is cut short); empty
    // when there is nothing.
    virtual std::string Warning() const { return {}; }
    // Reads up to `frames` frames (one sample of every channel) into `buffer`, which holds
    // frames * Channels() values of Form(). Returns the frames read, 0 at the end. A file that
    // fails or ends before its stated length raises ELameError "Read Error: <path>: <reason>".
    virtual size_t Read(void* buffer, size_t frames) = 0;
    // The next Read starts at `frame` (0 .. TotalFrames()); raises ELameError when it cannot.
    virtual void Seek(int64_t frame) = 0;
};

// The input rates converted. Below the lowest, the encoder's resampling up to an MP3 rate turns a
// small file into hours of output (a 40 KB file at 1 Hz into 10,000 s at 44.1 kHz); above the
// highest no recording is made.
inline constexpr uint32_t kLowestInputRate = 2000;
inline constexpr uint32_t kHighestInputRate = 768000;
// "sample rate <rate> Hz (from 2000 to 768000 Hz can be converted)"
std::string RateOutOfBounds(uint32_t rate);

// How a file without a RIFF/WAVE header is read: 16-bit little-endian PCM from its first byte.
struct THeaderlessFormat {
    uint16_t channels = 2;
    uint32_t rate = 44100;
};

// A stretch of `source`: frames first .. first + frames (frames -1: to its end), seen as a stream
// of its own that starts at frame 0. Raises ELameError "Read Error: <path>: ..." when the stretch
// does not lie within the source.
std::unique_ptr<TAudioSource> LimitAudioSource(std::unique_ptr<TAudioSource> source, int64_t first,
                                               int64_t frames);
