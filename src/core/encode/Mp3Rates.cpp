/*
 * Picks sample rates for MP3 output by searching the table of MPEG rates and the Layer III bitrate
 * lists, which differ between MPEG-1 and the lower versions. The functions keep no state, so they
 * can be called in any order.
 */
#include "core/encode/Mp3Rates.h"

#include "core/identify/MpegTables.h"

#include <algorithm>

uint32_t NearestMp3Rate(uint32_t rate) {
    const auto distance = [rate](uint32_t x) { return x > rate ? x - rate : rate - x; };
    uint32_t best = kMp3SampleRates.front();
    // The strict comparison lets the earlier table entry win a tie.
    for (uint32_t r : kMp3SampleRates)
        if (distance(r) < distance(best)) best = r;
    return best;
}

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
    // 0 means no rate of the wanted version has been met yet.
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

uint32_t RateCarrying(uint32_t kbit, uint32_t rate) {
    if (rate == 0) return rate;
    const bool mpeg1 = IsMpeg1Rate(rate);
    if (HasLayer3BitRate(mpeg1, kbit)) return rate;
    // For example, 320 kbit at 22050 Hz exists only in MPEG-1, whose nearest rate is 32000.
    if (HasLayer3BitRate(!mpeg1, kbit)) return Nearest(!mpeg1, rate);
    return rate;
}
