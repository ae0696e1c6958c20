#include "core/encode/Mp3Encoder.h"

#include "core/Errors.h"
#include "core/Version.h"
#include "core/decode/AudioSource.h"
#include "core/decode/OpenAudioSource.h"
#include "core/encode/Mp3Frames.h"
#include "core/encode/Mp3Rates.h"
#include "core/encode/Mp3Verify.h"
#include "core/encode/VectorState.h"
#include "core/io/AtomicFile.h"
#include "core/io/OutputPath.h"
#include "core/loudness/AppliedGain.h"
#include "core/tags/Id3Tags.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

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

// One chunk of samples in the form the source delivers.
struct SampleBuffer {
    std::vector<int16_t> s16;
    std::vector<int32_t> s32;
    std::vector<float> f32;

    void* Prepare(TSampleForm form, size_t values) {
        switch (form) {
        case TSampleForm::Int16:
            s16.resize(values);
            return s16.data();
        case TSampleForm::Int32:
            s32.resize(values);
            return s32.data();
        case TSampleForm::Float32:
            f32.resize(values);
            return f32.data();
        }
        return nullptr;
    }

    BE_ERR Encode(HBE_STREAM stream, TSampleForm form, size_t values, uint8_t* out,
                  uint32_t* produced) const {
        const auto n = static_cast<uint32_t>(values);
        switch (form) {
        case TSampleForm::Int16:
            return beEncodeChunk(stream, n, s16.data(), out, produced);
        case TSampleForm::Int32:
            return beEncodeChunkInt(stream, n, s32.data(), out, produced);
        case TSampleForm::Float32:
            return beEncodeChunkFloat(stream, n, f32.data(), out, produced);
        }
        return BE_ERR_ARGUMENT;
    }
};

std::unique_ptr<TAudioSource> OpenStretch(const std::string& path,
                                          const THeaderlessFormat& headerless, int64_t first,
                                          int64_t frames) {
    auto source = OpenAudioSource(path, headerless);
    if (first == 0 && frames < 0) return source;
    return LimitAudioSource(std::move(source), first, frames);
}

// The input for split encoding: every worker opens its own source and reads its stretches of it
// in the form the one-coder path gives the encoder, so a split file hears the same input through
// the same entry. A segment reads on from where it stopped; a source is moved only when a worker
// starts on another segment (a seek in a compressed file decodes from an earlier point).
class FileSampleSource : public TSampleSource {
public:
    // `scale`: none, or the factor every sample is multiplied by, delivered as floats then.
    FileSampleSource(const std::string& path, const THeaderlessFormat& headerless, int64_t first,
                     int64_t frames, std::optional<float> scale)
        : source_(OpenStretch(path, headerless, first, frames)), form_(source_->Form()),
          scale_(scale) {}
    TSampleForm Form() const override { return scale_ ? TSampleForm::Float32 : form_; }
    bool ReadForm(uint64_t first, size_t frames, void* out) override {
        // A failure raises with the file's name and reason, as it does for one coder.
        if (first != next_) source_->Seek(static_cast<int64_t>(first));
        next_ = UINT64_MAX;
        void* into = scale_ ? raw_.Prepare(form_, frames * source_->Channels()) : out;
        if (source_->Read(into, frames) != frames)
            throw ELameError("Read Error: " + source_->Path() + ": the file ended early");
        if (scale_)
            ScaleToFloat(form_, into, frames * source_->Channels(), *scale_,
                         static_cast<float*>(out));
        next_ = first + frames;
        return true;
    }

private:
    std::unique_ptr<TAudioSource> source_;
    TSampleForm form_;
    std::optional<float> scale_;
    SampleBuffer raw_;
    uint64_t next_ = 0; // where the source stands; UINT64_MAX after a failed read
};

} // namespace

// Everything one file holds while it is converted. The destructor releases what exists; the
// temporary output goes with `out` unless it was committed.
struct TMp3Encoder::FileRun {
    explicit FileRun(const std::string& input, const std::string& output)
        : inputPath(input), outputPath(output), out(output) {}
    ~FileRun() {
        if (streamOpen) beCloseStream(stream);
    }

