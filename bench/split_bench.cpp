// Split encoding benchmark: one long stereo file encoded by one coder and split across cores.
//
//   split_bench [MINUTES [CORES [RUNS]]]  (default 60 minutes, 2 cores, 1 run)
//   split_bench --break-even [CORES]  wall-clock ratio for short inputs, to find the length from
//                                     which splitting pays
//
// For CBR 128 kbit/s and VBR quality 4 it prints, for one coder and for the split encoding: wall
// time, CPU time (user + system) and peak resident size of the process that encodes (each encode
// runs in a child process of its own), then the speed ratio (goal at least 1.8 on 2 cores), the
// size difference (goal: CBR within 0.5 %, VBR within 3 %) and the split run's peak memory (goal
// under 40 MB). The wall-clock ratio needs otherwise idle cores; the load average before and after
// is printed so that a run on a busy machine can be told, and the CPU-time ratio shows the work the
// split adds whatever the load (pre-roll, joins). This machine's speed also drifts by tens of per
// cent within minutes, and drift only slows a run down: with more than one run, one coder and the
// split encoding take turns and the fastest run of each is compared.
//
// The input is generated once into $BENCH_DIR (default /tmp/tsln-bench): coloured noise, a chord
// whose notes change every few seconds, a sweep and drum-like hits, at 16 bits.
#include "core/convert/LameCoder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 44100;

void Le16(std::ofstream& out, uint16_t v) {
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    out.write(b, 2);
}
void Le32(std::ofstream& out, uint32_t v) {
    Le16(out, uint16_t(v & 0xFFFF));
    Le16(out, uint16_t(v >> 16));
}

// Written a second at a time, so even an hour needs no more memory than a second.
void MakeInput(const fs::path& path, double seconds) {
    if (fs::exists(path)) return;
    const auto frames = static_cast<uint64_t>(seconds * kRate);
    const fs::path temp = path.string() + ".part";
    std::ofstream out(temp, std::ios::binary);
    out.write("RIFF", 4);
    Le32(out, uint32_t(36 + frames * 4));
    out.write("WAVEfmt ", 8);
    Le32(out, 16);
    Le16(out, 1);
    Le16(out, 2);
    Le32(out, kRate);
    Le32(out, kRate * 4);
    Le16(out, 4);
    Le16(out, 16);
    out.write("data", 4);
    Le32(out, uint32_t(frames * 4));
    uint32_t seed = 1;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    };
    static constexpr double kNotes[] = {220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0};
    double pink[2] = {0, 0};
    double phase[3] = {0, 0, 0};
    std::vector<char> block;
    block.reserve(kRate * 4);
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const auto bar = static_cast<size_t>(t / 2.5);
        double chord = 0;
        for (int n = 0; n < 3; ++n) {
            const double f = kNotes[(bar * 3 + size_t(n) * 2) % 8] * (n == 2 ? 2 : 1);
            phase[n] += 2 * std::numbers::pi * f / kRate;
            chord += std::sin(phase[n]) * (0.6 + 0.4 * std::sin(t * 0.9 + n));
        }
        const double sweep = std::sin(2 * std::numbers::pi * (300 + 40 * std::fmod(t, 30.0)) * t);
        const double beat = std::fmod(t, 0.5);
        const double hit = beat < 0.08 ? std::exp(-beat * 60) : 0;
        for (int c = 0; c < 2; ++c) {
            pink[c] = 0.97 * pink[c] + 0.03 * noise();
            const double v = 0.12 * chord + 0.05 * sweep + 1.5 * pink[c] + 0.5 * hit * noise();
            const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 26000));
            block.push_back(char(s & 0xFF));
            block.push_back(char((s >> 8) & 0xFF));
        }
        if (block.size() >= kRate * 4) {
            out.write(block.data(), std::streamsize(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), std::streamsize(block.size()));
    out.close();
    fs::rename(temp, path);
}

struct Run {
    double wall = 0, cpu = 0, peakMB = 0;
    uintmax_t bytes = 0;
};

