// Split encoding benchmark: one long stereo file encoded by one coder (the reference) and split
// across cores, side by side.
//
//   split_bench [--runs N] [--cores N] [MINUTES...]   (default 5 runs, 2 cores, 10 and 2 minutes)
//   split_bench --break-even [CORES]   wall-clock ratio for short inputs, to find the length from
//                                      which splitting pays
//   split_bench --encode IN.wav OUT.mp3 cbr|vbr CORES   one encode in this process, nothing
//                                      printed: the thing to run under callgrind or perf
//
// For CBR 128 kbit/s and VBR quality 4 and every length it runs one coder and the split encoding
// in turns (each encode in a process of its own, started afresh, the side that goes first
// alternating), and prints for every run the wall time beside the processor time (user + system)
// of that process.
// Then, per side, the fastest run, and the median and spread of the per-pair ratios (run i of one
// side against run i of the other, taken seconds apart, so a drift of the machine's speed shows
// as spread instead of moving one side only):
//   - wall-clock speed-up (goal at least 1.85 for 10 minutes, 1.7 for 2 minutes, on idle cores);
//     a figure above the number of cores cannot be true and is marked as a measuring fault;
//   - processor-time ratio, split against one coder (goal at most 1.03): what splitting adds in
//     work whatever the load, the figure to hold on a shared machine;
//   - the split stream's length as a gapless decoder plays it (libmpg123, encoder delay and
//     padding taken off) against the input's, and whether the decoder reported damage;
//   - size against one coder's (goal CBR within 0.5 %, VBR within 3 %), peak memory (< 40 MB).
// The load average before and after tells a quiet machine from a busy one.
//
// The input is generated once into $BENCH_DIR (default /tmp/tsln-bench): coloured noise, a chord
// whose notes change every few seconds, a sweep and drum-like hits, at 16 bits.
#include "core/encode/Mp3Encoder.h"
#include "support/Mp3Decode.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    double wall = 0, user = 0, sys = 0, peakMB = 0;
    long minorFaults = 0, switches = 0;
    uintmax_t bytes = 0;
    double cpu() const { return user + sys; }
};

