/*
 * Encodes chunks of PCM to MP3 through LAME, with streams named by numeric handles and results
 * given as error codes. A caller opens a stream with beInitStream or beInitStreamWith, which state
 * the chunk and output buffer sizes, then encodes, flushes with beDeinitStream, may fetch the info
 * tag frame, and ends with beCloseStream. The calls that take a handle look the stream up in one
 * process-wide table and then hold that stream's own lock, so different streams encode in
 * parallel. Flushing keeps the handle valid, which is what lets the tag be fetched afterwards.
 */
#include "core/encode/ChunkInterface.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Owned through shared_ptr by the table and by whichever calls are using it, so it is destroyed
// when the last of them lets go.
struct Stream {
    lame_t gf = nullptr;
    int channels = 2;
    uint32_t maxFramesPerCall = 0; // per channel
    // The size told to LAME on each encode and flush. The entries take no output length from the
    // caller, so the caller's buffer must hold at least this many bytes.
    uint32_t bufferSize = 0;
    std::vector<float> scratch; // sanitised float input
    std::mutex busy;            // one call at a time on a stream

    // Also frees the encoder when beInitStreamWith gives up halfway, since its early returns just
    // drop the pointer.
    ~Stream() {
        if (gf) lame_close(gf);
    }
};

// Handles are small numbers so that the record's 32-bit handle can name a stream on any
// platform; a stale or made-up handle is refused instead of crashing.
class StreamTable {
public:
    // Numbers keep counting up rather than being reused at once: with 1 and 2 open and 1 closed,
    // the next is 3, so an old handle does not soon name a new stream. After the counter wraps, 0
    // and numbers still in use are passed over.
    HBE_STREAM Add(std::shared_ptr<Stream> s) {
        std::lock_guard lock(mutex_);
        do {
            ++next_;
        } while (next_ == 0 || streams_.count(next_));
        streams_.emplace(next_, std::move(s));
        return next_;
    }
    // Gives out a shared pointer, not a reference, so a stream removed by another thread lives
    // until the call using it is done. The table's lock covers just the lookup, and a long encode
    // does not hold up other streams.
    std::shared_ptr<Stream> Find(HBE_STREAM h) {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(h);
        return it == streams_.end() ? nullptr : it->second;
    }
    std::shared_ptr<Stream> Remove(HBE_STREAM h) {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(h);
        if (it == streams_.end()) return nullptr;
        // The pointer is moved out before the erase so that the stream is not destroyed here;
        // closing the encoder happens later in the caller, outside the table's lock.
        auto s = std::move(it->second);
        streams_.erase(it);
        return s;
    }

private:
    std::mutex mutex_;
    std::unordered_map<HBE_STREAM, std::shared_ptr<Stream>> streams_;
    HBE_STREAM next_ = 0;
};

StreamTable& Streams() {
    // Built on first use, which the language makes safe when several threads get here together.
    static StreamTable table;
    return table;
}

// LAME's own quality scale for each preset: NORMAL keeps LAME's default (what the lame command
// uses), the others move along the speed/quality scale; VOICE also narrows the band to speech.
// A preset outside the four is refused.
bool ApplyPreset(lame_t gf, TQualityPreset preset) {
    switch (preset) {
    case TQualityPreset::Normal:
        return true;
    case TQualityPreset::Low:
        // On LAME's scale a lower number is better and slower, so 7 trades quality for speed and 2
        // does the reverse.
        return lame_set_quality(gf, 7) == 0;
    case TQualityPreset::High:
        return lame_set_quality(gf, 2) == 0;
    case TQualityPreset::Voice:
        return lame_set_quality(gf, 5) == 0 && lame_set_lowpassfreq(gf, 12000) == 0;
    }
    return false;
}

