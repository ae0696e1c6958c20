// What copying tags costs: the same 8 tagged WAV files (INFO, an "id3 " tag with a 100 KB cover,
// "bext") converted by the coder with tag copying on and off. Prints the processor time (user plus
// system, which other load disturbs much less than the elapsed time) of each side and the cost in
// per cent; the goal is under 1 %.
//
// This machine's speed drifts by several per cent within a minute, more than the cost measured, so
// a side's time is the sum over the files of each file's fastest conversion, and each file is
// converted with and without copying back to back, in turns that swap which goes first. The tag
// work alone (reading the input's tags and rendering the ID3 tag) is also timed on its own, many
// times over, which gives its cost without the encoder's noise around it.
//
//   tags_bench [--seconds S] [--runs N] [--work DIR]
//     --seconds  length of each input in seconds (default 60)
//     --runs     conversions of each file per side (default 5)
//     --work     folder for the inputs and outputs (default /tmp/tsln-tags-bench; made, kept)
#include "CoderTimes.h"
#include "core/encode/Mp3Encoder.h"
#include "core/tags/OutputTag.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

using bench::CpuSeconds;
using bench::Times;

Times Convert(const fs::path& in, const fs::path& outDir, bool copy) {
    return bench::TimedEncode(in, outDir, [&](TMp3Encoder& coder) { coder.Tags.Copy = copy; });
}

// Processor time of reading one input's tags and rendering its output tag, averaged over many
// rounds so the clock's resolution does not matter.
double TagWork(const fs::path& in) {
    constexpr int kRounds = 50;
    TTagOptions options;
    size_t bytes = 0;
    const double cpu0 = CpuSeconds();
    for (int i = 0; i < kRounds; ++i)
        bytes += BuildOutputTag(in.string(), options, "bench").Front.size();
    const double t = (CpuSeconds() - cpu0) / kRounds;
    if (bytes == 0) std::fprintf(stderr, "no tag was rendered for %s\n", in.c_str());
    return t;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int runs = 5;
    fs::path work = "/tmp/tsln-tags-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--work"))
            work = argv[i + 1];
    }
    fs::create_directories(work / "in");
    fs::create_directories(work / "with");
    fs::create_directories(work / "without");

    std::vector<uint8_t> cover(100 * 1024);
    for (size_t i = 0; i < cover.size(); ++i)
        cover[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<fs::path> inputs;
    for (int n = 1; n <= 8; ++n) {
        const std::string title = "Track " + std::to_string(n);
        const auto wav = TaggedWav(
            {{"LIST", InfoListBody({{"INAM", title},
                                    {"IART", "Bench Artist"},
                                    {"IPRD", "Album"},
                                    {"ICRD", "2024-01-0" + std::to_string(n)},
                                    {"ISFT", "Recorder"}})},
             {"bext",
              BextBody("Take " + std::to_string(n), "Recorder X", "2024-01-02", "10:11:12")},
             {"id3 ",
              Id3v2Bytes(
                  {{{"TIT2", title}, {"TBPM", "120"}}, {{"Mood", "calm"}}, "note", cover, 4})}},
            seconds);
        inputs.push_back(work / "in" / ("track" + std::to_string(n) + ".wav"));
        WriteFile(inputs.back(), wav);
    }

    const size_t n = inputs.size();
    std::vector<Times> with(n, {1e9, 1e9}), without(n, {1e9, 1e9});
    const auto keepBest = [](Times& best, const Times& t) {
        best.cpu = std::min(best.cpu, t.cpu);
        best.wall = std::min(best.wall, t.wall);
    };
    for (int r = 0; r < runs; ++r) {
        for (size_t i = 0; i < n; ++i) {
            const bool copyFirst = (r + i) % 2 == 1;
            for (const bool copy : {copyFirst, !copyFirst}) {
                const Times t = Convert(inputs[i], work / (copy ? "with" : "without"), copy);
                keepBest(copy ? with[i] : without[i], t);
            }
        }
    }
    double wc = 0, nc = 0, ww = 0, nw = 0, tagWork = 0;
    for (size_t i = 0; i < n; ++i) {
        wc += with[i].cpu;
        nc += without[i].cpu;
        ww += with[i].wall;
        nw += without[i].wall;
        tagWork += TagWork(inputs[i]);
    }
    std::printf(
        "8 files of %.0f s, each converted %d times per side, fastest of each file summed\n",
        seconds, runs);
    std::printf("processor time: with tags %.3f s, without %.3f s, cost %+.2f %% (goal < 1 %%)\n",
                wc, nc, (wc / nc - 1) * 100);
    std::printf("elapsed time:   with tags %.3f s, without %.3f s, cost %+.2f %%\n", ww, nw,
                (ww / nw - 1) * 100);
    std::printf("tag work alone: %.2f ms per file, %.3f %% of a conversion without tags\n",
                tagWork / double(n) * 1000, tagWork / nc * 100);
    return 0;
}
