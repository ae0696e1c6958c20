/*
 * Translates a stored option record into the settings of a TLameCoder. The small functions map
 * stored texts, list positions and rates to valid values, with a fallback for input they do not
 * know. ConfigureCoder applies them in order and, for constant bitrate, checks at the end that the
 * bitrate exists at the chosen output rate. It returns a note for the user when it had to change
 * that rate, else an empty string.
 */
#include "core/convert/CoderConfig.h"

#include "core/io/MpegTables.h"

#include <algorithm>
#include <array>

// The match is exact, including case; unknown or empty text gives STEREO.
TLameMode ModeFromText(const std::string& text) {
    if (text == "JOINT_STEREO") return TLameMode::JSTEREO;
    if (text == "DUAL_CHANNEL") return TLameMode::DUALCHANNEL;
    if (text == "MONO") return TLameMode::MONO;
    return TLameMode::STEREO;
}

// Unknown or empty text gives HIGH_QUALITY.
MPEG_QUALITY QualityFromText(const std::string& text) {
    if (text == "NORMAL_QUALITY") return MPEG_QUALITY::NORMAL_QUALITY;
    if (text == "LOW_QUALITY") return MPEG_QUALITY::LOW_QUALITY;
    if (text == "VOICE_QUALITY") return MPEG_QUALITY::VOICE_QUALITY;
    return MPEG_QUALITY::HIGH_QUALITY;
}

// The option holds a position in MaxBitrateList, not a bitrate; a position outside the list gives
// 320.
uint32_t MaxBitrateAt(int32_t position) {
    if (position < 0 || position >= static_cast<int32_t>(MaxBitrateList.size())) return 320;
    return static_cast<uint32_t>(MaxBitrateList[static_cast<size_t>(position)]);
}

// 46000 Hz goes to 44100 (1900 away), not 48000 (2000 away). On a tie the rate listed first stays,
// because the comparison is strict.
uint32_t NearestMp3Rate(uint32_t rate) {
    // Subtracts the smaller from the larger, since an unsigned difference below zero would wrap to
    // a huge distance.
    const auto distance = [rate](uint32_t x) { return x > rate ? x - rate : rate - x; };
    uint32_t best = kMp3SampleRates.front();
    for (uint32_t r : kMp3SampleRates)
        if (distance(r) < distance(best)) best = r;
    return best;
}

// Only an exact MP3 rate passes; zero, negative or other values give 0, which ConfigureCoder takes
// as "same rate as the source".
uint32_t OutputRateFor(int32_t sampleRate) {
    const auto rate = static_cast<uint32_t>(sampleRate);
    return sampleRate > 0 && std::find(kMp3SampleRates.begin(), kMp3SampleRates.end(), rate) !=
                                 kMp3SampleRates.end()
               ? rate
               : 0;
}

namespace {

// The rate of MPEG-1 (`mpeg1`) or of MPEG-2 and 2.5 nearest to `rate`.
uint32_t Nearest(bool mpeg1, uint32_t rate) {
    const auto distance = [rate](uint32_t x) { return x > rate ? x - rate : rate - x; };
    // 0 stands for "none found yet", so the first rate of the wanted kind is taken whatever its
    // distance.
    uint32_t best = 0;
    for (uint32_t r : kMp3SampleRates)
        if (IsMpeg1Rate(r) == mpeg1 && (best == 0 || distance(r) < distance(best))) best = r;
    return best;
}

bool HasLayer3BitRate(bool mpeg1, uint32_t kbit) {
    const auto rates = Layer3BitRates(mpeg1);
    return std::find(rates.begin(), rates.end(), kbit) != rates.end();
}

} // namespace

// Keeps the bitrate and moves the rate when the two do not go together. 320 kbit/s does not exist
// at 22050 Hz but does in MPEG-1, whose nearest rate is 32000. A bitrate found in neither table
// leaves the rate as it is.
uint32_t RateCarrying(uint32_t kbit, uint32_t rate) {
    if (rate == 0) return rate;
    const bool mpeg1 = IsMpeg1Rate(rate);
    if (HasLayer3BitRate(mpeg1, kbit)) return rate;
    if (HasLayer3BitRate(!mpeg1, kbit)) return Nearest(!mpeg1, rate);
    return rate;
}

std::string ConfigureCoder(TLameCoder& coder, const TOptionRecord& options) {
    coder.SetCopyright(options.Copyright);
    coder.SetCRC(options.CRC);
    coder.SetOriginal(options.Original);
    coder.SetPrivate(options.Private);
    if (!options.DisableVBR) {
        // SetEnableVBR also sets the VBR header flag, so SetWriteVBRHeader has to come after it to
        // have the last word.
        coder.SetEnableVBR(true);
        // A hand-edited quality outside 0..9 would make LAME refuse every file.
        coder.SetVBRQuality(std::clamp(options.VBRQuality, 0, 9));
        coder.SetMaxBitrate(MaxBitrateAt(options.MaxBitrate));
    }
    // With VBR the coder's bitrate is the lowest it may use, which has a key of its own.
    const int32_t kbit = options.DisableVBR ? options.CurrentBitrate : options.VBRMinBitrate;
    // A negative value would turn into a huge one in the unsigned cast, so it becomes 0.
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
    coder.ApplyGain = options.ApplyGain == 1   ? TLameCoder::TApplyGain::Track
                      : options.ApplyGain == 2 ? TLameCoder::TApplyGain::Album
                                               : TLameCoder::TApplyGain::Off;
    coder.Tags.Copy = options.CopyTags;
    coder.Tags.Id3v23 = options.ID3v23;
    coder.Tags.CoverFiles = options.CoverFiles;
    if (!options.DisableVBR) return {};
    // With chosenRate 0 RateCarrying returns 0 as well, so a file that follows its source's rate
    // gets no change and no note here.
    const uint32_t rate = RateCarrying(coder.Bitrate(), chosenRate);
    if (rate == chosenRate) return {};
    coder.SetOutputSampleRate(rate);
    return std::to_string(coder.Bitrate()) + " kbit/s does not exist at " +
           std::to_string(chosenRate) + " Hz: the MP3 is written at " + std::to_string(rate) +
           " Hz";
}