// A mode outside the four is stereo.
MPEG_mode ModeOf(TChannelMode mode) {
    switch (mode) {
    case TChannelMode::JointStereo:
        return JOINT_STEREO;
    case TChannelMode::DualChannel:
        return DUAL_CHANNEL;
    case TChannelMode::Mono:
        return MONO;
    default:
        return STEREO;
    }
}

// The silent engine: LAME would otherwise print its complaints to the terminal.
void Quiet(const char*, va_list) {}

// The one place where settings become lame_set_* calls, each one checked.
bool Configure(lame_t gf, const TStreamSettings& c, int channels) {
    MPEG_mode mode = ModeOf(c.Mode);
    if (channels == 1) mode = MONO; // one channel in, one out: a stereo copy of it gains nothing
    // The chain stops at the first setting LAME turns down, and the stream is then refused as a
    // whole instead of encoding with settings other than those asked for. An output rate of 0
    // leaves the choice to LAME.
    bool ok = lame_set_errorf(gf, Quiet) == 0 && lame_set_debugf(gf, Quiet) == 0 &&
              lame_set_msgf(gf, Quiet) == 0 && lame_set_num_channels(gf, channels) == 0 &&
              lame_set_in_samplerate(gf, static_cast<int>(c.InputRate)) == 0 &&
              lame_set_out_samplerate(gf, static_cast<int>(c.OutputRate)) == 0 &&
              lame_set_mode(gf, mode) == 0 && ApplyPreset(gf, c.Quality) &&
              lame_set_emphasis(gf, static_cast<int>(c.Emphasis)) == 0 &&
              lame_set_extension(gf, c.Private) == 0 && lame_set_error_protection(gf, c.CRC) == 0 &&
              lame_set_copyright(gf, c.Copyright) == 0 && lame_set_original(gf, c.Original) == 0 &&
              lame_set_bWriteVbrTag(gf, c.WriteVBRHeader) == 0 &&
              lame_set_strict_ISO(gf, c.StrictIso) == 0 &&
              lame_set_disable_reservoir(gf, c.NoBitReservoir) == 0;
    if (!ok) return false;
    // Keeps LAME from adding ID3 tags of its own to the output. The call returns nothing, so it
    // stands outside the checked chain.
    lame_set_write_id3tag_automatic(gf, 0);
    // An average bitrate wins over the VBR switch. It is given in bits per second while LAME wants
    // kilobits, so 128000 becomes 128; Bitrate and MaxBitrate below are passed on unscaled.
    if (c.AbrBitrate != 0) {
        ok = lame_set_VBR(gf, vbr_abr) == 0 &&
             lame_set_VBR_mean_bitrate_kbps(gf, static_cast<int>(c.AbrBitrate / 1000)) == 0;
    } else if (c.VBR) {
        // Under VBR, Bitrate is the floor and MaxBitrate the ceiling, and 0 leaves that limit at
        // LAME's default.
        ok = lame_set_VBR(gf, vbr_default) == 0 && lame_set_VBR_q(gf, c.VBRQuality) == 0;
        if (ok && c.Bitrate != 0)
            ok = lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.Bitrate)) == 0;
        if (ok && c.MaxBitrate != 0)
            ok = lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.MaxBitrate)) == 0;
    } else {
        ok = lame_set_VBR(gf, vbr_off) == 0;
        if (ok && c.Bitrate != 0) ok = lame_set_brate(gf, static_cast<int>(c.Bitrate)) == 0;
    }
    // Must come after all the setters, since this is where LAME checks the settings together and
    // works out what it encodes with.
    return ok && lame_init_params(gf) >= 0;
}

