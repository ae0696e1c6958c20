#pragma once
// One conversion by the coder, timed both ways: processor time (user plus system, which other load
// disturbs much less) beside elapsed time. The benchmarks that compare a coder option on and off
// time their sides with this, so both sides are measured alike.
#include "core/encode/Mp3Encoder.h"

#include <chrono>
#include <filesystem>
#include <functional>

#include <sys/resource.h>

namespace bench {

inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

struct Times {
    double cpu, wall;
};

// Converts `in` into `outDir` (same name, ".mp3") at VBR, with `configure` setting the option
// under test.
inline Times TimedEncode(const std::filesystem::path& in, const std::filesystem::path& outDir,
                         const std::function<void(TMp3Encoder&)>& configure) {
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    TMp3Encoder coder;
    coder.SetEnableVBR(true);
    configure(coder);
    coder.InputFiles() = {in.string()};
    coder.OutputFiles() = {(outDir / in.filename().replace_extension(".mp3")).string()};
    coder.Encode();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
    return {CpuSeconds() - cpu0, wall.count()};
}

} // namespace bench
