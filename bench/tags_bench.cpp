// What copying tags costs: the same 8 tagged WAV files (INFO, an "id3 " tag with a 100 KB cover,
// "bext") converted by the coder with tag copying on and off, alternating, one file after another.
// Prints the median processor time (user plus system, which other load disturbs much less than
// the elapsed time) of each side and the cost in per cent; the goal is under 1 %.
//
//   tags_bench [--seconds S] [--runs N] [--work DIR]
//     --seconds  length of each input in seconds (default 60)
//     --runs     alternating runs per side (default 5)
//     --work     folder for the inputs and outputs (default /tmp/tsln-tags-bench; made, kept)
#include "core/convert/LameCoder.h"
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

#include <sys/resource.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Times {
    double cpu, wall;
};

Times Convert(const std::vector<fs::path>& inputs, const fs::path& outDir, bool copy) {
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (const fs::path& in : inputs) {
        TLameCoder coder;
        coder.SetEnableVBR(true);
        coder.Tags.Copy = copy;
        coder.InputFiles() = {in.string()};
        coder.OutputFiles() = {(outDir / in.filename().replace_extension(".mp3")).string()};
        coder.Encode();
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
    return {CpuSeconds() - cpu0, wall.count()};
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int runs = 5;
    fs::path work = "/tmp/tsln-tags-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--work")) work = argv[i + 1];
    }
    fs::create_directories(work / "in");
    fs::create_directories(work / "with");
    fs::create_directories(work / "without");

    std::vector<uint8_t> cover(100 * 1024);
    for (size_t i = 0; i < cover.size(); ++i) cover[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<fs::path> inputs;
    for (int n = 1; n <= 8; ++n) {
        const std::string title = "Track " + std::to_string(n);
        const auto wav = TaggedWav(
            {{"LIST", InfoListBody({{"INAM", title}, {"IART", "Bench Artist"}, {"IPRD", "Album"},
                                    {"ICRD", "2024-01-0" + std::to_string(n)}, {"ISFT", "Recorder"}})},
             {"bext", BextBody("Take " + std::to_string(n), "Recorder X", "2024-01-02", "10:11:12")},
             {"id3 ", Id3v2Bytes({{{"TIT2", title}, {"TBPM", "120"}}, {{"Mood", "calm"}}, "note", cover, 4})}},
            seconds);
        inputs.push_back(work / "in" / ("track" + std::to_string(n) + ".wav"));
        WriteFile(inputs.back(), wav);
    }

    std::vector<double> withCpu, withoutCpu, withWall, withoutWall;
    for (int r = 0; r < runs; ++r) {
        const Times a = Convert(inputs, work / "without", false);
        const Times b = Convert(inputs, work / "with", true);
        withoutCpu.push_back(a.cpu);
        withoutWall.push_back(a.wall);
        withCpu.push_back(b.cpu);
        withWall.push_back(b.wall);
    }
    const double wc = Median(withCpu), nc = Median(withoutCpu);
    const double ww = Median(withWall), nw = Median(withoutWall);
    std::printf("8 files of %.0f s, %d runs each, medians\n", seconds, runs);
    std::printf("processor time: with tags %.3f s, without %.3f s, cost %+.2f %% (goal < 1 %%)\n", wc,
                nc, (wc / nc - 1) * 100);
    std::printf("elapsed time:   with tags %.3f s, without %.3f s, cost %+.2f %%\n", ww, nw,
                (ww / nw - 1) * 100);
    return 0;
}
