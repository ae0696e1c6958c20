#pragma once
// TMp3Encoder turns WAV files (or headerless 16-bit PCM) into MP3 files through the encoder layer,
// one file after another, with events for the owner. Every working value lives in the object, so
// coders in different threads never share state; one coder must not run Encode twice at once.
//
// Typical use (the conversion window, the CLI):
//   TMp3Encoder coder;
//   ConfigureCoder(coder, options);               // core/encode/CoderConfig.h
//   coder.ProcessEvents = [] { QCoreApplication::processEvents(); };
//   coder.InputFiles().push_back(src);             // or SetInputFiles() to derive output names
//   coder.OutputFiles().push_back(dst);
//   coder.OnProgress = [&](TMp3Encoder&, uint16_t percent) { ... };
//   coder.Encode();                                // throws TslnError-derived exceptions
#include "core/encode/ChunkInterface.h"
#include "core/encode/SplitEncoder.h"
#include "core/loudness/Loudness.h"
#include "core/settings/OptionWords.h"
#include "core/tags/OutputTag.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The encoder layer's version numbers: the layer's own, then the engine's.
class TLameVersion {
public:
    TLameVersion(); // asks the layer at once
    uint8_t DLLMajorVersion() const { return version_.DLLMajorVersion; }
    uint8_t DLLMinorVersion() const { return version_.DLLMinorVersion; }
    uint8_t MajorVersion() const { return version_.MajorVersion; }
    uint8_t MinorVersion() const { return version_.MinorVersion; }
    const BE_VERSION& Record() const { return version_; }
    void Assign(const TLameVersion& source); // copies the four version bytes

private:
    BE_VERSION version_{};
};

class TMp3Encoder {
public:
    using TNotifyEvent = std::function<void(TMp3Encoder& sender)>;
    using TProgressEvent = std::function<void(TMp3Encoder& sender, uint16_t percentComplete)>;
    using TProcessFileEvent =
        std::function<void(TMp3Encoder& sender, uint16_t num, const std::string& fileName)>;

    TMp3Encoder();
    ~TMp3Encoder();
    TMp3Encoder(const TMp3Encoder&) = delete;
    TMp3Encoder& operator=(const TMp3Encoder&) = delete;

    // Copies the encoding settings (rates, mode, bitrates, quality, flags), not the lists,
    // strings, version or events.
    void Assign(const TMp3Encoder& source);

    // Converts InputFiles()[i] into OutputFiles()[i] for every i. Returns after all files or
    // after Cancel; throws ELameError, EFOpenError, EFCreateError or ERangeError on failure.
    // Output is written to a temporary file beside the target and renamed over it only when
    // complete; after a failure or Cancel the target is left as it was.
    void Encode();
    // Asks a running Encode to stop after the current chunk. Safe from any thread.
    void Cancel() { cancel_.store(true, std::memory_order_relaxed); }