    std::string inputPath;
    std::string outputPath;
    std::unique_ptr<TAudioSource> source;
    HBE_STREAM stream = 0;
    bool streamOpen = false;
    TStreamSettings settings; // as the stream was opened with
    uint32_t samplesPerChunk = 0;
    std::vector<uint8_t> output; // the encoder's output buffer, of the size it asks for
    TAtomicFile out;
    // Where the MP3 stream begins in the output file: anything written before the first frame
    // (a tag) moves it, and the completed VBR/Info frame goes there, not to offset 0.
    int64_t audioStart = 0;
    // Frames of context read before and after a stretch, dropped again by the information frame.
    int64_t leadIn = 0, leadOut = 0;
    TOutputTag tag;                           // its front before the audio, its back after it
    std::shared_ptr<TTrackLoudness> loudness; // with ReplayGain
    std::optional<double> applied;            // the gain the samples are scaled by, in dB
};

TLameVersion::TLameVersion() {
    beVersion(&version_);
}

void TLameVersion::Assign(const TLameVersion& source) {
    version_.DLLMajorVersion = source.version_.DLLMajorVersion;
    version_.DLLMinorVersion = source.version_.DLLMinorVersion;
    version_.MajorVersion = source.version_.MajorVersion;
    version_.MinorVersion = source.version_.MinorVersion;
}

TMp3Encoder::TMp3Encoder() = default;
TMp3Encoder::~TMp3Encoder() = default;

void TMp3Encoder::Assign(const TMp3Encoder& source) {
    sampleRate_ = source.sampleRate_;
    settings_ = source.settings_;
    outputSampleRate_ = source.outputSampleRate_;
    sameRateAsSource_ = source.sameRateAsSource_;
    Tags = source.Tags;
}

std::string TMp3Encoder::EncoderSettingsText() const {
    const BE_VERSION& v = lameVersion_.Record();
    const std::string engine(v.EngineVersion, strnlen(v.EngineVersion, sizeof v.EngineVersion));
    return std::string("Tessaline ") + TSLN_VERSION_TEXT + ", LAME " + engine;
}

void TMp3Encoder::SetMode(TChannelMode v) {
    const auto ordinal = static_cast<int32_t>(v);
    if (ordinal >= 0 && ordinal <= 3) settings_.Mode = v;
}

void TMp3Encoder::SetEnableVBR(bool v) {
    settings_.VBR = v;
    settings_.WriteVBRHeader = v;
}

void TMp3Encoder::SetInputFiles(const std::vector<std::string>& files) {
    inputFiles_ = files;
    outputFiles_.clear();
    for (const std::string& in : files) {
        const size_t slash = in.find_last_of('/');
        const size_t dot = in.find_last_of('.');
        const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        outputFiles_.push_back((hasExt ? in.substr(0, dot) : in) + DefaultExt);
    }
}

void TMp3Encoder::Encode() {
    ClearUpperVectorState();
    cancel_.store(false, std::memory_order_relaxed);
    if (OnBeginProcess) OnBeginProcess(*this);
    const size_t n = inputFiles_.size();
    for (size_t i = 0; i < n; ++i) {
        if (!EncodeFile(i)) return;
    }
    if (OnEndProcess) OnEndProcess(*this);
}

bool TMp3Encoder::EncodeFile(size_t index) {
    // The count was taken once; an event handler that shortens the lists must not send us past
    // their end.
    if (index >= inputFiles_.size()) throw ERangeError("Range check error");
    const std::string inputPath = inputFiles_[index];
    if (index >= outputFiles_.size()) throw ELameError("No output file for " + inputPath);
    FileRun run(inputPath, outputFiles_[index]);
    FileWarning.clear();
    LastLoudness.reset();
    LastAppliedGain.reset();
    const auto num = static_cast<uint16_t>(index);
    if (OnBeginFile) {
        OnBeginFile(*this, num, inputPath);
        ClearUpperVectorState();
    }

    OpenSource(run);
    RefuseOwnSource(run);
    if (!ChooseGain(run)) return false;
    ConfigureStream(run);
    AddStretchContext(run);
    CreateOutput(run);
    switch (EncodeSplit(run)) {
    case TSplitOutcome::Cancelled:
        return false;
    case TSplitOutcome::Done:
        break;
    case TSplitOutcome::NotSplit:
        if (!EncodeAudio(run)) return false;
        FinishStream(run);
        break;
    }
    FileWarning = run.source->Warning();
    if (!run.tag.Warning.empty())
        FileWarning += (FileWarning.empty() ? "" : "; ") + run.tag.Warning;
    Commit(run);

    if (OnEndFile) OnEndFile(*this, num, run.outputPath);
    return true;
}

