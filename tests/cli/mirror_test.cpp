// tessaline-cli mirror: shards on several processes at once mirror a library exactly once and
// each removes only its own orphans; the preview; the shard from a job array's environment.
#include "support/RunProgram.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <map>
#include <set>
#include <thread>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// Writes a short mono 16-bit tone, making the parent folders first, so a caller can name a file in
// an album folder that does not exist yet.
void PutWav(const fs::path& p, double freq) {
    fs::create_directories(p.parent_path());
    WriteFile(p, CanonicalWav(1, 8000, 16, ToneS16(freq, 8000, 1, 0.1)));
}

// Extra arguments go after the two folders, so the fixed ones keep their places: index 4 is the
// profile's name, which the car stereo test overwrites by that index.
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
                // The key is the field between the first and second tab: for
                // "Success\t/lib/a.wav\t/dest/a.mp3" `from` is 8 and the key is "/lib/a.wav". With
                // no second tab the length is huge and substr stops at the line's end.
                ++seen[line.substr(from, line.find('\t', from) - from)];
            }
    return seen;
}

std::vector<ProgramResult> RunShards(const fs::path& dir, unsigned n) {
    // Sized before any thread starts: each thread assigns only its own element and the vector
    // never grows, so no lock is needed.
    std::vector<ProgramResult> results(n);
    std::vector<std::thread> hosts;
    for (unsigned k = 1; k <= n; ++k)
        hosts.emplace_back([&, k] {
            // k is captured by value because the loop changes it while the threads run; the rest
            // is captured by reference. Shards count from 1, the results from 0.
            results[k - 1] = RunProgram(
                CliPath(), MirrorArgs(dir, {"--shard", std::to_string(k) + "/" + std::to_string(n),
                                            "--jobs", "1"}));
        });
    // The threads hold references to `results`, `dir` and `n`, so all must end before the function
    // returns.
    for (std::thread& h : hosts)
        h.join();
    return results;
}

} // namespace

// Two syncs of one library by the same three shards: the first makes everything, then four sources
// are deleted and the second may only remove their outputs. The results of both are kept by shard,
// so that each removal can be traced to the shard that made the file.
TEST(CliMirror, ShardsMirrorOnceAndRemoveOnlyTheirOwn) {
    TempDir dir;
    // Track gain only: with album gain, an album that lost a track is made again as a whole.
    WriteText(dir / "s.ini", "[Option]\nReplayGain=1\n");
    std::vector<std::string> rel;
    for (int i = 0; i < 12; ++i) {
        // Twelve tracks over four albums, three in each: tracks 0, 4 and 8 are in album0.
        rel.push_back("album" + std::to_string(i % 4) + "/t" + std::to_string(i) + ".wav");
        PutWav(dir / "lib" / rel.back(), 300 + 20 * i);
    }
    const std::vector<ProgramResult> first = RunShards(dir.path(), 3);
    for (const ProgramResult& r : first)
        EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::map<std::string, int> made = Count(first, "Success");
    // The size check rules out a source that is not in `rel`; the loop below rules out one that is
    // missing or made twice.
    EXPECT_EQ(made.size(), rel.size());
    for (const std::string& r : rel) {
        // "Success" lines carry the source's full path. at() throws for a source no shard
        // reported, which also fails the test.
        EXPECT_EQ(made.at((dir / "lib" / r).string()), 1) << r;
        EXPECT_TRUE(fs::exists(dir / "dest" / fs::path(r).replace_extension(".mp3"))) << r;
    }
    // Each shard keeps a record file of its own, named by its number and the count, so shards
    // running at once do not share one.
    for (unsigned k = 1; k <= 3; ++k)
        EXPECT_TRUE(
            fs::exists(dir / "dest" / (".tessaline-mirror." + std::to_string(k) + "-of-3.db")));

    // Four sources go; each is removed once, by the shard that made it.
    std::set<std::string> gone;
    // One track from each album (0, 5, 6 and 11 modulo 4 are 0, 1, 2 and 3), so every album loses
    // a track and keeps two.
    for (int i : {0, 5, 6, 11}) {
        fs::remove(dir / "lib" / rel[size_t(i)]);
        gone.insert(rel[size_t(i)]);
    }
    // The count must be 3 again: the record files are named by it, and the shards have to find
    // what they made in the first run.
    const std::vector<ProgramResult> second = RunShards(dir.path(), 3);
    const std::map<std::string, int> removed = Count(second, "Removed");
    EXPECT_EQ(removed.size(), gone.size());
    for (const std::string& g : gone) {
        // "Removed" lines carry the path below the library, unlike "Success" lines, so the keys
        // are compared with `rel`'s entries as they are. The count() guard turns a missing entry
        // into 0 instead of an exception.
        EXPECT_EQ(removed.count(g) ? removed.at(g) : 0, 1) << g;
        EXPECT_FALSE(fs::exists(dir / "dest" / fs::path(g).replace_extension(".mp3"))) << g;
    }
    for (size_t k = 0; k < 3; ++k)
        for (const auto& [source, times] : Count({second[k]}, "Removed")) {
            // Index k is the same shard in both runs. The removed path is relative, so the library
            // folder is put before it to match the first run's full paths.
            const std::map<std::string, int> own = Count({first[k]}, "Success");
            EXPECT_TRUE(own.count((dir / "lib" / source).string()))
                << "shard " << k + 1 << " removed " << source << ", which it did not make";
        }
    for (const std::string& r : rel) {
        if (gone.count(r)) continue;
        EXPECT_TRUE(fs::exists(dir / "dest" / fs::path(r).replace_extension(".mp3"))) << r;
    }
    // The eight sources that stayed are unchanged, so the second sync must not convert any of them
    // again.
    EXPECT_TRUE(Count(second, "Success").empty());
}