// Checks what every encode entry shares and leaves the stream locked for the call.
BE_ERR Prepare(HBE_STREAM h, uint32_t samples, const void* input, const uint8_t* output,
               const uint32_t* produced, std::shared_ptr<Stream>& s, int& frames) {
    // A null input is accepted when samples is 0. The refusals in this function leave *produced
    // untouched.
    if (!output || !produced || (samples && !input)) return BE_ERR_ARGUMENT;
    s = Streams().Find(h);
    if (!s) return BE_ERR_BAD_HANDLE;
    // samples counts the values of all channels together, so 2304 in stereo are 1152 per channel;
    // an odd value left over is not encoded.
    const uint32_t perChannel = samples / static_cast<uint32_t>(s->channels);
    if (perChannel > s->maxFramesPerCall) return BE_ERR_TOO_MANY_SAMPLES;
    frames = static_cast<int>(perChannel);
    return BE_OK;
}

// LAME returns a byte count or a negative code. A count of 0 is a success: the input was taken in
// but has not filled a frame yet.
BE_ERR Finish(int result, uint32_t* produced) {
    if (result < 0) {
        *produced = 0;
        return BE_ERR_ENCODER;
    }
    *produced = static_cast<uint32_t>(result);
    return BE_OK;
}

// strncpy writes no terminator when the text fills the space, so the last byte is set by hand:
// "3.100" into 4 bytes becomes "3.1". A null source gives empty text, and size must be at least 1.
void CopyText(char* dst, size_t size, const char* src) {
    std::strncpy(dst, src ? src : "", size - 1);
    dst[size - 1] = '\0';
}

} // namespace

BE_ERR beVersion(BE_VERSION* version) {
    if (!version) return BE_ERR_ARGUMENT;
    *version = BE_VERSION{};
    lame_version_t v{};
    get_lame_version_numerical(&v);
    // The DLL numbers are this layer's own constants; the rest are asked of LAME at run time.
    version->DLLMajorVersion = BE_LAYER_MAJOR;
    version->DLLMinorVersion = BE_LAYER_MINOR;
    version->MajorVersion = static_cast<uint8_t>(v.major);
    version->MinorVersion = static_cast<uint8_t>(v.minor);
    version->PsyMajorVersion = static_cast<uint8_t>(v.psy_major);
    version->PsyMinorVersion = static_cast<uint8_t>(v.psy_minor);
    CopyText(version->EngineVersion, sizeof version->EngineVersion, get_lame_short_version());
    CopyText(version->HomePage, sizeof version->HomePage, get_lame_url());
    return BE_OK;
}

BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                    HBE_STREAM* stream) {
    if (!config || !samples || !bufferSize || !stream) return BE_ERR_ARGUMENT;
    const BE_CONFIG& c = *config;
    // Checked before any other field is used, so a record of another kind, version or size is
    // refused rather than misread.
    if (c.ConfigKind != BE_CONFIG_LAME || c.StructVersion != BE_CONFIG_LAME_VERSION ||
        c.StructSize != sizeof(BE_CONFIG))
        return BE_ERR_CONFIG_FORM;
    TStreamSettings s;
    s.InputRate = c.SampleRate;
    s.OutputRate = c.ReSampleRate;
    s.InputChannels = c.InputChannels;
    // The record's numbers are the enums' own; one outside them is refused (a preset) or stereo
    // (a mode) further on.
    s.Mode = static_cast<TChannelMode>(c.Mode);
    s.Quality = static_cast<TQualityPreset>(c.Preset);
    s.Bitrate = c.Bitrate;
    s.MaxBitrate = c.MaxBitrate;
    s.VBR = c.EnableVBR != 0;
    s.VBRQuality = c.VBRQuality;
    s.Private = c.Private != 0;
    s.CRC = c.CRC != 0;
    s.Copyright = c.Copyright != 0;
    s.Original = c.Original != 0;
    s.WriteVBRHeader = c.WriteVBRHeader != 0;
    s.Emphasis = c.Emphasis;
    s.AbrBitrate = c.AbrBitrate;
    s.StrictIso = c.StrictIso != 0;
    s.NoBitReservoir = c.NoBitReservoir != 0;
    return beInitStreamWith(s, samples, bufferSize, stream);
}

