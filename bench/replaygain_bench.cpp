// What measuring loudness costs: the same 8 WAV files converted by the coder with ReplayGain (the
// meter fed every sample, track gain and peak written into the tag) and without. Prints the
// processor time (user plus system, which other load disturbs much less than the elapsed time) of
// each side beside the elapsed time, and the cost in per cent; the goal is at most 3 %.
//
// A side's time is the sum over the files of each file's fastest conversion; each file is
// converted with and without back to back, in turns that swap which goes first, so the machine's
// drift falls on both sides alike. The meter alone (the same samples, no encoder) is timed too:
// the cost without the encoder's noise around it.
//
//   replaygain_bench [--seconds S] [--runs N] [--work DIR]
//     --seconds  length of each input in seconds (default 60)
//     --runs     conversions of each file per side (default 3)
//     --work     folder for the inputs and outputs (default /tmp/tsln-replaygain-bench; kept)
#include "CoderTimes.h"
#include "core/decode/AudioSource.h"
#include "core/decode/OpenAudioSource.h"
#include "core/encode/Mp3Encoder.h"
#include "core/loudness/Loudness.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

using bench::CpuSeconds;
using bench::Times;

Times Convert(const fs::path& in, const fs::path& outDir, bool replayGain) {
    return bench::TimedEncode(in, outDir,
                              [&](TMp3Encoder& coder) { coder.ReplayGain = replayGain; });
}

// Something like music for the encoder and the meter: chords whose level moves, with noise.
std::vector<uint8_t> MusicLike(double seconds, unsigned seed) {
    const uint32_t rate = 44100;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    const size_t n = size_t(seconds * rate);
    std::vector<uint8_t> pcm;
    pcm.reserve(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double level = 0.15 + 0.12 * std::sin(2 * std::numbers::pi * 0.21 * t + seed);
        for (int c = 0; c < 2; ++c) {
            double v = 0;
            for (double f : {110.0 * (seed + 1), 220.0 * 1.26, 330.0 * 1.5, 1760.0 + 40 * c})
                v += std::sin(2 * std::numbers::pi * f * t);
            v = level * v / 4 + noise(random);
            const auto s = uint16_t(int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767)));
            pcm.push_back(uint8_t(s & 0xff));
            pcm.push_back(uint8_t(s >> 8));
        }
    }
    return CanonicalWav(2, rate, 16, pcm);
}

double MeterAlone(const fs::path& in) {
    auto source = OpenAudioSource(in.string(), THeaderlessFormat{});
    std::vector<int16_t> buffer(1152 * 2 * 2);
    const double cpu0 = CpuSeconds();
    TLoudnessMeter meter(source->Channels(), source->SampleRate());
    while (const size_t got = source->Read(buffer.data(), 1152 * 2))
        meter.Add(source->Form(), buffer.data(), got);
    (void)IntegratedLoudness({&meter});
    (void)meter.TruePeak();
    return CpuSeconds() - cpu0;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int runs = 3;
    fs::path work = "/tmp/tsln-replaygain-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--work"))
            work = argv[i + 1];
    }
    for (const char* d : {"in", "on", "off"})
        fs::create_directories(work / d);
    std::vector<fs::path> inputs;
    for (unsigned n = 1; n <= 8; ++n) {
        inputs.push_back(work / "in" / ("track" + std::to_string(n) + ".wav"));
        WriteFile(inputs.back(), MusicLike(seconds, n));
    }

    const size_t n = inputs.size();
    std::vector<Times> on(n, {1e9, 1e9}), off(n, {1e9, 1e9});
    const auto keepBest = [](Times& best, const Times& t) {
        best.cpu = std::min(best.cpu, t.cpu);
        best.wall = std::min(best.wall, t.wall);
    };
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < n; ++i) {
            const bool onFirst = (r + i) % 2 == 1;
            for (const bool gain : {onFirst, !onFirst})
                keepBest(gain ? on[i] : off[i],
                         Convert(inputs[i], work / (gain ? "on" : "off"), gain));
        }
    double oc = 0, fc = 0, ow = 0, fw = 0, meter = 1e9;
    for (size_t i = 0; i < n; ++i) {
        oc += on[i].cpu;
        fc += off[i].cpu;
        ow += on[i].wall;
        fw += off[i].wall;
    }
    for (int r = 0; r < runs; ++r) {
        double sum = 0;
        for (const fs::path& in : inputs)
            sum += MeterAlone(in);
        meter = std::min(meter, sum);
    }
    std::printf(
        "8 files of %.0f s, each converted %d times per side, fastest of each file summed\n",
        seconds, runs);
    std::printf("processor time: ReplayGain %.3f s, off %.3f s, cost %+.2f %% (goal <= 3 %%)\n", oc,
                fc, (oc / fc - 1) * 100);
    std::printf("elapsed time:   ReplayGain %.3f s, off %.3f s, cost %+.2f %%\n", ow, fw,
                (ow / fw - 1) * 100);
    std::printf("meter alone (reading the files included): %.3f s, %.2f %% of the conversions "
                "without it\n",
                meter, meter / fc * 100);
    return 0;
}
