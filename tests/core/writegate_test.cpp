// The write gate over every kind of thing that can stand where a file is to be written, and the
// run's rules: a target in the folder the user chose, and none of the run's own files.
#include "core/io/AtomicFile.h"
#include "core/io/WriteGate.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

void MakeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

struct TargetCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make; // the target
    const char* refused;                               // the reason's start; nullptr: written
};

const TargetCase kTargets[] = {
    {"nothing there", [](const fs::path& d) { return d / "new.mp3"; }, nullptr},
    {"a regular file",
     [](const fs::path& d) {
         WriteText(d / "old.mp3", "previous");
         return d / "old.mp3";
     },
     nullptr},
    {"a folder",
     [](const fs::path& d) {
         fs::create_directory(d / "folder.mp3");
         return d / "folder.mp3";
     },
     "Is a directory"},
    {"a named pipe",
     [](const fs::path& d) {
         ::mkfifo((d / "pipe.m3u8").c_str(), 0644);
         return d / "pipe.m3u8";
     },
     "not a regular file (a named pipe)"},
    {"a socket",
     [](const fs::path& d) {
         MakeSocket(d / "s");
         return d / "s";
     },
     "not a regular file (a socket)"},
    // Refused before anything is made, so even root's run leaves the node alone.
    {"a character device", [](const fs::path&) { return fs::path("/dev/null"); },
     "not a regular file (a character device)"},
    {"a link to a regular file elsewhere",
     [](const fs::path& d) {
         fs::create_directory(d / "outside");
         WriteText(d / "outside" / "bashrc", "keep me");
         fs::create_symlink("outside/bashrc", d / "song.mp3");
         return d / "song.mp3";
     },
     nullptr},
    {"a dangling link",
     [](const fs::path& d) {
         fs::create_symlink("gone", d / "dangling.mp3");
         return d / "dangling.mp3";
     },
     nullptr},
    {"a link to a folder",
     [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_directory_symlink("sub", d / "dir.mp3");
         return d / "dir.mp3";
     },
     "Is a directory"},
    {"a link to a named pipe",
     [](const fs::path& d) {
         ::mkfifo((d / "pipe").c_str(), 0644);
         fs::create_symlink("pipe", d / "report.json");
         return d / "report.json";
     },
     "a symbolic link to a named pipe"},
    // /dev/stdout, whatever standard output is (a pipe, a terminal, a file).
    {"a link to a process's descriptor",
     [](const fs::path& d) {
         fs::create_symlink("/proc/self/fd/1", d / "stdout");
         return d / "stdout";
     },
     "a symbolic link to an open file of a process"},
    {"a descriptor by its folder", [](const fs::path&) { return fs::path("/dev/fd/1"); },
     "an open file of a process"},
};

TEST(WriteGate, EveryKindOfTargetIsWrittenOrRefusedWithItsReason) {
    for (const TargetCase& c : kTargets) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = c.make(dir.path());
        const std::string why = WhyNotWritable(target.string());
        TAtomicFile out(target.string());
        const int e = out.Create();
        if (c.refused) {
            EXPECT_EQ(why.rfind(c.refused, 0), 0u) << why;
            ASSERT_NE(e, 0);
            EXPECT_EQ(out.Why(e), why);
            EXPECT_FALSE(out.IsOpen());
            continue;
        }
        EXPECT_EQ(why, "");
        ASSERT_EQ(e, 0) << out.Why(e);
        ASSERT_EQ(out.Write("new", 3), 0);
        ASSERT_EQ(out.Commit(), 0);
        // The new file stands in the target's place; a link there was replaced, not followed.
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(ReadText(target), "new");
        if (fs::exists(dir / "outside" / "bashrc")) {
            EXPECT_EQ(ReadText(dir / "outside" / "bashrc"), "keep me");
        }
    }
}