// One encode in a child process, so that its CPU time and peak memory are its own.
Run Encode(const fs::path& in, const fs::path& out, bool vbr, uint32_t cores) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        TLameCoder coder;
        coder.SetMode(TLameMode::JSTEREO);
        coder.SetCRC(false);
        coder.SetBitrate(vbr ? 0 : 128);
        coder.SetEnableVBR(vbr);
        coder.SetVBRQuality(4);
        coder.SetWriteVBRHeader(true);
        coder.SetSplitCores(cores);
        coder.SplitMinimumSeconds = 0;
        coder.InputFiles().push_back(in.string());
        coder.OutputFiles().push_back(out.string());
        try {
            coder.Encode();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "encoding %s failed\n", in.c_str());
        std::exit(1);
    }
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.peakMB = double(usage.ru_maxrss) / 1024.0;
    r.bytes = fs::file_size(out);
    return r;
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char** argv) {
    const char* dirEnv = std::getenv("BENCH_DIR");
    const fs::path work = dirEnv ? dirEnv : "/tmp/tsln-bench";
    fs::create_directories(work);
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("machine: %ld cores, load average %s (1, 5, 15 min) before\n", cpus,
                LoadAverage().c_str());

    if (argc > 1 && std::string(argv[1]) == "--break-even") {
        const uint32_t cores = argc > 2 ? uint32_t(std::atoi(argv[2])) : 2;
        std::printf("length   one coder  split   ratio (wall clock, best of 3, CBR 128)\n");
        for (double seconds : {5.0, 10.0, 20.0, 40.0, 80.0}) {
            const fs::path in = work / ("split-" + std::to_string(int(seconds)) + "s.wav");
            MakeInput(in, seconds);
            double one = 1e9, split = 1e9;
            for (int i = 0; i < 3; ++i) {
                one = std::min(one, Encode(in, work / "one.mp3", false, 1).wall);
                split = std::min(split, Encode(in, work / "split.mp3", false, cores).wall);
            }
            std::printf("%5.0f s  %7.2f s  %5.2f s  %.2f\n", seconds, one, split, one / split);
        }
        std::printf("load average %s after\n", LoadAverage().c_str());
        return 0;
    }

    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const uint32_t cores = argc > 2 ? uint32_t(std::atoi(argv[2])) : 2;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const fs::path in = work / ("split-" + std::to_string(int(minutes * 60)) + "s.wav");
    MakeInput(in, minutes * 60);
    std::printf("input: %.0f minutes, stereo, 44.1 kHz, 16 bits (%s)\n", minutes, in.c_str());
    int failed = 0;
    for (bool vbr : {false, true}) {
        Run one, split;
        const auto keepFastest = [](Run& best, const Run& r) {
            if (best.wall == 0 || r.wall < best.wall) best = r;
            best.peakMB = std::max(best.peakMB, r.peakMB);
        };
        for (int r = 0; r < runs; ++r) {
            const bool oneFirst = r % 2 == 0;
            for (const bool isOne : {oneFirst, !oneFirst}) {
                const Run run = isOne ? Encode(in, work / "one.mp3", vbr, 1)
                                      : Encode(in, work / "split.mp3", vbr, cores);
                keepFastest(isOne ? one : split, run);
                std::printf("  %s %s: wall %.2f s, CPU %.2f s\n", vbr ? "VBR" : "CBR",
                            isOne ? "one coder" : "split    ", run.wall, run.cpu);
                std::fflush(stdout);
            }
        }
        const double speed = one.wall / split.wall;
        const double size = 100.0 * (double(split.bytes) - double(one.bytes)) / double(one.bytes);
        const double sizeGoal = vbr ? 3.0 : 0.5;
        std::printf("%s%s\n", vbr ? "VBR quality 4" : "CBR 128 kbit/s",
                    runs > 1 ? ", fastest run of each" : "");
        std::printf("  one coder: wall %7.2f s  CPU %7.2f s  peak %5.1f MB  %ju bytes\n", one.wall,
                    one.cpu, one.peakMB, one.bytes);
        std::printf("  %u cores:   wall %7.2f s  CPU %7.2f s  peak %5.1f MB  %ju bytes\n", cores,
                    split.wall, split.cpu, split.peakMB, split.bytes);
        std::printf("  speed ratio %.2f (goal >= 1.8)  CPU-time ratio %.3f  size %+.3f %% "
                    "(goal within %.1f %%)  peak %.1f MB (goal < 40)\n",
                    speed, split.cpu / one.cpu, size, sizeGoal, split.peakMB);
        failed += speed < 1.8 || std::abs(size) > sizeGoal || split.peakMB >= 40;
    }
    std::printf("load average %s after\n", LoadAverage().c_str());
    return failed ? 1 : 0;
}