BE_ERR beInitStreamWith(const TStreamSettings& c, uint32_t* samples, uint32_t* bufferSize,
                        HBE_STREAM* stream) {
    if (!samples || !bufferSize || !stream) return BE_ERR_ARGUMENT;
    int channels = c.InputChannels;
    // With no channel count given, the mode decides: mono means one channel in, any other mode
    // two.
    if (channels == 0) channels = c.Mode == TChannelMode::Mono ? 1 : 2;
    if (channels > 2 || c.InputRate == 0) return BE_ERR_REFUSED;

    auto s = std::make_shared<Stream>();
    {
        // Setting up a stream fills tables the engine shares between all streams on first use;
        // coders starting in several threads at once take turns here.
        static std::mutex setup;
        std::lock_guard lock(setup);
        s->gf = lame_init();
        if (!s->gf) return BE_ERR_NO_STREAM;
        if (!Configure(s->gf, c, channels)) return BE_ERR_REFUSED;
    }
    s->channels = channels;

    // Read back from LAME instead of taken from the settings, because an output rate left at 0 has
    // been chosen by now and the frame size depends on it.
    const auto frameSize = static_cast<uint32_t>(lame_get_framesize(s->gf));
    const auto inRate = static_cast<uint32_t>(lame_get_in_samplerate(s->gf));
    const auto outRate = static_cast<uint32_t>(lame_get_out_samplerate(s->gf));
    if (frameSize == 0 || inRate == 0 || outRate == 0) return BE_ERR_REFUSED;
    // For 1152-sample frames in stereo this is 2304. The caller is told it as the values to send
    // per call, 1152 per channel, while Prepare uses it as the limit per channel, and the buffer
    // below is sized for that larger amount.
    const uint32_t perCall = frameSize * static_cast<uint32_t>(channels);
    s->maxFramesPerCall = perCall;
    // LAME needs 1.25 bytes per output sample and 7200 bytes of slack; upsampling makes more
    // output samples than went in.
    const uint64_t outSamples = (uint64_t(perCall) * outRate + inRate - 1) / inRate;
    // The 1 makes up for the quarter being rounded down. 2304 samples per channel going from 22050
    // to 44100 make 4608, so the size is 4608 + 1152 + 1 + 7200 = 12961.
    const uint64_t size = outSamples + outSamples / 4 + 1 + 7200;
    // LAME takes the buffer size as an int, so a larger one could not be passed on.
    if (size > 0x7FFFFFFF) return BE_ERR_REFUSED;
    s->bufferSize = static_cast<uint32_t>(size);

    *samples = perCall;
    *bufferSize = s->bufferSize;
    *stream = Streams().Add(std::move(s));
    return BE_OK;
}

BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* input, uint8_t* output,
                     uint32_t* produced) {
    std::shared_ptr<Stream> s;
    int frames = 0;
    if (BE_ERR e = Prepare(stream, samples, input, output, produced, s, frames)) return e;
    // Prepare has found the stream, and the lock is taken here. s is declared before the lock so
    // that the lock is released first: were s the last owner, it would otherwise destroy a mutex
    // still held.
    std::lock_guard lock(s->busy);
    const int size = static_cast<int>(s->bufferSize);
    // The interleaved entry reads two channels, so mono goes through the planar one.
    const int r = s->channels == 1 ? lame_encode_buffer(s->gf, input, input, frames, output, size)
                                   : lame_encode_buffer_interleaved(
                                         s->gf, const_cast<int16_t*>(input), frames, output, size);
    return Finish(r, produced);
}

// Samples are expected to use the full 32-bit range, which is why narrower ones must be shifted to
// the top of the word first.
BE_ERR beEncodeChunkInt(HBE_STREAM stream, uint32_t samples, const int32_t* input, uint8_t* output,
                        uint32_t* produced) {
    std::shared_ptr<Stream> s;
    int frames = 0;
    if (BE_ERR e = Prepare(stream, samples, input, output, produced, s, frames)) return e;
    std::lock_guard lock(s->busy);
    const int size = static_cast<int>(s->bufferSize);
    // For mono the one buffer is passed as both left and right.
    const int r = s->channels == 1
                      ? lame_encode_buffer_int(s->gf, input, input, frames, output, size)
                      : lame_encode_buffer_interleaved_int(s->gf, input, frames, output, size);
    return Finish(r, produced);
}