THeaderlessFormat TMp3Encoder::Headerless() const {
    THeaderlessFormat headerless;
    headerless.channels = settings_.Mode == TChannelMode::Mono ? 1 : 2;
    headerless.rate = sampleRate_;
    return headerless;
}

void TMp3Encoder::OpenSource(FileRun& run) const {
    run.source = OpenStretch(run.inputPath, Headerless(), InputFirstFrame, InputFrames);
}

std::shared_ptr<TTrackLoudness> TMp3Encoder::MeasureInput(const std::string& path) {
    const auto source = OpenStretch(path, Headerless(), InputFirstFrame, InputFrames);
    auto track = std::make_shared<TTrackLoudness>();
    track->Meters.push_back(
        std::make_unique<TLoudnessMeter>(source->Channels(), source->SampleRate()));
    TLoudnessMeter& meter = *track->Meters.front();
    const TSampleForm form = source->Form();
    const size_t framesPerChunk = 4 * 1152;
    SampleBuffer buffer;
    void* samples = buffer.Prepare(form, framesPerChunk * source->Channels());
    while (const size_t frames = source->Read(samples, framesPerChunk)) {
        meter.Add(form, samples, frames);
        if (ProcessEvents) ProcessEvents();
        if (cancel_.load(std::memory_order_relaxed)) return nullptr;
    }
    return track;
}

bool TMp3Encoder::ChooseGain(FileRun& run) {
    if (ApplyGain == TApplyGain::Off) return true;
    std::optional<double> gain;
    if (ApplyGain == TApplyGain::Album) gain = AlbumGainToApply;
    if (!gain) {
        const std::shared_ptr<TTrackLoudness> measured = MeasureInput(run.inputPath);
        if (!measured) return false;
        // Silence has no loudness to bring anywhere: it is encoded as it is.
        if (const std::optional<TReplayGain> g = TrackGain(*measured)) gain = GainToApply(*g);
    }
    run.applied = gain;
    return true;
}

void TMp3Encoder::AddStretchContext(FileRun& run) const {
    if (InputFirstFrame == 0 && InputFrames < 0) return;
    // Delay and padding count output samples: only where they are the input's can the context be
    // told exactly, and only an information frame can tell a player to drop it.
    uint32_t outputRate = 0, frameSamples = 0, delay = 0;
    if (!settings_.WriteVBRHeader ||
        beStreamFormat(run.stream, &outputRate, &frameSamples, &delay) != BE_OK ||
        outputRate != run.source->SampleRate())
        return;
    THeaderlessFormat headerless;
    headerless.channels = run.source->Channels();
    headerless.rate = run.source->SampleRate();
    const int64_t total = OpenAudioSource(run.inputPath, headerless)->TotalFrames();
    const int64_t frames = run.source->TotalFrames();
    if (total < 0 || frames < 0) return;
    const int64_t leadIn = std::min(kStretchContext, InputFirstFrame);
    const int64_t leadOut = std::min(kStretchContext, total - InputFirstFrame - frames);
    if (leadIn <= 0 && leadOut <= 0) return;
    run.source = OpenStretch(run.inputPath, headerless, InputFirstFrame - leadIn,
                             frames + leadIn + std::max<int64_t>(leadOut, 0));
    run.leadIn = leadIn;
    run.leadOut = std::max<int64_t>(leadOut, 0);
}

