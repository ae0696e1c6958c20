#include "FuzzFile.h"
#include "core/identify/WavHeader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TWavHeader wav;
    const bool loaded = wav.Load(WriteFuzzInput(data, size));
    // An accepted header always has one or two channels; a refused one leaves nothing behind.
    if (wav.HeaderValid && (!loaded || (wav.ChannelCount != 1 && wav.ChannelCount != 2)))
        std::abort();
    if (!wav.HeaderValid && (wav.ChannelCount || wav.SamplesPerSecond || wav.SampleCount))
        std::abort();
    return 0;
}