TEST(CliMirror, PreviewSaysWhatASyncWouldDoAndDoesNothing) {
    TempDir dir;
    WriteText(dir / "s.ini", "[Option]\n");
    PutWav(dir / "lib/a.wav", 440);
    PutWav(dir / "lib/b.wav", 550);
    const ProgramResult r = RunProgram(CliPath(), MirrorArgs(dir.path(), {"--dry-run"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The summary is the first line of the output; at(0) throws, and so fails the test, if nothing
    // was printed.
    EXPECT_EQ(Lines(r.out).at(0), "2 to convert, 0 to copy, 0 to move, 0 to remove, 0 unchanged");
    // Not even the destination folder may appear, which also rules out a record file in it.
    EXPECT_FALSE(fs::exists(dir / "dest"));

    const ProgramResult listed = RunProgram(CliPath(), {"mirror", "--list-profiles"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.out.find("Car stereo\tCBR 192 kbit/s"), std::string::npos) << listed.out;

    // Exit code 2 is the one these tests expect for a usage error; a run in which a file failed
    // gives 1.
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
        // PARALLEL_SEQ counts from 1, so 2 with "auto/3" is shard 2 of 3. JOB_COMPLETION_INDEX
        // counts from 0, so 0 with "auto/2" is shard 1 of 2.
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
        // The variable is set in the test's own process for the program to inherit, so both runs
        // must come before unsetenv. Unsetting it keeps one case's index from reaching the next.
        const ProgramResult r =
            RunProgram(CliPath(), MirrorArgs(dir.path(), {"--shard", c.shard, "--dry-run"}));
        const ProgramResult run =
            RunProgram(CliPath(), MirrorArgs(dir.path(), {"--shard", c.shard}));
        ::unsetenv(c.variable);
        if (c.record) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            // The cases share one destination, but each expected record name has its own number
            // and count, so a file left by an earlier case cannot satisfy a later one.
            EXPECT_TRUE(fs::exists(dir / "dest" / c.record));
        } else {
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_NE(r.err.find("auto/N"), std::string::npos) << r.err;
        }
    }
}

namespace {

// A 3000 x 2000 PNG, as a scanned album cover can be.
void PutLargePng(const fs::path& path) {
    fs::create_directories(path.parent_path());
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3000, 2000);
    // The colour is given as RGBA; the image has no alpha channel, so the last byte has no effect.
    gdk_pixbuf_fill(p, 0x3366ccff);
    GError* error = nullptr;
    ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), "png", &error, nullptr));
    g_object_unref(p);
}

// Frame sizes in ID3v2.3 use all eight bits of each byte, unlike the size in the tag's header:
// bytes 0, 0, 1, 2 give 258. Four bytes must be readable at p.
uint32_t BigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The picture of the first APIC frame of an ID3v2.3 tag at the file's start (no unsynchronisation),
// read here by hand so that the tag is checked by something other than the program's own reader.
std::vector<uint8_t> Id3v23Picture(const std::vector<uint8_t>& mp3) {
    // Only major version 3 is taken, since version 2.4 writes its frame sizes with seven bits a
    // byte and would be misread below.
    if (mp3.size() < 10 || mp3[0] != 'I' || mp3[1] != 'D' || mp3[2] != '3' || mp3[3] != 3)
        return {};
    // The header's size has seven bits a byte and leaves out the header's own 10 bytes: 0, 0, 2, 1
    // is 2 * 128 + 1 = 257, so the tag ends at 267.
    const size_t end =
        10 + (size_t(mp3[6]) << 21 | size_t(mp3[7]) << 14 | size_t(mp3[8]) << 7 | size_t(mp3[9]));
    // A frame's name cannot start with a zero byte, so a zero here is the padding after the last
    // frame.
    for (size_t at = 10; at + 10 <= end && mp3[at] != 0;) {
        const size_t size = BigEndian(&mp3[at + 4]);
        if (at + 10 + size > end) return {};
        if (std::string(mp3.begin() + long(at), mp3.begin() + long(at) + 4) == "APIC") {
            // From here `end` is the end of this frame, not of the tag.
            const size_t end = at + 10 + size;
            const bool wide = mp3[at + 10] == 1 || mp3[at + 10] == 2; // UTF-16 description
            // Skips the frame's 10-byte header and the byte that gives the description's encoding.
            size_t p = at + 11;
            while (p < end && mp3[p])
                ++p; // MIME type, always Latin-1
            p += 2;  // its NUL, the picture type
            if (wide) {
                // UTF-16 text ends with a pair of zero bytes and is walked in pairs, because a
                // single zero is half of an ordinary character: "A" is 41 00 in little-endian
                // order.
                while (p + 1 < end && (mp3[p] || mp3[p + 1]))
                    p += 2;
                p += 2;
            } else {
                while (p < end && mp3[p])
                    ++p;
                ++p;
            }
            return {mp3.begin() + long(p), mp3.begin() + long(end)};
        }
        at += 10 + size;
    }
    return {};
}

