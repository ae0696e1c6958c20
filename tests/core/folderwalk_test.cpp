/*
 * Checks the walk that gathers convertible audio files below a starting folder, and the name order
 * it lists them in. Each walk test builds a folder tree on disk, runs WalkFolder over it and
 * compares the returned lists: files found, files skipped, folders that could not be read and
 * links leading out of the tree. A control argument carries a cancel flag, a progress callback and
 * the choice whether cue sheets count. The case that needs a folder closed to its reader runs in
 * an unprivileged child and hands its result back as text.
 */
#include "core/identify/FolderWalk.h"
#include "support/ChildProcess.h"
#include "support/FolderTree.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

// Works on the path text alone and resolves no links, so a file reached through a link keeps the
// link's name, as in "aa/h.wav". The walk's order is kept, which lets callers check order and
// content in one comparison.
std::vector<std::string> Relative(const TFolderWalk& walk, const fs::path& root) {
    std::vector<std::string> names;
    for (const TFoundFile& f : walk.Files)
        names.push_back(fs::path(f.Path).lexically_relative(root).string());
    return names;
}

// The sign is the one expected for a against b; the test also swaps the two and expects the
// opposite sign.
struct NaturalCase {
    const char* a;
    const char* b;
    int sign;
};

TEST(NaturalCompare, OrdersNumbersByValueAndLettersWithoutCase) {
    // Plain byte order would get several of these wrong: '1' sorts before '9', which puts x10
    // ahead of x9, and 'T' sorts before 't', which puts "Track 10" ahead of "track 2".
    const NaturalCase cases[] = {
        {"Track 2", "Track 10", -1},
        {"track 2", "Track 10", -1},
        {"x9.wav", "x10.wav", -1},
        {"1.9.wav", "1.10.wav", -1},
        {"Track 2a", "Track 2b", -1},
        {"a", "ab", -1},
        {"", "a", -1},
        {"99999999999999999999999", "100000000000000000000000", -1}, // beyond 64 bits
        {"take 7", "take 007", -1}, // same value: fewer leading zeros first
        {"Take", "take", -1},       // same letters: byte order, never "equal"
        {"Track 2.wav", "Track 2.wav", 0},
    };
    for (const NaturalCase& c : cases) {
        // Reduces a result to -1, 0 or 1, so the comparison may return a number of any size: 7
        // gives 1 - 0 = 1.
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(NaturalCompare(c.a, c.b)), c.sign) << c.a << " | " << c.b;
        // Sorting needs a consistent order, so swapping the names must flip the sign; equal names
        // stay at 0.
        EXPECT_EQ(sign(NaturalCompare(c.b, c.a)), -c.sign) << c.b << " | " << c.a;
    }
}

class FolderWalkTest : public testing::Test {
protected:
    TempDir dir;
};

TEST_F(FolderWalkTest, TakesExactlyTheAudioFilesInNaturalOrder) {
    const FolderTree tree = MakeFolderTree(dir / "Archive");
    size_t lastSeen = 0;
    const TFolderWalk walk =
        WalkFolder(tree.root.string(), {nullptr, [&](const auto& p) {
                                            // The count must rise by exactly one per call,
                                            // starting at 1, so no file is reported twice or left
                                            // out.
                                            EXPECT_EQ(p.FilesSeen, lastSeen + 1);
                                            lastSeen = p.FilesSeen;
                                        }});
    EXPECT_EQ(Relative(walk, tree.root), tree.accepted);
    EXPECT_EQ(walk.Skipped, tree.refused);
    // Refused files count as seen too, so the last count is the sum of both kinds.
    EXPECT_EQ(lastSeen, tree.accepted.size() + tree.refused);
    EXPECT_TRUE(walk.Unreadable.empty());
    EXPECT_FALSE(walk.Cancelled);
    // Stops the test here when nothing was found, before the list is indexed.
    ASSERT_FALSE(walk.Files.empty());
    EXPECT_EQ(walk.Files[0].Type, TFileType::MP3);
    EXPECT_EQ(walk.Files[1].Type, TFileType::WAV);
    EXPECT_EQ(walk.Files[1].Size, fs::file_size(tree.root / "track 1.wav"));
    for (const TFoundFile& f : walk.Files)
        EXPECT_EQ(f.AddedFrom, tree.root.string()) << f.Path;
}

