// tessaline-cli mirror: shards on several processes at once mirror a library exactly once and
// each removes only its own orphans; the preview; the shard from a job array's environment.
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

void PutWav(const fs::path& p, double freq) {
    fs::create_directories(p.parent_path());
    WriteFile(p, CanonicalWav(1, 8000, 16, ToneS16(freq, 8000, 1, 0.1)));
}

std::vector<std::string> MirrorArgs(const fs::path& dir, const std::vector<std::string>& more) {
    std::vector<std::string> args = {
        "mirror",       "--settings",           (dir / "s.ini").string(), "--profile",
        "Small player", (dir / "lib").string(), (dir / "dest").string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Every "Success" line's source and every "Removed" line's, from all shards' outputs.
std::map<std::string, int> Count(const std::vector<ProgramResult>& results,
                                 const std::string& word) {
    std::map<std::string, int> seen;
    for (const ProgramResult& r : results)
        for (const std::string& line : Lines(r.out))
            if (line.rfind(word + "\t", 0) == 0) {
                const size_t from = word.size() + 1;
                ++seen[line.substr(from, line.find('\t', from) - from)];
            }
    return seen;
}

std::vector<ProgramResult> RunShards(const fs::path& dir, unsigned n) {
    std::vector<ProgramResult> results(n);
    std::vector<std::thread> hosts;
    for (unsigned k = 1; k <= n; ++k)
        hosts.emplace_back([&, k] {
            results[k - 1] = RunProgram(
                CliPath(), MirrorArgs(dir, {"--shard", std::to_string(k) + "/" + std::to_string(n),
                                            "--jobs", "1"}));
        });
    for (std::thread& h : hosts)
        h.join();
    return results;
}

} // namespace

TEST(CliMirror, ShardsMirrorOnceAndRemoveOnlyTheirOwn) {
    TempDir dir;
    WriteText(dir / "s.ini", "[Option]\n");
    std::vector<std::string> rel;
    for (int i = 0; i < 12; ++i) {
        rel.push_back("album" + std::to_string(i % 4) + "/t" + std::to_string(i) + ".wav");
        PutWav(dir / "lib" / rel.back(), 300 + 20 * i);
    }
    const std::vector<ProgramResult> first = RunShards(dir.path(), 3);
    for (const ProgramResult& r : first)
        EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::map<std::string, int> made = Count(first, "Success");
    EXPECT_EQ(made.size(), rel.size());
    for (const std::string& r : rel) {
        EXPECT_EQ(made.at((dir / "lib" / r).string()), 1) << r;
        EXPECT_TRUE(fs::exists(dir / "dest" / fs::path(r).replace_extension(".mp3"))) << r;
    }
    for (unsigned k = 1; k <= 3; ++k)
        EXPECT_TRUE(
            fs::exists(dir / "dest" / (".tessaline-mirror." + std::to_string(k) + "-of-3.db")));

    // Four sources go; each is removed once, by the shard that made it.
    std::set<std::string> gone;
    for (int i : {0, 5, 6, 11}) {
        fs::remove(dir / "lib" / rel[size_t(i)]);
        gone.insert(rel[size_t(i)]);
    }
    const std::vector<ProgramResult> second = RunShards(dir.path(), 3);
    const std::map<std::string, int> removed = Count(second, "Removed");
    EXPECT_EQ(removed.size(), gone.size());
    for (const std::string& g : gone) {
        EXPECT_EQ(removed.count(g) ? removed.at(g) : 0, 1) << g;
        EXPECT_FALSE(fs::exists(dir / "dest" / fs::path(g).replace_extension(".mp3"))) << g;
    }
    for (size_t k = 0; k < 3; ++k)
        for (const auto& [source, times] : Count({second[k]}, "Removed")) {
            const std::map<std::string, int> own = Count({first[k]}, "Success");
            EXPECT_TRUE(own.count((dir / "lib" / source).string()))
                << "shard " << k + 1 << " removed " << source << ", which it did not make";
        }
    for (const std::string& r : rel) {
        if (gone.count(r)) continue;
        EXPECT_TRUE(fs::exists(dir / "dest" / fs::path(r).replace_extension(".mp3"))) << r;
    }
    EXPECT_TRUE(Count(second, "Success").empty());
}

TEST(CliMirror, PreviewSaysWhatASyncWouldDoAndDoesNothing) {
    TempDir dir;
    WriteText(dir / "s.ini", "[Option]\n");
    PutWav(dir / "lib/a.wav", 440);
    PutWav(dir / "lib/b.wav", 550);
    const ProgramResult r = RunProgram(CliPath(), MirrorArgs(dir.path(), {"--dry-run"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out).at(0), "2 to convert, 0 to copy, 0 to move, 0 to remove, 0 unchanged");
    EXPECT_FALSE(fs::exists(dir / "dest"));

    const ProgramResult listed = RunProgram(CliPath(), {"mirror", "--list-profiles"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.out.find("Car stereo\tCBR 192 kbit/s"), std::string::npos) << listed.out;

    const ProgramResult unknown =
        RunProgram(CliPath(), {"mirror", "--profile", "Toaster", (dir / "lib").string(),
                               (dir / "dest").string()});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("no profile named \"Toaster\""), std::string::npos);
}

// A job array's index picks the shard; without a count where the array gives none, the run is
// refused before anything is written.
TEST(CliMirror, ShardFromTheJobArraysEnvironment) {
    TempDir dir;
    WriteText(dir / "s.ini", "[Option]\n");
    for (int i = 0; i < 6; ++i)
        PutWav(dir / "lib" / ("t" + std::to_string(i) + ".wav"), 300 + 40 * i);
    struct Case {
        const char* variable;
        const char* value;
        const char* shard;
        const char* record; // expected record file; null: refused
    } cases[] = {
        {"PARALLEL_SEQ", "2", "auto/3", ".tessaline-mirror.2-of-3.db"},
        {"JOB_COMPLETION_INDEX", "0", "auto/2", ".tessaline-mirror.1-of-2.db"},
        {"PARALLEL_SEQ", "2", "auto", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value + " " + c.shard);
        ::setenv(c.variable, c.value, 1);
        const ProgramResult r =
            RunProgram(CliPath(), MirrorArgs(dir.path(), {"--shard", c.shard, "--dry-run"}));
        const ProgramResult run =
            RunProgram(CliPath(), MirrorArgs(dir.path(), {"--shard", c.shard}));
        ::unsetenv(c.variable);
        if (c.record) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(fs::exists(dir / "dest" / c.record));
        } else {
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_NE(r.err.find("auto/N"), std::string::npos) << r.err;
        }
    }
}