BE_ERR beEncodeChunkFloat(HBE_STREAM stream, uint32_t samples, const float* input, uint8_t* output,
                          uint32_t* produced) {
    std::shared_ptr<Stream> s;
    int frames = 0;
    if (BE_ERR e = Prepare(stream, samples, input, output, produced, s, frames)) return e;
    std::lock_guard lock(s->busy);
    // LAME aborts the whole process on NaN; infinities and overs would ring through the filters.
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(s->channels);
    // The caller's input is const, so the cleaned samples go into the stream's own buffer. It is
    // kept between calls to save allocating each time, and the busy lock is what guards it.
    s->scratch.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const float v = input[i];
        s->scratch[i] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
    const float* pcm = s->scratch.data();
    const int size = static_cast<int>(s->bufferSize);
    const int r = s->channels == 1
                      ? lame_encode_buffer_ieee_float(s->gf, pcm, pcm, frames, output, size)
                      : lame_encode_buffer_interleaved_ieee_float(s->gf, pcm, frames, output, size);
    return Finish(r, produced);
}

// Gets out what LAME still holds back after the last chunk. The output buffer must be as large as
// for an encode call.
BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* produced) {
    if (!output || !produced) return BE_ERR_ARGUMENT;
    auto s = Streams().Find(stream);
    if (!s) return BE_ERR_BAD_HANDLE;
    std::lock_guard lock(s->busy);
    return Finish(lame_encode_flush(s->gf, output, static_cast<int>(s->bufferSize)), produced);
}

BE_ERR beInfoTagFrame(HBE_STREAM stream, uint8_t* output, uint32_t size, uint32_t* produced) {
    if (!produced || (size && !output)) return BE_ERR_ARGUMENT;
    *produced = 0;
    auto s = Streams().Find(stream);
    if (!s) return BE_ERR_BAD_HANDLE;
    std::lock_guard lock(s->busy);
    // When the buffer is too small LAME returns the size it needs and writes nothing, which the
    // next check turns into an error with *produced still 0. A result of 0 is a success with no
    // tag frame to write.
    const size_t n = lame_get_lametag_frame(s->gf, output, size);
    if (n > size) return BE_ERR_BUFFER_TOO_SMALL;
    *produced = static_cast<uint32_t>(n);
    return BE_OK;
}

BE_ERR beCloseStream(HBE_STREAM stream) {
    auto s = Streams().Remove(stream);
    if (!s) return BE_ERR_BAD_HANDLE;
    // The handle is already out of the table, so no new call can find the stream. The lock is
    // released before s, and a call that found the stream earlier but has yet to lock it keeps it
    // alive through its own pointer.
    std::lock_guard lock(s->busy); // a call still running on another thread finishes first
    return BE_OK;
}

// Reports what LAME settled on, which can differ from the settings when the output rate was left
// to it.
BE_ERR beStreamFormat(HBE_STREAM stream, uint32_t* outputRate, uint32_t* frameSamples,
                      uint32_t* encoderDelay) {
    if (!outputRate || !frameSamples || !encoderDelay) return BE_ERR_ARGUMENT;
    auto s = Streams().Find(stream);
    if (!s) return BE_ERR_BAD_HANDLE;
    std::lock_guard lock(s->busy);
    *outputRate = static_cast<uint32_t>(lame_get_out_samplerate(s->gf));
    *frameSamples = static_cast<uint32_t>(lame_get_framesize(s->gf));
    *encoderDelay = static_cast<uint32_t>(lame_get_encoder_delay(s->gf));
    return BE_OK;
}