TEST(WriteGate, OutputsStayInTheChosenFolder) {
    TempDir dir;
    fs::create_directories(dir / "out" / "inner");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "away");
    fs::create_directory_symlink("inner", dir / "out" / "within");
    fs::create_directory_symlink(dir / "out", dir / "chosen-link");
    const std::string out = (dir / "out").string();
    const struct {
        std::string target, folder;
        const char* refused; // the reason's start; nullptr: fine
    } cases[] = {
        {out + "/a.mp3", out, nullptr},
        {out + "/new/deeper/a.mp3", out, nullptr},
        {out + "/within/a.mp3", out, nullptr},
        {(dir / "chosen-link" / "a.mp3").string(), (dir / "chosen-link").string(), nullptr},
        {out + "/../a.mp3", out, "it is outside the folder "},
        {(dir / "elsewhere" / "a.mp3").string(), out, "it is outside the folder "},
        {out + "/away/a.mp3", out, "the folder "},
        {out + "/away/new/a.mp3", out, "the folder "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string why = WhyOutsideFolder(c.target, c.folder);
        if (c.refused) {
            EXPECT_EQ(why.rfind(c.refused, 0), 0u) << why;
        } else {
            EXPECT_EQ(why, "");
        }
    }
}

TEST(WriteGate, RunFilesAreFoundByIdentityNameAndCase) {
    TempDir dir;
    WriteText(dir / "Song.flac", "x");
    fs::create_hard_link(dir / "Song.flac", dir / "other-name");
    fs::create_directory(dir / "sub");
    TRunFiles blind(true), exact(false);
    for (TRunFiles* files : {&blind, &exact}) {
        files->AddInput((dir / "Song.flac").string());
        files->AddOutput((dir / "sub" / "Ä.mp3").string()); // not written yet
    }
    // The same file under another name, and the same entry reached through "..".
    EXPECT_TRUE(exact.Find((dir / "other-name").string()).Input);
    EXPECT_FALSE(exact.Find((dir / "sub" / ".." / "sub" / "Ä.mp3").string()).Input);
    EXPECT_TRUE(bool(exact.Find((dir / "sub" / ".." / "sub" / "Ä.mp3").string())));
    // Letter case, ASCII and beyond, only with case-blind names.
    EXPECT_FALSE(exact.Find((dir / "song.flac").string()));
    EXPECT_TRUE(blind.Find((dir / "song.flac").string()).ByCaseOnly);
    EXPECT_FALSE(exact.Find((dir / "SUB" / "ä.mp3").string()));
    EXPECT_TRUE(bool(blind.Find((dir / "SUB" / "ä.mp3").string())));
    EXPECT_FALSE(blind.Find((dir / "sub" / "a.mp3").string()));
    EXPECT_EQ(blind.WhyClashes((dir / "other-name").string()),
              "it is one of this run's inputs (" + (dir / "Song.flac").string() + ")");
    EXPECT_EQ(CaseFolded("ÀÉÎ ŁŽ ΣΩ ЖЁ Straße"), "àéî łž σω жё straße");
}

} // namespace

// Moving and removing a written file keep to the folder it was written to: through a link to a
// folder elsewhere neither acts, and the files there stay.
TEST(WriteGate, MovesAndRemovalsStayInTheFolder) {
    TempDir dir, elsewhere;
    // The Trash a removal uses is this test's own, not the user's.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    WriteText(elsewhere / "theirs.mp3", "keep");
    fs::create_directories(dir / "out");
    fs::create_directory_symlink(elsewhere.path(), dir / "out/link");
    WriteText(dir / "out/a.mp3", "ours");
    const std::string out = (dir / "out").string();

    EXPECT_NE(GatedRemove((dir / "out/link/theirs.mp3").string(), out), "");
    EXPECT_NE(GatedMove((dir / "out/link/theirs.mp3").string(), (dir / "out/b.mp3").string(), out),
              "");
    EXPECT_NE(GatedMove((dir / "out/a.mp3").string(), (dir / "out/link/a.mp3").string(), out), "");
    EXPECT_EQ(ReadText(elsewhere / "theirs.mp3"), "keep");
    EXPECT_FALSE(fs::exists(elsewhere / "a.mp3"));

    EXPECT_EQ(GatedMove((dir / "out/a.mp3").string(), (dir / "out/new/a.mp3").string(), out), "");
    EXPECT_EQ(ReadText(dir / "out/new/a.mp3"), "ours");
    EXPECT_EQ(GatedRemove((dir / "out/new/a.mp3").string(), out), "");
    EXPECT_FALSE(fs::exists(dir / "out/new/a.mp3"));
}
