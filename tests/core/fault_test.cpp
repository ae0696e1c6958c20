// What the machine can do to a conversion or to the settings file: a full disk, an input that
// shrinks while it is read, folders the user may not write to, and Cancel at any moment. Each
// ends with its message and without a half-written file or a damaged old one.
#include "core/Errors.h"
#include "core/encode/Mp3Encoder.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "support/ChildProcess.h"
#include "support/Mp3Decode.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

std::string Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string s;
    for (const auto& n : names)
        s += (s.empty() ? "" : " ") + n;
    return s;
}

// The coder's message for one conversion, "converted" when it succeeded.
std::string Convert(const fs::path& in, const fs::path& out,
                    const std::function<void(TMp3Encoder&)>& setup = {}) {
    TMp3Encoder coder;
    coder.InputFiles() = {in.string()};
    coder.OutputFiles() = {out.string()};
    if (setup) setup(coder);
    try {
        coder.Encode();
        return "converted";
    } catch (const TslnError& e) {
        return e.what();
    }
}

// Fills the file system of `dir` until nothing more fits.
void FillDisk(const fs::path& dir) {
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// The folder and everything in it open to every user, so an unprivileged child can reach it.
void OpenToAll(const fs::path& dir) {
    fs::permissions(dir, fs::perms::all);
}

class Faults : public testing::Test {
protected:
    void SetUp() override {
        OpenToAll(dir.path());
        input = dir / "in.wav";
        WriteFile(input, CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 3)));
        fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::others_read);
    }
    TempDir dir;
    fs::path input;
};

TEST_F(Faults, FullDiskDuringEncodingKeepsTheOldTargetAndNoPartialFile) {
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    // 3 s at 128 kbit/s is about 48 KiB of MP3; the disk has room for a third of it.
    const ChildOutcome child = RunWithSmallDisk(disk, 20 * 1024, [&] {
        WriteText(disk / "out.mp3", "previous");
        const std::string message = Convert(input, disk / "out.mp3");
        return message + "\n" + Listing(disk) + "\n" + ReadText(disk / "out.mp3");
    });
    if (!child.ran) GTEST_SKIP() << child.text;
    ASSERT_FALSE(child.crashed) << child.text;
    // The fixed text first ("Write Error"), then the file and the system's reason.
    const std::string cause = ": " + (disk / "out.mp3").string() + ": No space left on device";
    EXPECT_TRUE(child.text == "Write Error" + cause + "\nout.mp3\nprevious" ||
                child.text == "Write error" + cause + "\nout.mp3\nprevious")
        << child.text;
}

TEST_F(Faults, FullDiskWhileSavingSettingsKeepsTheOldFile) {
    const fs::path disk = dir / "app";
    fs::create_directory(disk);
    const ChildOutcome child = RunWithSmallDisk(disk, 16 * 1024, [&] {
        const fs::path ini = disk / "tsln.ini";
        TOptionRecord old = LoadOptionsFrom(ini, disk.string());
        SaveOptionsTo(ini, old);
        const std::string before = ReadText(ini);
        FillDisk(disk);
        TOptionRecord changed = old;
        changed.CurrentBitrate = 320;
        changed.DefaultDirectory = std::string(3000, 'd');
        std::string message = "saved";
        try {
            SaveOptionsTo(ini, changed);
        } catch (const TslnError& e) {
            message = e.what();
        }
        return message + "\n" + Listing(disk) + "\n" +
               (ReadText(ini) == before ? "kept" : "changed");
    });
    if (!child.ran) GTEST_SKIP() << child.text;
    ASSERT_FALSE(child.crashed) << child.text;
    EXPECT_EQ(child.text, "Unable to write to " + (disk / "tsln.ini").string() +
                              ": No space left on device\nfiller tsln.ini\nkept");
}

TEST_F(Faults, InputThatShrinksWhileReadIsAReadError) {
    WriteText(dir / "out.mp3", "previous");
    int chunks = 0;
    const std::string message = Convert(input, dir / "out.mp3", [&](TMp3Encoder& coder) {
        coder.OnProgress = [&](TMp3Encoder&, uint16_t) {
            // Another program cuts the file short while it is being converted.
            if (++chunks == 2) fs::resize_file(input, 44 + 20000);
        };
    });
    EXPECT_EQ(message, "Read Error: " + input.string() + ": the file ended early");
    EXPECT_EQ(Listing(dir.path()), "in.wav out.mp3");
    EXPECT_EQ(ReadText(dir / "out.mp3"), "previous");
}

// As root, permissions stop nobody; these run as an unprivileged user.
TEST_F(Faults, ReadOnlyOutputFolderIsReportedByThePath) {
    const fs::path ro = dir / "ro";
    fs::create_directory(ro);
    WriteText(ro / "out.mp3", "previous");
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
    const ChildOutcome child = RunUnprivileged([&] { return Convert(input, ro / "out.mp3"); });
    if (!child.ran) GTEST_SKIP() << child.text;
    ASSERT_FALSE(child.crashed) << child.text;
    EXPECT_EQ(child.text,
              "Cannot create file " + (ro / "out.mp3").string() + ": Permission denied");
    EXPECT_EQ(Listing(ro), "out.mp3");
    EXPECT_EQ(ReadText(ro / "out.mp3"), "previous");
}