void EncodeHere(const fs::path& in, const fs::path& out, bool vbr, uint32_t cores) {
    TMp3Encoder coder;
    coder.SetMode(TChannelMode::JointStereo);
    coder.SetCRC(false);
    coder.SetBitrate(vbr ? 0 : 128);
    coder.SetEnableVBR(vbr);
    coder.SetVBRQuality(4);
    coder.SetWriteVBRHeader(true);
    coder.SetSplitCores(cores);
    coder.SplitMinimumSeconds = 0;
    if (const char* frames = std::getenv("SPLIT_SEGMENT_FRAMES"))
        coder.SplitSegmentFrames = uint32_t(std::atoi(frames));
    coder.InputFiles().push_back(in.string());
    coder.OutputFiles().push_back(out.string());
    coder.Encode();
}

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// One encode in a child process, so that its processor time and peak memory are its own.
Run Encode(const fs::path& in, const fs::path& out, bool vbr, uint32_t cores) {
    const auto start = std::chrono::steady_clock::now();
    const std::string coresText = std::to_string(cores);
    const pid_t pid = fork();
    if (pid == 0) {
        // A fresh process, as a command started from a shell would be: a child that only forked
        // shares this one's pages copy-on-write, and once this process has decoded a long MP3 a
        // split encode there ran a tenth slower than the same encode started on its own.
        execl("/proc/self/exe", "split_bench", "--encode", in.c_str(), out.c_str(),
              vbr ? "vbr" : "cbr", coresText.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "cannot start the encode: %s\n", std::strerror(errno));
        _exit(1);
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
    r.user = Seconds(usage.ru_utime);
    r.sys = Seconds(usage.ru_stime);
    r.peakMB = double(usage.ru_maxrss) / 1024.0;
    r.minorFaults = usage.ru_minflt;
    r.switches = usage.ru_nvcsw + usage.ru_nivcsw;
    r.bytes = fs::file_size(out);
    return r;
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Ratios {
    std::vector<double> values;
    std::string Text() const {
        char b[96];
        std::snprintf(b, sizeof b, "%.3f (%.3f .. %.3f)", Median(values),
                      *std::min_element(values.begin(), values.end()),
                      *std::max_element(values.begin(), values.end()));
        return b;
    }
};

// One length and one mode: both sides in turns, then the figures against their goals. Returns the
// number of goals missed.
int Compare(const fs::path& work, const fs::path& in, double minutes, bool vbr, uint32_t cores,
            int runs) {
    const char* mode = vbr ? "VBR quality 4" : "CBR 128 kbit/s";
    std::printf("%s, %.0f minutes, %d runs in turns\n", mode, minutes, runs);
    Run one, split; // the fastest of each side
    Ratios speed, work_;
    double onePeak = 0, splitPeak = 0;
    for (int r = 0; r < runs; ++r) {
        const bool oneFirst = r % 2 == 0;
        Run pair[2];
        for (const bool isOne : {oneFirst, !oneFirst}) {
            const Run run = isOne ? Encode(in, work / "one.mp3", vbr, 1)
                                  : Encode(in, work / "split.mp3", vbr, cores);
            pair[isOne ? 0 : 1] = run;
            Run& best = isOne ? one : split;
            if (best.wall == 0 || run.wall < best.wall) best = run;
            (isOne ? onePeak : splitPeak) = std::max(isOne ? onePeak : splitPeak, run.peakMB);
            std::printf("  %s: wall %7.2f s  processor %7.2f s (user %6.2f, system %5.2f)  "
                        "%ld context switches, %ld page faults\n",
                        isOne ? "one coder" : "split    ", run.wall, run.cpu(), run.user, run.sys,
                        run.switches, run.minorFaults);
            std::fflush(stdout);
        }
        speed.values.push_back(pair[0].wall / pair[1].wall);
        work_.values.push_back(pair[1].cpu() / pair[0].cpu());
    }

    const double speedGoal = minutes >= 10 ? 1.85 : 1.7;
    const double sizeGoal = vbr ? 3.0 : 0.5;
    const double size = 100.0 * (double(split.bytes) - double(one.bytes)) / double(one.bytes);
    // What a gapless player gets out of the split stream, against the input.
    std::string messages;
    const tsln::test::DecodedAudio decoded = tsln::test::DecodeMp3(work / "split.mp3", &messages);
    const auto inputFrames = static_cast<uint64_t>(minutes * 60 * kRate);
    const bool lengthOk = decoded.ok && decoded.frames() == inputFrames;
    const bool clean = messages.empty();

    const double bestSpeed = one.wall / split.wall;
    const double medianSpeed = Median(speed.values);
    const double medianWork = Median(work_.values);
    const double maxSpeed = *std::max_element(speed.values.begin(), speed.values.end());
    std::printf("  fastest:  one coder wall %7.2f s processor %7.2f s | split wall %7.2f s "
                "processor %7.2f s\n",
                one.wall, one.cpu(), split.wall, split.cpu());
    std::printf("  wall-clock speed-up: fastest %.3f, median of pairs %s (goal >= %.2f)%s\n",
                bestSpeed, speed.Text().c_str(), speedGoal,
                maxSpeed > cores + 0.02 ? "  MEASURING FAULT: above the number of cores" : "");
    std::printf("  processor time, split / one coder: fastest %.3f, median of pairs %s "
                "(goal <= 1.03)\n",
                split.cpu() / one.cpu(), work_.Text().c_str());
    std::printf("  decoded length %zu frames, input %ju: %s; decoder %s\n", decoded.frames(),
                uintmax_t(inputFrames), lengthOk ? "equal" : "DIFFERENT",
                clean ? "reported no damage" : ("reported: " + messages).c_str());
    std::printf("  size %ju against %ju bytes, %+.3f %% (goal within %.1f %%); peak memory "
                "%.1f MB against %.1f MB (goal < 40)\n",
                split.bytes, one.bytes, size, sizeGoal, splitPeak, onePeak);
    return (medianSpeed < speedGoal) + (medianWork > 1.03) + !lengthOk + !clean +
           (std::abs(size) > sizeGoal) + (splitPeak >= 40);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--encode") {
        try {
            EncodeHere(argv[2], argv[3], std::string(argv[4]) == "vbr",
                       uint32_t(std::atoi(argv[5])));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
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

    int runs = 5;
    uint32_t cores = 2;
    std::vector<double> lengths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cores" && i + 1 < argc)
            cores = uint32_t(std::max(2, std::atoi(argv[++i])));
        else
            lengths.push_back(std::atof(a.c_str()));
    }
    if (lengths.empty()) lengths = {10, 2};
    int missed = 0;
    for (double minutes : lengths) {
        const fs::path in = work / ("split-" + std::to_string(int(minutes * 60)) + "s.wav");
        MakeInput(in, minutes * 60);
        std::printf("input: %.0f minutes, stereo, 44.1 kHz, 16 bits (%s); %u cores for the split\n",
                    minutes, in.c_str(), cores);
        for (bool vbr : {false, true})
            missed += Compare(work, in, minutes, vbr, cores, runs);
    }
    std::printf("load average %s after; %d goals missed\n", LoadAverage().c_str(), missed);
    return missed ? 1 : 0;
}