    // --- properties (defaults as in the comments) ----------------------------------------------
    uint32_t SampleRate() const { return sampleRate_; } // 44100: rate of headerless input
    void SetSampleRate(uint32_t v) { sampleRate_ = v; }
    uint32_t Bitrate() const { return settings_.Bitrate; } // 128 kbit/s (VBR: the lowest)
    void SetBitrate(uint32_t v) { settings_.Bitrate = v; }
    uint32_t MaxBitrate() const { return settings_.MaxBitrate; } // 320 kbit/s (VBR only)
    void SetMaxBitrate(uint32_t v) { settings_.MaxBitrate = v; }
    TQualityPreset Quality() const { return settings_.Quality; } // Normal
    void SetQuality(TQualityPreset v) { settings_.Quality = v; }
    bool Private() const { return settings_.Private; } // false
    void SetPrivate(bool v) { settings_.Private = v; }
    bool CRC() const { return settings_.CRC; } // true
    void SetCRC(bool v) { settings_.CRC = v; }
    TChannelMode Mode() const { return settings_.Mode; } // Stereo
    void SetMode(TChannelMode v); // a value outside the four members changes nothing
    bool Copyright() const { return settings_.Copyright; } // false
    void SetCopyright(bool v) { settings_.Copyright = v; }
    bool Original() const { return settings_.Original; } // false
    void SetOriginal(bool v) { settings_.Original = v; }
    bool WriteVBRHeader() const { return settings_.WriteVBRHeader; } // false
    void SetWriteVBRHeader(bool v) { settings_.WriteVBRHeader = v; }
    bool EnableVBR() const { return settings_.VBR; } // false
    void SetEnableVBR(bool v);                       // sets WriteVBRHeader to the same value
    int32_t VBRQuality() const { return settings_.VBRQuality; } // 4
    void SetVBRQuality(int32_t v) { settings_.VBRQuality = v; }
    // Output (resampling) rate in Hz; 0 (default) lets LAME choose for the input rate.
    uint32_t OutputSampleRate() const { return outputSampleRate_; }
    void SetOutputSampleRate(uint32_t v) { outputSampleRate_ = v; }
    // With OutputSampleRate 0: the MP3 keeps each source's own rate, or the nearest one an MP3
    // can have (and, at a constant bitrate that rate's MPEG version lacks, the nearest rate of
    // one that has it) instead of the rate LAME would choose. Default false.
    bool SameRateAsSource() const { return sameRateAsSource_; }
    void SetSameRateAsSource(bool v) { sameRateAsSource_ = v; }
    // Cores one file may use (default 1). Above 1, an input of at least SplitMinimumSeconds is
    // cut into segments that are encoded at once and joined into one stream (SplitEncoder.h).
    uint32_t SplitCores() const { return splitCores_; }
    void SetSplitCores(uint32_t v) { splitCores_ = v; }
    double SplitMinimumSeconds = kSplitMinimumSeconds;
    uint32_t SplitSegmentFrames = 0; // MPEG frames per segment; 0 chooses from the length

    // Only a stretch of every input is encoded, as if it were the whole file (a track of an album
    // image): from this frame, this many frames (-1: to the input's end).
    int64_t InputFirstFrame = 0;
    int64_t InputFrames = -1;
    // Audio on either side of the stretch that is encoded with it and then dropped again through
    // the information frame's delay and padding, so that neighbouring stretches joined by a
    // gapless player meet without a click (each edge is coded as it sounds in the whole file,
    // not as a cut into silence). Used where the MP3 keeps the input's rate.
    static constexpr int64_t kStretchContext = 1152;

    // The lists are the coder's own: fill them directly, or set InputFiles through
    // SetInputFiles, which also derives OutputFiles (extension replaced by DefaultExt).
    std::vector<std::string>& InputFiles() { return inputFiles_; }
    const std::vector<std::string>& InputFiles() const { return inputFiles_; }
    void SetInputFiles(const std::vector<std::string>& files);
    std::vector<std::string>& OutputFiles() { return outputFiles_; }
    const std::vector<std::string>& OutputFiles() const { return outputFiles_; }
    void SetOutputFiles(const std::vector<std::string>& files) { outputFiles_ = files; }

    // What each output carries of its input's tags (an ID3v2 tag before the audio, an ID3v1 tag
    // after it); the VBR header then follows the ID3v2 tag.
    TTagOptions Tags;
    // "Tessaline <version>, LAME <version>": the encoder note (TSSE) of every tag written.
    std::string EncoderSettingsText() const;

    const TLameVersion& LameVersion() const { return lameVersion_; }
    std::string DefaultExt = ".mp3";
    // Never replace a file at an output's name: the output then takes the next free numbered
    // name ("name (3).mp3" after "name (2).mp3"), claimed so that no other writer can take it too.
    // OnEndFile names the file written.
    bool KeepExisting = false;
    // What the last file's input warned of though it converted (a file cut short, a picture too
    // large to carry), set before OnEndFile; empty when nothing.
    std::string FileWarning;
    std::string Mp3FileName; // kept for the owner; the coder never reads it

