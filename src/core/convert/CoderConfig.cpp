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
    if (text == "HIGH_QUALITY") return MPEG_QUALITY::HIGH_QUALITY;
    if (text == "LOW_QUALITY") return MPEG_QUALITY::LOW_QUALITY;
    if (text == "VOICE_QUALITY") return MPEG_QUALITY::VOICE_QUALITY;
    return MPEG_QUALITY::NORMAL_QUALITY;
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

void ConfigureCoder(TLameCoder& coder, const TOptionRecord& options) {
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
    coder.SetOutputSampleRate(OutputRateFor(options.SampleRate));
    if (options.DisableVBRTag) coder.SetWriteVBRHeader(false);
    coder.Tags.Copy = options.CopyTags;
    coder.Tags.Id3v23 = options.ID3v23;
}