void TMp3Encoder::RefuseOwnSource(FileRun& run) const {
    // By name, through a link, or as a hard link or another name on a case-blind disk: writing
    // would replace the very file being read.
    struct stat in {
    }, out{};
    if (::stat(run.inputPath.c_str(), &in) == 0 && ::stat(run.outputPath.c_str(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw EFCreateError("Cannot create file " + run.outputPath +
                            ": it is the file being converted");
}

void TMp3Encoder::ConfigureStream(FileRun& run) const {
    const TAudioSource& source = *run.source;
    TStreamSettings settings = settings_;
    settings.InputRate = source.SampleRate();
    settings.OutputRate = outputSampleRate_;
    if (outputSampleRate_ == 0 && sameRateAsSource_) {
        settings.OutputRate = NearestMp3Rate(source.SampleRate());
        if (!settings_.VBR && settings_.Bitrate != 0)
            settings.OutputRate = RateCarrying(settings_.Bitrate, settings.OutputRate);
    }
    settings.InputChannels = static_cast<uint8_t>(source.Channels());

    run.settings = settings;
    uint32_t bufferSize = 0;
    if (const BE_ERR e =
            beInitStreamWith(settings, &run.samplesPerChunk, &bufferSize, &run.stream)) {
        throw ELameError("beInitStream failed " + std::to_string(e) + ": " + InitErrorText(e) +
                         " (" + std::to_string(source.SampleRate()) + " Hz, " +
                         std::to_string(source.Channels()) +
                         (source.Channels() == 1 ? " channel)" : " channels)"));
    }
    run.streamOpen = true;
    if (run.samplesPerChunk == 0) throw ERangeError("Range check error");
    run.output.resize(bufferSize);
    if (ReplayGain) {
        run.loudness = std::make_shared<TTrackLoudness>();
        run.loudness->Meters.push_back(
            std::make_unique<TLoudnessMeter>(source.Channels(), source.SampleRate()));
    }
}

void TMp3Encoder::CreateOutput(FileRun& run) const {
    if (const int e = run.out.Create())
        throw EFCreateError("Cannot create file " + run.outputPath + ": " + run.out.Why(e));
    // The tag goes first so that a reader finds it at the start; the audio, and with it the VBR
    // header that replaces its first frame, begins right after.
    run.tag = BuildOutputTag(run.inputPath, Tags, EncoderSettingsText());
    // The gain is known only after the audio; the tag's padding keeps its place meanwhile.
    if ((ReplayGain || run.applied) && run.tag.Front.empty())
        run.tag.Front = RenderNoteOnlyId3v2(Tags.Id3v23 ? TId3Version::V23 : TId3Version::V24,
                                            EncoderSettingsText());
    if (const int e = run.out.Write(run.tag.Front.data(), run.tag.Front.size()))
        throw ELameError(FailureText("Write Error", run.outputPath, e));
    run.audioStart = static_cast<int64_t>(run.tag.Front.size());
}

TSplitOutcome TMp3Encoder::EncodeSplit(FileRun& run) {
    const TAudioSource& source = *run.source;
    const int64_t frames = source.TotalFrames();
    // The split writer completes its own information frame, which knows nothing of context.
    if (splitCores_ <= 1 || frames < 0 || run.leadIn > 0 || run.leadOut > 0 ||
        double(frames) < SplitMinimumSeconds * source.SampleRate())
        return TSplitOutcome::NotSplit;
    TSplitJob job;
    job.settings = run.settings;
    job.inputFrames = static_cast<uint64_t>(frames);
    THeaderlessFormat headerless;
    headerless.channels = source.Channels();
    headerless.rate = source.SampleRate();
    std::optional<float> scale;
    if (run.applied) scale = GainFactor(*run.applied);
    job.openSource = [path = run.inputPath, headerless, first = InputFirstFrame,
                      count = InputFrames, scale] {
        return std::make_unique<FileSampleSource>(path, headerless, first, count, scale);
    };
    // The split writer appends at the descriptor's position and completes the information frame
    // at audioStart.
    job.output = run.out.Descriptor();
    job.outputName = run.outputPath;
    job.audioStart = run.audioStart;
    job.formatFrom = run.stream;
    job.threads = splitCores_;
    job.segmentFrames = SplitSegmentFrames;
    job.cancel = &cancel_;
    if (run.loudness) job.meters = &run.loudness->Meters;
    job.onProgress = [this](uint16_t percent) {
        if (OnProgress) OnProgress(*this, percent);
    };
    job.processEvents = [this] {
        if (ProcessEvents) ProcessEvents();
        ClearUpperVectorState();
    };
    const TSplitOutcome outcome = SplitEncode(job);
    if (outcome == TSplitOutcome::Done) {
        beCloseStream(run.stream);
        run.streamOpen = false;
    }
    return outcome;
}

bool TMp3Encoder::EncodeAudio(FileRun& run) {
    TAudioSource& source = *run.source;
    const TSampleForm form = source.Form();
    const size_t channels = source.Channels();
    // As many frames per call as the encoder takes values: two MPEG frames of stereo.
    const size_t framesPerChunk = run.samplesPerChunk;
    const int64_t total = source.TotalFrames();
    SampleBuffer buffer;
    void* samples = buffer.Prepare(form, framesPerChunk * channels);
    int64_t done = 0;
    TLoudnessMeter* meter = run.loudness ? run.loudness->Meters.front().get() : nullptr;
    const float scale = run.applied ? GainFactor(*run.applied) : 1.0f;
    SampleBuffer scaled;
    while (const size_t frames = source.Read(samples, framesPerChunk)) {
        uint32_t produced = 0;
        BE_ERR e = BE_OK;
        if (run.applied) {
            // The meter hears the scaled audio, so the tags describe the MP3 as it plays.
            auto* into =
                static_cast<float*>(scaled.Prepare(TSampleForm::Float32, frames * channels));
            ScaleToFloat(form, samples, frames * channels, scale, into);
            if (meter) meter->Add(TSampleForm::Float32, into, frames);
            e = scaled.Encode(run.stream, TSampleForm::Float32, frames * channels,
                              run.output.data(), &produced);
        } else {
            if (meter) meter->Add(form, samples, frames);
            e = buffer.Encode(run.stream, form, frames * channels, run.output.data(), &produced);
        }
        if (e) throw ELameError("beEncodeChunk failed " + std::to_string(e));
        if (const int e = run.out.Write(run.output.data(), produced))
            throw ELameError(FailureText("Write Error", run.outputPath, e));
        done += static_cast<int64_t>(frames);
        const auto percent = total > 0 ? static_cast<uint16_t>(static_cast<double>(done) /
                                                               static_cast<double>(total) * 100.0)
                                       : uint16_t{0};
        if (OnProgress) OnProgress(*this, percent);
        if (ProcessEvents) ProcessEvents();
        ClearUpperVectorState();
        if (cancel_.load(std::memory_order_relaxed)) return false;
    }
    return true;
}

void TMp3Encoder::FinishStream(FileRun& run) const {
    uint32_t tail = 0;
    beDeinitStream(run.stream, run.output.data(), &tail);
    if (const int e = run.out.Write(run.output.data(), tail))
        throw ELameError(FailureText("Write error", run.outputPath, e));
    if (settings_.WriteVBRHeader) {
        // The stream began with a placeholder frame; now that the counts are known, the finished
        // header (frames, bytes, seek table) goes in its place.
        uint32_t tagSize = 0;
        if (beInfoTagFrame(run.stream, run.output.data(), static_cast<uint32_t>(run.output.size()),
                           &tagSize) == BE_OK &&
            tagSize > 0) {
            if (run.leadIn > 0 || run.leadOut > 0) {
                TMp3Frame frame;
                if (!ParseMp3Frame(run.output.data(), tagSize, frame) ||
                    !AddInfoTagTrim(run.output.data(), frame, uint32_t(run.leadIn),
                                    uint32_t(run.leadOut)))
                    throw ELameError("Write error: " + run.outputPath +
                                     ": the information frame cannot mark the track's edges");
            }
            if (const int e = run.out.WriteAt(run.audioStart, run.output.data(), tagSize))
                throw ELameError(FailureText("Write error", run.outputPath, e));
        }
    }
    beCloseStream(run.stream);
    run.streamOpen = false;
}

void TMp3Encoder::Commit(FileRun& run) {
    if (run.loudness || run.applied) WriteGainTags(run);
    if (const int e = run.out.Write(run.tag.Back.data(), run.tag.Back.size()))
        throw ELameError(FailureText("Write error", run.outputPath, e));
    int64_t frames = run.source->TotalFrames();
    if (frames >= 0) frames -= run.leadIn + run.leadOut;
    const uint32_t rate = run.source->SampleRate();
    if (VerifyOutput) {
        // The unnamed temporary is read back through its descriptor's path.
        const std::string written = run.out.ReadablePath();
        if (BeforeVerify) BeforeVerify(written);
        std::optional<TExpectedLength> expected;
        if (frames >= 0) expected = TExpectedLength{uint64_t(frames), rate};
        const TMp3Check check = CheckMp3(
            written, expected, VerifyDecode ? TMp3CheckDepth::Decode : TMp3CheckDepth::Frames);
        if (!check.Ok) throw ELameError("Verify failed: " + run.outputPath + ": " + check.Problem);
    }
    int e = KeepExisting ? run.out.CommitNew() : run.out.Commit();
    // Another writer (another run, another program) took the name since it was chosen: the next
    // number is claimed the same way, so neither file replaces the other.
    for (int tries = 0; KeepExisting && e == EEXIST && tries < 10000; ++tries) {
        run.outputPath = NextNumberedName(run.outputPath);
        run.out.Retarget(run.outputPath);
        e = run.out.CommitNew();
    }
    if (e) throw ELameError(FailureText("Write error", run.outputPath, e));
    LastInputSeconds = frames > 0 && rate > 0 ? double(frames) / rate : 0;
    LastLoudness = std::move(run.loudness);
    LastAppliedGain = run.applied;
    run.source.reset();
}

void TMp3Encoder::WriteGainTags(FileRun& run) {
    std::vector<std::pair<std::string, std::string>> texts;
    const std::optional<TReplayGain> g =
        run.loudness ? TrackGain(*run.loudness) : std::optional<TReplayGain>();
    if (g) {
        texts = {{"REPLAYGAIN_TRACK_GAIN", GainText(g->Gain)},
                 {"REPLAYGAIN_TRACK_PEAK", PeakText(g->Peak)}};
    }
    if (run.applied)
        texts.emplace_back(kAppliedGainTag,
                           AppliedGainText(*run.applied, ApplyGain == TApplyGain::Album &&
                                                             AlbumGainToApply.has_value()));
    // A silent track keeps the track values its source stated: nothing measured replaces them.
    if (texts.empty()) return;
    // Measured values replace the track values a source stated of itself, whatever their case.
    // Its album values stay until an album is measured: with track values only, or an album that
    // never completes, they are still the best word on the album's loudness. Once the audio is
    // scaled, though, nothing the source said of itself fits it any more: none of them stay.
    std::vector<uint8_t> front = run.tag.Front;
    if (SetUserTextsInPlace(front, texts, run.applied ? "REPLAYGAIN_" : "REPLAYGAIN_TRACK_")) {
        if (const int e = run.out.WriteAt(0, front.data(), front.size()))
            throw ELameError(FailureText("Write error", run.outputPath, e));
        run.tag.Front = std::move(front);
    }
    if (!g || !settings_.WriteVBRHeader) return;
    // Players that read no ID3 tag find the track's values in the information frame.
    std::vector<uint8_t> frame(4096);
    // The temporary file is open for writing only; it is read through its path.
    const int fd = ::open(run.out.ReadablePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t got = ::pread(fd, frame.data(), frame.size(), run.audioStart);
    ::close(fd);
    TMp3Frame info;
    if (got <= 0 || !ParseMp3Frame(frame.data(), size_t(got), info) ||
        !SetInfoTagLoudness(frame.data(), info, &g->Peak, &g->Gain, nullptr))
        return;
    if (const int e = run.out.WriteAt(run.audioStart, frame.data(), info.size))
        throw ELameError(FailureText("Write error", run.outputPath, e));
}
