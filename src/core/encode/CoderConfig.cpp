#include "core/encode/CoderConfig.h"

#include "core/encode/Mp3Rates.h"

#include <algorithm>
#include <array>

TLameMode ModeFromText(const std::string& text) {
    if (text == "JOINT_STEREO") return TLameMode::JSTEREO;
    if (text == "DUAL_CHANNEL") return TLameMode::DUALCHANNEL;
    if (text == "MONO") return TLameMode::MONO;
    return TLameMode::STEREO;
}

MPEG_QUALITY QualityFromText(const std::string& text) {
    if (text == "NORMAL_QUALITY") return MPEG_QUALITY::NORMAL_QUALITY;
    if (text == "LOW_QUALITY") return MPEG_QUALITY::LOW_QUALITY;
    if (text == "VOICE_QUALITY") return MPEG_QUALITY::VOICE_QUALITY;
    return MPEG_QUALITY::HIGH_QUALITY;
}

uint32_t MaxBitrateAt(int32_t position) {
    if (position < 0 || position >= static_cast<int32_t>(MaxBitrateList.size())) return 320;
    return static_cast<uint32_t>(MaxBitrateList[static_cast<size_t>(position)]);
}

std::string ConfigureCoder(TMp3Encoder& coder, const TOptionRecord& options) {
    coder.SetCopyright(options.Copyright);
    coder.SetCRC(options.CRC);
    coder.SetOriginal(options.Original);
    coder.SetPrivate(options.Private);
    if (!options.DisableVBR) {
        coder.SetEnableVBR(true);
        // A hand-edited quality outside 0..9 would make LAME refuse every file.
        coder.SetVBRQuality(std::clamp(options.VBRQuality, 0, 9));
        coder.SetMaxBitrate(MaxBitrateAt(options.MaxBitrate));
    }
    // With VBR the coder's bitrate is the lowest it may use, which has a key of its own.
    const int32_t kbit = options.DisableVBR ? options.CurrentBitrate : options.VBRMinBitrate;
    coder.SetBitrate(kbit > 0 ? static_cast<uint32_t>(kbit) : 0);
    coder.SetMode(ModeFromText(options.Mode));
    coder.SetQuality(QualityFromText(options.Quality));
    const uint32_t chosenRate = OutputRateFor(options.SampleRate);
    coder.SetOutputSampleRate(chosenRate);
    coder.SetSameRateAsSource(chosenRate == 0);
    // The frame that tells a player the true length and the encoder's delay and padding, so a
    // gapless decoder returns exactly the input: CBR needs it as much as VBR.
    coder.SetWriteVBRHeader(!options.DisableVBRTag);
    coder.VerifyOutput = options.Verify;
    coder.VerifyDecode = options.VerifyFull;
    coder.ReplayGain = options.ReplayGain > 0;
    coder.ApplyGain = options.ApplyGain == 1   ? TMp3Encoder::TApplyGain::Track
                      : options.ApplyGain == 2 ? TMp3Encoder::TApplyGain::Album
                                               : TMp3Encoder::TApplyGain::Off;
    coder.Tags.Copy = options.CopyTags;
    coder.Tags.Id3v23 = options.ID3v23;
    coder.Tags.CoverFiles = options.CoverFiles;
    if (!options.DisableVBR) return {};
    const uint32_t rate = RateCarrying(coder.Bitrate(), chosenRate);
    if (rate == chosenRate) return {};
    coder.SetOutputSampleRate(rate);
    return std::to_string(coder.Bitrate()) + " kbit/s does not exist at " +
           std::to_string(chosenRate) + " Hz: the MP3 is written at " + std::to_string(rate) +
           " Hz";
}
