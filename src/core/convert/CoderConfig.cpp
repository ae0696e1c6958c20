#include "core/convert/CoderConfig.h"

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

uint32_t OutputRateFor(int32_t sampleRate) {
    static constexpr std::array<int32_t, 9> mp3Rates = {8000,  11025, 12000, 16000, 22050,
                                                        24000, 32000, 44100, 48000};
    return std::find(mp3Rates.begin(), mp3Rates.end(), sampleRate) != mp3Rates.end()
               ? static_cast<uint32_t>(sampleRate)
               : 0;
}

namespace {

// Layer III bitrates by MPEG version: MPEG-1 at 32, 44.1 and 48 kHz; MPEG-2 and 2.5 below.
constexpr std::array<uint32_t, 14> kMpeg1Bitrates = {32,  40,  48,  56,  64,  80,  96,
                                                     112, 128, 160, 192, 224, 256, 320};
constexpr std::array<uint32_t, 14> kMpeg2Bitrates = {8,  16, 24, 32,  40,  48,  56,
                                                     64, 80, 96, 112, 128, 144, 160};
constexpr std::array<uint32_t, 3> kMpeg1Rates = {32000, 44100, 48000};
constexpr std::array<uint32_t, 6> kMpeg2Rates = {8000, 11025, 12000, 16000, 22050, 24000};

template <typename Rates> uint32_t Nearest(const Rates& rates, uint32_t rate) {
    uint32_t best = rates.front();
    for (uint32_t r : rates) {
        const auto distance = [rate](uint32_t x) { return x > rate ? x - rate : rate - x; };
        if (distance(r) < distance(best)) best = r;
    }
    return best;
}

template <typename List> bool Has(const List& list, uint32_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

} // namespace

uint32_t RateCarrying(uint32_t kbit, uint32_t rate) {
    if (rate == 0) return rate;
    const bool mpeg1 = Has(kMpeg1Rates, rate);
    if ((mpeg1 ? Has(kMpeg1Bitrates, kbit) : Has(kMpeg2Bitrates, kbit))) return rate;
    if (mpeg1 && Has(kMpeg2Bitrates, kbit)) return Nearest(kMpeg2Rates, rate);
    if (!mpeg1 && Has(kMpeg1Bitrates, kbit)) return Nearest(kMpeg1Rates, rate);
    return rate;
}

std::string ConfigureCoder(TLameCoder& coder, const TOptionRecord& options) {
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
    coder.SetBitrate(options.CurrentBitrate > 0 ? static_cast<uint32_t>(options.CurrentBitrate)
                                                : 0);
    coder.SetMode(ModeFromText(options.Mode));
    coder.SetQuality(QualityFromText(options.Quality));
    const uint32_t chosenRate = OutputRateFor(options.SampleRate);
    coder.SetOutputSampleRate(chosenRate);
    // The frame that tells a player the true length and the encoder's delay and padding, so a
    // gapless decoder returns exactly the input: CBR needs it as much as VBR.
    coder.SetWriteVBRHeader(!options.DisableVBRTag);
    coder.VerifyOutput = options.Verify;
    coder.Tags.Copy = options.CopyTags;
    coder.Tags.Id3v23 = options.ID3v23;
    if (!options.DisableVBR) return {};
    const uint32_t rate = RateCarrying(coder.Bitrate(), chosenRate);
    if (rate == chosenRate) return {};
    coder.SetOutputSampleRate(rate);
    return std::to_string(coder.Bitrate()) + " kbit/s does not exist at " +
           std::to_string(chosenRate) + " Hz: the MP3 is written at " + std::to_string(rate) +
           " Hz";
}