// Of the files an album folder holds beside its tracks, only those that look like audio are worth
// a word when they cannot be converted; covers, playlists, logs, checksums, information files and
// a sheet whose image is there are companions (the command line's --no-cue passes sheets over).
TEST_F(FolderWalkTest, SkippedFilesThatLookLikeAudioAreToldFromCompanions) {
    const fs::path album = dir / "Album";
    fs::create_directories(album);
    const auto wav = CanonicalWav(2, 44100, 16, std::vector<uint8_t>(400));
    WriteFile(album / "image.wav", wav);
    WriteText(album / "image.cue",
              "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    // This sheet names an image that is not in the folder, unlike image.cue above.
    WriteText(album / "orphan.cue",
              "FILE \"gone.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    // Either the name or the content can mark a file as audio: track.ape holds a single 'a', so
    // only its name tells, while mystery.bin has a neutral name but starts with OggS.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool audio; // named when it cannot be converted
    } files[] = {
        {"cover.JPG", {0xFF, 0xD8, 0xFF, 0xE0}, false},
        {"album.m3u8", {'#', 'E', 'X', 'T', 'M', '3', 'U'}, false},
        {"album.m3u", {'a'}, false},
        {"album.pls", {'a'}, false},
        {"rip.log", {'a'}, false},
        {"album.md5", {'a'}, false},
        {"album.sha1", {'a'}, false},
        {"album.sfv", {'a'}, false},
        {"album.ffp", {'a'}, false},
        {"info.nfo", {'a'}, false},
        {"notes.txt", {'I', 'D', '3', ' '}, false}, // a companion whatever it starts with
        {"album.accurip", {'a'}, false},
        {"manual.pdf", {'%', 'P', 'D', 'F'}, false}, // no audio, no companion: still no word
        {"broken.flac", {'f', 'L', 'a', 'C'}, true},
        {"track.ape", {'a'}, true},
        {"mystery.bin", {'O', 'g', 'g', 'S', 0, 0, 0, 0}, true},
        {"six.wav", CanonicalWav(6, 44100, 16, std::vector<uint8_t>(1200)), true},
    };
    for (const auto& f : files)
        WriteFile(album / f.name, f.bytes);
    for (const bool sheets : {true, false}) {
        SCOPED_TRACE(sheets ? "sheets" : "no sheets");
        TFolderWalkControl control;
        control.CueSheets = sheets;
        const TFolderWalk walk = WalkFolder(album.string(), control);
        std::map<std::string, bool> told;
        // The bare file name is enough as a key because the files all lie in one folder.
        for (const TSkippedFile& s : walk.SkippedFiles)
            told[fs::path(s.Path).filename().string()] = s.Audio;
        for (const auto& f : files) {
            // Must come before the lookup below: indexing the map with a missing name would add it
            // as false, and a file that was never listed would pass as a companion.
            ASSERT_TRUE(told.count(f.name)) << f.name;
            EXPECT_EQ(told[f.name], f.audio) << f.name;
        }
        // With sheets the sheet is listed for its image; without, the image is listed and the
        // sheet goes with it. A sheet whose image is missing is no companion, and no audio.
        EXPECT_EQ(told.count("image.cue"), sheets ? 0u : 1u);
        if (!sheets) {
            EXPECT_FALSE(told["image.cue"]);
        }
        EXPECT_TRUE(IsCompanionFile((album / "image.cue").string()));
        EXPECT_FALSE(IsCompanionFile((album / "orphan.cue").string()));
    }
}

TEST_F(FolderWalkTest, StartingFolderWithTrailingSlashGivesTheSamePaths) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 0);
    // The extra slashes must show up neither in the paths found nor in AddedFrom.
    const TFolderWalk walk = WalkFolder(tree.root.string() + "//");
    ASSERT_EQ(walk.Files.size(), tree.accepted.size());
    EXPECT_EQ(walk.Files[0].Path, (tree.root / "Song.mp3").string());
    EXPECT_EQ(walk.Files[0].AddedFrom, tree.root.string());
}

TEST_F(FolderWalkTest, CancelStopsTheWalkAtOnce) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 200);
    std::atomic<bool> cancel{false};
    size_t seen = 0;
    // The flag is passed by address, so the callback can set it while the walk is running.
    const TFolderWalk walk = WalkFolder(tree.root.string(), {&cancel, [&](const auto& p) {
                                                                 seen = p.FilesSeen;
                                                                 if (seen == 20) cancel = true;
                                                             }});
    EXPECT_TRUE(walk.Cancelled);
    // The callback sets the flag at the 20th file; a count still at 20 shows that no further file
    // was reported.
    EXPECT_EQ(seen, 20u);
    // An upper bound only, since refused files are counted as seen but do not enter the list.
    EXPECT_LE(walk.Files.size(), 20u);
}

TEST_F(FolderWalkTest, UnreadableFolderIsNotedAndTheWalkGoesOn) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 3);
    // Lets the unprivileged child get through the temporary folder to the tree.
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory(tree.root / "locked");
    WriteSmallWav(tree.root / "locked" / "inside.wav");
    // Locked only after inside.wav is written, as the folder takes no new files from an ordinary
    // user afterwards.
    fs::permissions(tree.root / "locked", fs::perms::none);
    const ChildOutcome child = RunUnprivileged([&] {
        const TFolderWalk walk = WalkFolder(tree.root.string());
        std::string text;
        for (const std::string& name : Relative(walk, tree.root))
            text += name + "\n";
        for (const std::string& why : walk.Unreadable)
            text += "unreadable " + why + "\n";
        return text;
    });
    if (!child.ran) GTEST_SKIP() << child.text;
    ASSERT_FALSE(child.crashed) << child.text;
    // The files in their usual order, then one line for the locked folder with the system's
    // reason; inside.wav must not appear.
    std::string expected;
    for (const std::string& name : tree.accepted)
        expected += name + "\n";
    expected += "unreadable " + (tree.root / "locked").string() + ": Permission denied\n";
    EXPECT_EQ(child.text, expected);
}