TEST_F(Faults, ReadOnlySettingsFolderIsReportedAndTheFileKept) {
    const fs::path app = dir / "app";
    fs::create_directory(app);
    const fs::path ini = app / "tsln.ini";
    WriteText(ini, "[Option]\nCurentBitrate=192\n");
    fs::permissions(app, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    const ChildOutcome child = RunUnprivileged([&]() -> std::string {
        TOptionRecord o = LoadOptionsFrom(ini, app.string());
        if (o.CurrentBitrate != 192) return "not read";
        o.CurrentBitrate = 320;
        try {
            SaveOptionsTo(ini, o);
            return "saved";
        } catch (const TslnError& e) {
            return e.what();
        }
    });
    if (!child.ran) GTEST_SKIP() << child.text;
    ASSERT_FALSE(child.crashed) << child.text;
    EXPECT_EQ(child.text, "Unable to write to " + ini.string() + ": Permission denied");
    EXPECT_EQ(ReadText(ini), "[Option]\nCurentBitrate=192\n");
    EXPECT_EQ(Listing(app), "tsln.ini");
}

TEST_F(Faults, ASettingsFileThatCannotBeReadIsNotReplaced) {
    const fs::path ini = dir / "tsln.ini";
    const std::string settings = "[Option]\nCurentBitrate=192\nMode=MONO\n";
    WriteText(ini, settings);
    fs::permissions(ini, fs::perms::owner_write); // the owner may write but not read it
    const ChildOutcome child = RunUnprivileged([&]() -> std::string {
        try {
            IniFile(ini).WriteBool("WINDOW", "flat", true);
            return "written";
        } catch (const TslnError& e) {
            return e.what();
        }
    });
    if (!child.ran) GTEST_SKIP() << child.text;
    ASSERT_FALSE(child.crashed) << child.text;
    EXPECT_EQ(child.text, "Unable to write to " + ini.string() + ": Permission denied");
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadText(ini), settings);
}

// Cancel in a run of three files, at each moment of the second: the first stays converted, the
// second keeps its old target, the third is never started, and no temporary file is left.
struct CancelPoint {
    const char* name;
    // Cancel at this progress event of the second file; 0: when it begins; -1: at the event that
    // reports 100 (after the last chunk, before the flush).
    int progressCalls;
    bool atEndOfFirst = false;
};

class CancelAt : public testing::TestWithParam<CancelPoint> {};

TEST_P(CancelAt, LeavesNothingBehind) {
    TempDir dir;
    const auto tone = CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 1));
    std::vector<std::string> in, out;
    for (const char* name : {"a", "b", "c"}) {
        WriteFile(dir / (std::string(name) + ".wav"), tone);
        in.push_back((dir / (std::string(name) + ".wav")).string());
        out.push_back((dir / (std::string(name) + ".mp3")).string());
    }
    WriteText(out[1], "previous");
    TMp3Encoder coder;
    coder.InputFiles() = in;
    coder.OutputFiles() = out;
    const CancelPoint& at = GetParam();
    int file = -1, calls = 0, chunksOfSecond = 0;
    coder.OnBeginFile = [&](TMp3Encoder& c, uint16_t num, const std::string&) {
        file = num;
        if (num == 1 && at.progressCalls == 0 && !at.atEndOfFirst) c.Cancel();
    };
    coder.OnEndFile = [&](TMp3Encoder& c, uint16_t num, const std::string&) {
        if (num == 0 && at.atEndOfFirst) c.Cancel();
    };
    coder.OnProgress = [&](TMp3Encoder& c, uint16_t percent) {
        if (file != 1) return;
        ++chunksOfSecond;
        if (++calls == at.progressCalls || (at.progressCalls < 0 && percent == 100)) c.Cancel();
    };
    coder.Encode();
    EXPECT_EQ(Listing(dir.path()), "a.mp3 a.wav b.mp3 b.wav c.wav");
    EXPECT_EQ(ReadText(out[1]), "previous");
    EXPECT_TRUE(DecodeMp3(out[0]).ok);
    // A cancel before or at the first chunk stops after that chunk.
    if (at.progressCalls == 0 || at.progressCalls == 1) {
        EXPECT_EQ(chunksOfSecond, 1);
    } else if (at.progressCalls == 10) {
        EXPECT_EQ(chunksOfSecond, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, CancelAt,
                         testing::Values(CancelPoint{"AtEndOfThePreviousFile", 0, true},
                                         CancelPoint{"WhenTheFileBegins", 0},
                                         CancelPoint{"AfterTheFirstChunk", 1},
                                         CancelPoint{"MidFile", 10},
                                         CancelPoint{"AfterTheLastChunk", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