// What file(1) says of a file.
std::string FileSays(const fs::path& path) {
    // With -b the file's own name is left out of the answer, so a search for a type cannot match
    // the path by accident.
    return RunProgram("/usr/bin/file", {"-b", path.string()}).out;
}

} // namespace

// The car stereo's MP3s, read back by another program: ID3v2.3 with an ID3v1 tag at the end, a
// baseline JPEG of at most 500 px inside and beside them, names a FAT stick takes, no case twins.
TEST(CliMirror, CarStereoOutputIsWhatOldDevicesRead) {
    TempDir dir;
    WriteText(dir / "s.ini", "[Option]\n");
    Id3Fixture tags;
    tags.textFrames = {{"TIT2", "Back In Black"}, {"TPE1", "AC/DC"}};
    // The colon and question mark are legal in names here but not on FAT, so "AC:DC" has to come
    // out as "AC_DC" and "Back?" as "Back_".
    fs::create_directories(dir / "lib/AC:DC");
    WriteFile(dir / "lib/AC:DC/Back? In Black.wav", TaggedWav({{"id3 ", Id3v2Bytes(tags)}}, 1.0));
    // These two names differ only in case, which FAT cannot hold side by side, so one of them must
    // fail and the run ends with 1.
    PutWav(dir / "lib/AC:DC/Hells Bells.wav", 330);
    PutWav(dir / "lib/AC:DC/hells bells.wav", 550);
    PutLargePng(dir / "lib/AC:DC/cover.png");
    std::vector<std::string> args = MirrorArgs(dir.path(), {});
    args[4] = "Car stereo";
    const ProgramResult r = RunProgram(CliPath(), args);
    EXPECT_EQ(r.exitCode, 1) << "one of the twins cannot be written: " << r.out << r.err;

    const fs::path mp3 = dir / "dest/AC_DC/Back_ In Black.mp3";
    ASSERT_TRUE(fs::exists(mp3)) << r.out << r.err;
    EXPECT_NE(FileSays(mp3).find("ID3 version 2.3"), std::string::npos) << FileSays(mp3);
    const std::vector<uint8_t> bytes = ReadFile(mp3);
    // An ID3v1 tag is the last 128 bytes and starts with "TAG"; the size is asserted first so that
    // end() - 128 stays within the file.
    ASSERT_GT(bytes.size(), 128u);
    EXPECT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG") << "an ID3v1 tag";

    const std::vector<uint8_t> picture = Id3v23Picture(bytes);
    ASSERT_FALSE(picture.empty());
    WriteFile(dir / "embedded.jpg", picture);
    const std::string embedded = FileSays(dir / "embedded.jpg");
    EXPECT_NE(embedded.find("JPEG image data"), std::string::npos) << embedded;
    EXPECT_NE(embedded.find("baseline"), std::string::npos) << embedded;
    // The longer side goes from 3000 to 500, a sixth, and 2000 / 6 is 333 when rounded.
    EXPECT_NE(embedded.find("500x333"), std::string::npos) << embedded;
    const std::string beside = FileSays(dir / "dest/AC_DC/cover.jpg");
    EXPECT_NE(beside.find("baseline"), std::string::npos) << beside;
    EXPECT_NE(beside.find("500x333"), std::string::npos) << beside;

    std::set<std::string> folded;
    for (const auto& e : fs::recursive_directory_iterator(dir / "dest")) {
        const std::string name = e.path().filename().string();
        // Dot files such as the mirror's record are not for the player.
        if (name[0] == '.') continue;
        EXPECT_EQ(name.find_first_of("<>:\"\\|?*"), std::string::npos) << name;
        // The whole path is folded, not just the name, so equal names in different folders do not
        // count as twins, while folders that differ only in case do.
        std::string lower = e.path().string();
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(folded.insert(lower).second) << "a case twin: " << e.path();
    }
}
