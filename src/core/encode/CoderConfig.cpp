#include "core/encode/CoderConfig.h"

#include "core/encode/Mp3Rates.h"

#include <algorithm>

std::string ConfigureCoder(TMp3Encoder& coder, const TOptionRecord& options) {
    coder.SetCopyright(options.Copyright);
    coder.SetCRC(options.CRC);
    coder.SetOriginal(options.Original);
    coder.SetPrivate(options.Private);
    if (!options.DisableVBR) {
        coder.SetEnableVBR(true);
        // A hand-edited quality outside 0..9 would make LAME refuse every file.
        coder.SetVBRQuality(std::clamp(options.VBRQuality, 0, 9));
        // None of the list's rates (a stored position outside it) is the highest there is.
        coder.SetMaxBitrate(MaxBitratePosition(options.VBRMaxBitrate) >= 0
                                ? static_cast<uint32_t>(options.VBRMaxBitrate)
                                : 320);
    }
    // With VBR the coder's bitrate is the lowest it may use, which has a key of its own.
    const int32_t kbit = options.DisableVBR ? options.CurrentBitrate : options.VBRMinBitrate;
    coder.SetBitrate(kbit > 0 ? static_cast<uint32_t>(kbit) : 0);
    coder.SetMode(options.Mode);
    coder.SetQuality(options.Quality);
    const uint32_t chosenRate = OutputRateFor(options.SampleRate);
    coder.SetOutputSampleRate(chosenRate);
    coder.SetSameRateAsSource(chosenRate == 0);
    // The frame that tells a player the true length and the encoder's delay and padding, so a
    // gapless decoder returns exactly the input: CBR needs it as much as VBR.
    coder.SetWriteVBRHeader(!options.DisableVBRTag);
    coder.VerifyOutput = options.Verify;
    coder.VerifyDecode = options.VerifyFull;
    coder.ReplayGain = options.ReplayGain != TReplayGainScope::Off;
    coder.ApplyGain = options.ApplyGain;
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
