#pragma once
// The sample rates an MP3 can have and the constant bitrates each carries, for the encoder, its
// configuration and the front ends that offer rates.
#include <cstdint>

// The output rate at which an MP3 can have the constant bitrate: `rate` itself when its MPEG
// version has `kbit`, else the nearest rate of a version that has it; `rate` when none has it
// or LAME chooses the rate (0).
uint32_t RateCarrying(uint32_t kbit, uint32_t rate);
// The rate an MP3 can have that is nearest to `rate` (the source's, for "Same as source").
uint32_t NearestMp3Rate(uint32_t rate);
// The rate itself when LAME can write MP3 at it (8000 .. 48000 of the MPEG rates), else 0.
uint32_t OutputRateFor(int32_t sampleRate);