// One link beside tree/real/a.wav and tree/.hid/h.wav; "tree-b" and "outside" lie beside the
// tree. A target starting with "@" is that folder's absolute path.
struct LinkCase {
    // Path below the tree, which may lie in a subfolder.
    const char* link;
    // Stored in the link as written, so a relative target counts from the folder holding the link:
    // "real/up" to ".." is the tree itself, and "real/out" needs "../../outside" where "out" needs
    // "../outside".
    const char* target;
    // Expected paths relative to the tree, in the walk's order.
    std::vector<std::string> found;
    bool out; // reported as a link out of the tree, not followed
};

TEST_F(FolderWalkTest, LinksToFoldersAreFollowedOnlyInsideTheTreeAndEachFolderOnce) {
    const LinkCase cases[] = {
        // Walked under its own name, not the link's, even where the link comes first.
        {"aa", "real", {"real/a.wav"}, false},
        {"zz", "real", {"real/a.wav"}, false},
        {"real/again", ".", {"real/a.wav"}, false},
        {"real/up", "..", {"real/a.wav"}, false},
        {"chain", "zz", {"real/a.wav"}, false},
        // What only the link reaches comes after the rest.
        {"aa", ".hid", {"real/a.wav", "aa/h.wav"}, false},
        {"out", "../outside", {"real/a.wav"}, true},
        {"out", "@outside", {"real/a.wav"}, true},
        {"out", "real/../../outside", {"real/a.wav"}, true},
        {"real/out", "../../outside", {"real/a.wav"}, true},
        {"out", "../tree-b", {"real/a.wav"}, true}, // a name that starts like the tree's
        {"out", "/", {"real/a.wav"}, true},
        // Files are read wherever a link points.
        {"o.wav", "../outside/o.wav", {"o.wav", "real/a.wav"}, false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
        // A fresh folder for each case, so that links from earlier cases cannot add to the result.
        TempDir here;
        const fs::path tree = here / "tree";
        fs::create_directories(tree / "real");
        // The walk does not enter this folder by its own name: h.wav is expected only in the case
        // where the link aa leads to it.
        fs::create_directories(tree / ".hid");
        fs::create_directories(here / "outside");
        fs::create_directories(here / "tree-b");
        WriteSmallWav(tree / "real" / "a.wav");
        WriteSmallWav(tree / ".hid" / "h.wav");
        WriteSmallWav(here / "outside" / "o.wav");
        WriteSmallWav(here / "tree-b" / "b.wav");
        // The chain case needs a second link to pass through: chain leads to zz, and zz to real.
        if (std::string(c.link) == "chain") fs::create_directory_symlink("real", tree / "zz");
        const std::string target = c.target;
        const fs::path to = target[0] == '@' ? here / target.substr(1) : fs::path(target);
        fs::create_symlink(to, tree / c.link);
        const TFolderWalk walk = WalkFolder(tree.string());
        EXPECT_EQ(Relative(walk, tree), c.found);
        ASSERT_EQ(walk.LinksOut.size(), c.out ? 1u : 0u);
        if (c.out) {
            // Tests for a prefix: the report starts with the link's own path and an arrow, and
            // what follows the arrow is left open.
            EXPECT_EQ(walk.LinksOut[0].rfind((tree / c.link).string() + " -> ", 0), 0u);
        }
        EXPECT_TRUE(walk.Unreachable.empty());
    }
}

TEST_F(FolderWalkTest, AStartingFolderGivenThroughALinkIsTheTree) {
    fs::create_directories(dir / "music" / "album");
    WriteSmallWav(dir / "music" / "album" / "a.wav");
    // This link stays inside the tree only if the starting link is resolved first: its target lies
    // under music, not under the name shortcut. Album is still listed once, and the paths keep the
    // starting name the caller gave.
    fs::create_directory_symlink("album", dir / "music" / "again");
    fs::create_directory_symlink("music", dir / "shortcut");
    const TFolderWalk walk = WalkFolder((dir / "shortcut").string());
    EXPECT_EQ(Relative(walk, dir / "shortcut"), std::vector<std::string>{"album/a.wav"});
    EXPECT_TRUE(walk.LinksOut.empty());
}

TEST_F(FolderWalkTest, StartingPointThatIsNoFolderIsReported) {
    WriteSmallWav(dir / "single.wav");
    // Neither a missing path nor an audio file serves as a starting folder; each gives an empty
    // list and one entry made of the path, a colon and a reason.
    for (const fs::path& p : {dir / "missing", dir / "single.wav"}) {
        const TFolderWalk walk = WalkFolder(p.string());
        EXPECT_TRUE(walk.Files.empty());
        ASSERT_EQ(walk.Unreadable.size(), 1u) << p;
        EXPECT_EQ(walk.Unreadable[0].rfind(p.string() + ": ", 0), 0u) << walk.Unreadable[0];
    }
}

} // namespace
