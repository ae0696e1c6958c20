// Shards of one folder: N runs of tessaline-cli, one per shard, convert every file exactly once
// between them, and a shard that is not K/N is a usage error.
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

TEST(CliShard, ShardsTogetherConvertEveryFileOnce) {
    TempDir dir;
    WriteText(dir / "s.ini", "[Option]\n");
    const fs::path music = dir / "music";
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
        // Tracks 0, 3 and 6 lie at the top and the others in disc1 and disc2, so the split covers
        // subfolders too.
        const std::string name =
            (i % 3 ? "disc" + std::to_string(i % 3) + "/" : "") + "t" + std::to_string(i) + ".wav";
        fs::create_directories((music / name).parent_path());
        WriteFile(music / name, CanonicalWav(1, 8000, 16, ToneS16(440, 8000, 1, 0.1)));
        names.push_back((music / name).string());
    }
    for (const unsigned n : {1u, 2u, 4u}) {
        SCOPED_TRACE(n);
        // One map for all the shards of this n, so a file converted by two of them counts 2.
        std::map<std::string, int> converted;
        for (unsigned k = 1; k <= n; ++k) {
            const ProgramResult r = RunProgram(
                CliPath(), {"convert", "--settings", (dir / "s.ini").string(), "--out-dir",
                            (dir / "out").string(), "--keep-structure", "-r", "--shard",
                            std::to_string(k) + "/" + std::to_string(n), music.string()});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            for (const std::string& line : Lines(r.out)) {
                EXPECT_EQ(line.rfind("Success\t", 0), 0u) << line;
                // 8 is the length of "Success\t"; the source's path runs from there to the next
                // tab.
                ++converted[line.substr(8, line.find('\t', 8) - 8)];
            }
        }
        // Must come before the loop below, because converted[name] adds a zero entry for a missing
        // name and would change the size.
        EXPECT_EQ(converted.size(), names.size());
        for (const std::string& name : names)
            EXPECT_EQ(converted[name], 1) << name;
        // Each n starts without the outputs of the one before.
        fs::remove_all(dir / "out");
    }
    // The same folder mounted elsewhere splits the same way: the hash takes the path below it.
    fs::rename(music, dir / "elsewhere");
    const ProgramResult moved = RunProgram(
        CliPath(), {"convert", "--settings", (dir / "s.ini").string(), "--out-dir",
                    (dir / "out").string(), "-r", "--shard", "1/2", (dir / "elsewhere").string()});
    // Puts the folder back under its first name, so both runs see the same files and only the path
    // above them differs.
    fs::rename(dir / "elsewhere", music);
    const ProgramResult here =
        RunProgram(CliPath(), {"convert", "--settings", (dir / "s.ini").string(), "--out-dir",
                               (dir / "out").string(), "-r", "--shard", "1/2", music.string()});
    // Cuts the status and the folder from each line: "Success\t/m/t0.wav\t..." with folder "/m"
    // leaves "/t0.wav". Both lists keep the output's order, so the comparison below covers that as
    // well.
    auto tails = [](const std::string& out, const std::string& folder) {
        std::vector<std::string> rel;
        for (const std::string& line : Lines(out))
            rel.push_back(line.substr(8 + folder.size(), line.find('\t', 8) - 8 - folder.size()));
        return rel;
    };
    EXPECT_EQ(tails(moved.out, (dir / "elsewhere").string()), tails(here.out, music.string()));
}

TEST(CliShard, MalformedShardsAreUsageErrors) {
    TempDir dir;
    WriteFile(dir / "a.wav", CanonicalWav(1, 8000, 16, ToneS16(440, 8000, 1, 0.1)));
    // In turn: below 1, above the count, a count of zero, no count, not numbers, trailing text,
    // and a sign.
    for (const char* shard : {"0/2", "3/2", "1/0", "2", "a/b", "1/2x", "-1/2"}) {
        SCOPED_TRACE(shard);
        const ProgramResult r =
            RunProgram(CliPath(), {"convert", "--shard", shard, (dir / "a.wav").string()});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("--shard takes K/N"), std::string::npos) << r.err;
        // Without --out-dir the MP3 would be written beside its source, so this is where a
        // conversion would show.
        EXPECT_FALSE(fs::exists(dir / "a.mp3"));
    }
    // Moving the source to the trash depends on the verify step, so the two flags together are
    // refused and the source must still be there.
    const ProgramResult r = RunProgram(
        CliPath(), {"convert", "--trash-source", "--no-verify", (dir / "a.wav").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--trash-source needs the verify step"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "a.wav"));
}

} // namespace