    // Checks each finished output (core/encode/Mp3Verify.h) before it replaces anything: one that
    // fails raises ELameError "Verify failed: <path>: <problem>" and the target stays as it was.
    bool VerifyOutput = false;
    // With VerifyOutput: every frame through the decoder too, not only walked and summed.
    bool VerifyDecode = false;
    // For tests: gets the finished temporary output just before the check, to damage it.
    std::function<void(const std::string& temporaryPath)> BeforeVerify;
    // Of the last file finished: its input's length in seconds (0 when unknown).
    double LastInputSeconds = 0;

    // Measures each file's loudness from the samples the encoder gets and writes its track gain
    // and peak into the output's ID3v2 tag (which every output then has).
    bool ReplayGain = false;
    // With ReplayGain, of the last file finished: its measurement, kept for an album's values.
    std::shared_ptr<const TTrackLoudness> LastLoudness;

    // Scales the samples before they are encoded, so the MP3 itself plays at the reference
    // loudness: by each file's own gain (Track; the input is read once more before, to measure
    // it) or by AlbumGainToApply (Album; a file without one takes its own gain). The gain is
    // lowered as far as keeping the true peak under kAppliedPeakCeiling needs. The output's tag
    // records it; its ReplayGain values are those of the scaled audio.
    using TApplyGain = ::TApplyGain; // core/settings/OptionWords.h
    TApplyGain ApplyGain = TApplyGain::Off;
    std::optional<double> AlbumGainToApply; // dB, already within the peak rule
    // Of the last file finished: the gain put into it, none when nothing was applied.
    std::optional<double> LastAppliedGain;
    // Reads the input at `path` as Encode would give it to the encoder (the same stretch, the same
    // form) and measures it; none when cancelled. Raises as Encode does for an unreadable input.
    std::shared_ptr<TTrackLoudness> MeasureInput(const std::string& path);

    // --- events (unset ones are skipped) --------------------------------------------------------
    TNotifyEvent OnBeginProcess;
    TProcessFileEvent OnBeginFile; // (i, input path), before the file is opened
    TProcessFileEvent OnEndFile;   // (i, output path), after it is complete
    TNotifyEvent OnEndProcess;
    TProgressEvent OnProgress; // after every chunk; the last one of a complete file is 100
    // Called after every chunk so a user interface can handle pending events (and Cancel).
    std::function<void()> ProcessEvents;

private:
    // One file, in the order of the algorithm; each step raises with the file's name on failure.
    struct FileRun;
    bool EncodeFile(size_t index);            // false when cancelled
    void OpenSource(FileRun& run) const;      // open the input, learn its format
    void RefuseOwnSource(FileRun& run) const; // an output that is its input is never written
    bool ChooseGain(FileRun& run);            // what to scale by; false when cancelled
    THeaderlessFormat Headerless() const;
    void ConfigureStream(FileRun& run) const;   // the encoder stream for that format
    void AddStretchContext(FileRun& run) const; // a stretch's neighbours, for clean joins
    void CreateOutput(FileRun& run) const;      // the temporary output beside the target
    TSplitOutcome EncodeSplit(FileRun& run);    // long inputs on several cores, when allowed
    bool EncodeAudio(FileRun& run);             // chunk by chunk; false when cancelled
    void FinishStream(FileRun& run) const;      // flush; complete the VBR/Info frame
    void Commit(FileRun& run);                  // check, then rename over the target
    void WriteGainTags(FileRun& run);           // into the front tag's room, before the check

    uint32_t sampleRate_ = 44100;
    // Mode, bitrates, quality and flags, as libmp3lame gets them; the rates are set per file.
    TStreamSettings settings_;
    uint32_t outputSampleRate_ = 0;
    bool sameRateAsSource_ = false;
    uint32_t splitCores_ = 1;
    std::vector<std::string> inputFiles_;
    std::vector<std::string> outputFiles_;
    TLameVersion lameVersion_;
    std::atomic<bool> cancel_{false};
};
