// The ways a conversion could destroy a file that was there or report a damaged one as done, one
// case each: an output that is its own source (by name, through a link, as a hard link), a
// numbered name wanted by two writers at once, a program started with standard output closed, a
// writer killed before its file took its place, and a replaced file's owner and permissions.
#include "core/batch/BatchPlan.h"
#include "core/batch/ConversionRun.h"
#include "core/batch/Playlist.h"
#include "core/batch/RunReport.h"
#include "core/io/AtomicFile.h"
#include "support/Mp3Decode.h"
#include "support/RunLatch.h"
#include "support/RunProgram.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Wav() {
    return CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.5));
}

// Starts tessaline-cli with extra environment and standard output going to `out` (closed when
// empty), standard error to `err`.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& out = "/dev/null", const std::string& err = "/dev/null") {
    const std::string cli = CliPath();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errFd >= 0) ::dup2(errFd, STDERR_FILENO);
    if (out.empty()) {
        ::close(STDOUT_FILENO);
    } else {
        const int outFd = ::open(out.c_str(), O_WRONLY);
        if (outFd >= 0) ::dup2(outFd, STDOUT_FILENO);
    }
    for (const std::string& e : env)
        ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(cli.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
}

int WaitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Until `file` has content: the held program says so when it has got where the test wants it.
bool Appears(const fs::path& file) {
    for (int i = 0; i < 60000; ++i) {
        std::error_code ec;
        if (fs::file_size(file, ec) > 0 && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string s;
    for (const auto& n : names)
        s += n + " ";
    return s;
}

struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> run;
};

// An output that is its own source is refused and the source keeps its bytes.
void ExpectRefused(const fs::path& dir, const std::string& source, const std::string& output,
                   std::vector<std::string> args) {
    const std::vector<uint8_t> before = ReadFile(dir / source);
    args.insert(args.begin(), "convert");
    args.push_back((dir / source).string());
    const ProgramResult r = RunProgram(CliPath(), args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Error\t" + (dir / source).string() + "\tCannot create file " +
                         (dir / output).string() + ": it is the file being converted\n");
    EXPECT_EQ(ReadFile(dir / source), before);
}

const Case kCases[] = {
    {"LinkToTheSourceInTheOutputsPlace",
     [](const fs::path& dir) {
         WriteFile(dir / "a.wav", Wav());
         fs::create_symlink("a.wav", dir / "a.mp3");
         ExpectRefused(dir, "a.wav", "a.mp3", {});
         EXPECT_TRUE(fs::is_symlink(dir / "a.mp3"));
     }},
    {"HardLinkToTheSourceInTheOutputsPlace",
     [](const fs::path& dir) {
         WriteFile(dir / "a.wav", Wav());
         fs::create_hard_link(dir / "a.wav", dir / "a.mp3");
         ExpectRefused(dir, "a.wav", "a.mp3", {});
     }},
    {"FlacNamedMp3",
     [](const fs::path& dir) {
         WriteFile(dir / "c.mp3", SoundFileBytes(FlacShape()));
         ExpectRefused(dir, "c.mp3", "c.mp3", {});
     }},
    {"WavNamedMp3ByContent",
     [](const fs::path& dir) {
         WriteFile(dir / "b.mp3", Wav());
         ExpectRefused(dir, "b.mp3", "b.mp3", {"--audio"});
     }},
    {"NumberedNameWantedByTwoWritersAtOnce",
     [](const fs::path& dir) {
         // Two runs (two programs) planned while "x (2).mp3" was free both hold just before
         // writing; then both write. Each keeps its own file and says which.
         WriteFile(dir / "x.wav", Wav());
         WriteText(dir / "x.mp3", "previous");
         TBatchRequest request;
         request.Items = {{(dir / "x.wav").string(), {}}};
         request.Existing = TExistingRule::Number;
         const TBatchPlan plan = PlanBatch(request);
         ASSERT_EQ(plan.Items[0].Output, (dir / "x (2).mp3").string());
         TOptionRecord options;
         options.SplitLong = false;
         RunLatch latch(100);
         TConversionRun first(plan, options, 1, latch.Encoder());
         TConversionRun second(plan, options, 1, latch.Encoder());
         first.Start();
         second.Start();
         ASSERT_TRUE(latch.WaitHeld(2));
         latch.Release();
         first.Wait();
         second.Wait();
         std::set<std::string> outputs;
         for (TConversionRun* run : {&first, &second}) {
             const TRunItem item = run->Items().at(0);
             EXPECT_EQ(item.Result, TRunResult::Success) << item.Reason;
             outputs.insert(item.Output.empty() ? plan.Items[0].Output : item.Output);
         }
         EXPECT_EQ(outputs, (std::set<std::string>{(dir / "x (2).mp3").string(),
                                                   (dir / "x (3).mp3").string()}));
         for (const std::string& output : outputs)
             EXPECT_TRUE(DecodeMp3(output).ok) << output;
         EXPECT_EQ(ReadText(dir / "x.mp3"), "previous");
     }},
    {"StandardOutputClosedAtStart",
     [](const fs::path& dir) {
         // The first file opened would otherwise get descriptor 1, and the report with it.
         std::vector<std::string> args = {"convert", "--no-split", "-j", "2"};
         for (const char* name : {"a", "b", "c", "d"}) {
             WriteFile(dir / (std::string(name) + ".wav"), Wav());
             args.push_back((dir / (std::string(name) + ".wav")).string());
         }
         EXPECT_EQ(WaitFor(Spawn(args, {}, "")), 0);
         for (const char* name : {"a", "b", "c", "d"}) {
             const fs::path mp3 = dir / (std::string(name) + ".mp3");
             const std::vector<uint8_t> bytes = ReadFile(mp3);
             EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Success"), std::string::npos)
                 << mp3;
             EXPECT_TRUE(DecodeMp3(mp3).ok) << mp3;
         }
     }},
    {"ReportCannotBeWritten",
     [](const fs::path& dir) {
         // Whoever reads the report learns nothing; the files it would have named are listed on
         // standard error for a look.
         WriteFile(dir / "a.wav", Wav());
         const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
         const int code =
             WaitFor(Spawn({"convert", (dir / "a.wav").string()}, {}, "/dev/full", err.string()));
         const std::string said = ReadText(err);
         fs::remove(err);
         EXPECT_EQ(code, 2);
         EXPECT_EQ(said, "tessaline-cli: cannot write the report: No space left on device\n"
                         "tessaline-cli: check " +
                             (dir / "a.mp3").string() + "\n");
     }},
    {"ProgramKilledBetweenWriteAndRename",
     [](const fs::path& dir) {
         // Held after the last chunk, before the file takes its place; then killed.
         WriteFile(dir / "a.wav", Wav());
         WriteText(dir / "a.mp3", "previous");
         const fs::path held = dir.parent_path() / (dir.filename().string() + ".held");
         const pid_t pid = Spawn({"convert", "--no-split", (dir / "a.wav").string()},
                                 {"TSLN_TEST_HOLD=100:" + held.string()});
         const bool reached = Appears(held);
         ::kill(pid, SIGKILL);
         WaitFor(pid);
         fs::remove(held);
         ASSERT_TRUE(reached);
         EXPECT_EQ(Names(dir), "a.mp3 a.wav ");
         EXPECT_EQ(ReadText(dir / "a.mp3"), "previous");
     }},
    {"NamedTemporaryFileOfAKilledWriterIsRemovedLater",
     [](const fs::path& dir) {
         // Where the file system has no unnamed files: a writer killed mid-file leaves its
         // temporary file, and the next writer in the folder removes it.
         WriteText(dir / "a.mp3", "previous");
         const pid_t pid = ::fork();
         if (pid == 0) {
             TAtomicFile::AlwaysNameTemporaryFiles(true);
             TAtomicFile out((dir / "a.mp3").string());
             if (out.Create() == 0 && out.Write("new", 3) == 0) ::kill(::getpid(), SIGKILL);
             ::_exit(1);
         }
         EXPECT_EQ(WaitFor(pid), 128 + SIGKILL);
         EXPECT_NE(Names(dir), "a.mp3 ");
         TAtomicFile next((dir / "a.mp3").string());
         ASSERT_EQ(next.Create(), 0);
         EXPECT_EQ(Names(dir), "a.mp3 ");
         next.Discard();
         EXPECT_EQ(ReadText(dir / "a.mp3"), "previous");
     }},
    {"ReplacedFileKeepsItsModeAndOwner",
     [](const fs::path& dir) {
         WriteFile(dir / "a.wav", Wav());
         WriteText(dir / "a.mp3", "previous");
         fs::permissions(dir / "a.mp3",
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         // Only root can give a file away; anyone else checks the mode alone.
         const bool root = ::geteuid() == 0;
         if (root) {
             ASSERT_EQ(::chown((dir / "a.mp3").c_str(), 65534, 65534), 0);
         }
         const ProgramResult r = RunProgram(CliPath(), {"convert", (dir / "a.wav").string()});
         EXPECT_EQ(r.exitCode, 0) << r.err;
         struct stat st {};
         ASSERT_EQ(::stat((dir / "a.mp3").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         if (root) {
             EXPECT_EQ(st.st_uid, 65534u);
             EXPECT_EQ(st.st_gid, 65534u);
         }
         EXPECT_TRUE(DecodeMp3(dir / "a.mp3").ok);
     }},
    {"NameNearTheSystemsLimit",
     [](const fs::path& dir) {
         // The temporary name does not grow with the target's.
         const std::string stem(251, 'n');
         WriteFile(dir / (stem + ".wav"), Wav());
         const ProgramResult r =
             RunProgram(CliPath(), {"convert", (dir / (stem + ".wav")).string()});
         EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
         EXPECT_TRUE(DecodeMp3(dir / (stem + ".mp3")).ok);
     }},
    // The write gate's cases: a report or playlist over a file of the run or a special file, a
    // link in an output's place, an output that is another item's input, the file an item took
    // named as written, names that differ only in case.
    {"ReportAndPlaylistOverTheRunsOwnFiles",
     [](const fs::path& dir) {
         // Over the run's MP3 (which would become JSON) and over its source.
         WriteFile(dir / "a.wav", Wav());
         const std::vector<uint8_t> source = ReadFile(dir / "a.wav");
         for (const char* option : {"--report", "--playlist"}) {
             SCOPED_TRACE(option);
             for (const char* target : {"a.mp3", "a.wav"}) {
                 fs::remove(dir / "a.mp3");
                 const ProgramResult r =
                     RunProgram(CliPath(), {"convert", option, (dir / target).string(),
                                            (dir / "a.wav").string()});
                 EXPECT_EQ(r.exitCode, 1) << r.err;
                 EXPECT_NE(r.err.find("Cannot create file " + (dir / target).string() +
                                      ": it is one of this run's"),
                           std::string::npos)
                     << r.err;
                 EXPECT_EQ(r.out.rfind("Success\t", 0), 0u) << r.out;
                 EXPECT_TRUE(DecodeMp3(dir / "a.mp3").ok);
                 EXPECT_EQ(ReadFile(dir / "a.wav"), source);
             }
         }
     }},
    {"ReportAndPlaylistIntoAPipeOrDevice",
     [](const fs::path& dir) {
         // Renamed over, a FIFO or /dev/null would become a regular file for everyone.
         WriteFile(dir / "a.wav", Wav());
         ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
         std::vector<fs::path> targets = {dir / "fifo"};
         // Only root makes device nodes; anyone else checks the pipe alone.
         if (::geteuid() == 0 &&
             ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
             targets.push_back(dir / "null");
         for (const fs::path& target : targets)
             for (const char* option : {"--report", "--playlist"}) {
                 SCOPED_TRACE(target.string() + " " + option);
                 const ProgramResult r = RunProgram(
                     CliPath(), {"convert", option, target.string(), (dir / "a.wav").string()});
                 EXPECT_EQ(r.exitCode, 1);
                 EXPECT_NE(
                     r.err.find("Cannot create file " + target.string() + ": not a regular file"),
                     std::string::npos)
                     << r.err;
                 struct stat st {};
                 ASSERT_EQ(::lstat(target.c_str(), &st), 0);
                 EXPECT_FALSE(S_ISREG(st.st_mode));
             }
     }},
    {"OutputNameIsALinkToAFileOutside",
     [](const fs::path& dir) {
         // An unpacked archive's album/song.mp3 -> ../outside/bashrc: the link is replaced by the
         // MP3, and the file it pointed to keeps its bytes.
         fs::create_directories(dir / "album");
         fs::create_directories(dir / "outside");
         WriteFile(dir / "album" / "song.wav", Wav());
         WriteText(dir / "outside" / "bashrc", "export PATH=/usr/bin\n");
         fs::create_symlink("../outside/bashrc", dir / "album" / "song.mp3");
         const ProgramResult r = RunProgram(CliPath(), {"convert", "-r", (dir / "album").string()});
         EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
         EXPECT_EQ(ReadText(dir / "outside" / "bashrc"), "export PATH=/usr/bin\n");
         EXPECT_FALSE(fs::is_symlink(dir / "album" / "song.mp3"));
         EXPECT_TRUE(DecodeMp3(dir / "album" / "song.mp3").ok);
     }},
    {"OutputThroughALinkToAFolderOutsideTheTree",
     [](const fs::path& dir) {
         // album/elsewhere -> ../outside: nothing of the run lands outside the folder given.
         fs::create_directories(dir / "album");
         fs::create_directories(dir / "outside");
         WriteFile(dir / "album" / "a.wav", Wav());
         WriteFile(dir / "outside" / "b.wav", Wav());
         fs::create_directory_symlink("../outside", dir / "album" / "elsewhere");
         RunProgram(CliPath(), {"convert", "-r", (dir / "album").string()});
         EXPECT_EQ(Names(dir / "outside"), "b.wav ");
         EXPECT_TRUE(DecodeMp3(dir / "album" / "a.mp3").ok);
     }},
    {"OutputIsAnotherItemsInput",
     [](const fs::path& dir) {
         // d/song.mp3 is a FLAC under an MP3's name, converted in the same run: the WAV's output
         // would replace it before its turn. Named after the source, and by a tag.
         const std::vector<std::vector<std::string>> runs = {
             {"--audio", "d/song.wav", "d/song.mp3"},
             {"--audio", "--name", "{title}", "--tag", "title=song", "d/other.wav", "d/song.mp3"}};
         for (const std::vector<std::string>& given : runs) {
             SCOPED_TRACE(given.back() + " " + given[1]);
             fs::remove_all(dir / "d");
             fs::create_directories(dir / "d");
             WriteFile(dir / "d" / "song.wav", Wav());
             WriteFile(dir / "d" / "other.wav", Wav());
             WriteFile(dir / "d" / "song.mp3", SoundFileBytes(FlacShape()));
             const std::vector<uint8_t> flac = ReadFile(dir / "d" / "song.mp3");
             std::vector<std::string> args = {"convert"};
             for (const std::string& a : given)
                 args.push_back(a.rfind("d/", 0) == 0 ? (dir / a).string() : a);
             const ProgramResult r = RunProgram(CliPath(), args);
             EXPECT_EQ(r.exitCode, 1);
             EXPECT_EQ(ReadFile(dir / "d" / "song.mp3"), flac);
             EXPECT_NE(r.out.find("\tCannot create file " + (dir / "d" / "song.mp3").string() +
                                  ": it is one of this run's inputs"),
                       std::string::npos)
                 << r.out;
         }
     }},
    {"PlaylistAndReportNameTheFileWritten",
     [](const fs::path& dir) {
         // Planned as x.mp3; another program takes that name while the item encodes, so the item
         // writes "x (2).mp3", and so must the playlist and the report say.
         WriteFile(dir / "x.wav", Wav());
         TBatchRequest request;
         request.Items = {{(dir / "x.wav").string(), {}}};
         request.Existing = TExistingRule::Number;
         const TBatchPlan plan = PlanBatch(request);
         ASSERT_EQ(plan.Items[0].Output, (dir / "x.mp3").string());
         TOptionRecord options;
         options.SplitLong = false;
         RunLatch latch(100);
         TConversionRun run(plan, options, 1, latch.Encoder());
         run.Start();
         ASSERT_TRUE(latch.WaitHeld(1));
         WriteText(dir / "x.mp3", "another program's");
         latch.Release();
         run.Wait();
         const std::string written = (dir / "x (2).mp3").string();
         ASSERT_EQ(run.Items().at(0).Output, written);
         const std::vector<TPlaylistEntry> entries = PlaylistEntries(run, request.Tags);
         ASSERT_EQ(entries.size(), 1u);
         EXPECT_EQ(entries[0].Path, written);
         EXPECT_GT(entries[0].Seconds, -1);
         ASSERT_EQ(WritePlaylist((dir / "p.m3u8").string(), entries), "");
         EXPECT_NE(ReadText(dir / "p.m3u8").find("\nx (2).mp3\n"), std::string::npos);
         const TRunReport report = ReportOf(run);
         ASSERT_EQ(report.Items.size(), 1u);
         EXPECT_EQ(report.Items[0].Output, written);
         EXPECT_EQ(report.Items[0].OutputBytes, fs::file_size(written));
         EXPECT_EQ(ReadText(dir / "x.mp3"), "another program's");
     }},
    {"NamesThatDifferOnlyInCase",
     [](const fs::path& dir) {
         // On FAT, exFAT or a case-folding folder out/song.mp3 and out/Song.mp3 are one file:
         // with portable names (the default) the second is refused, or numbered when both are
         // kept; files and folders alike.
         fs::create_directories(dir / "A");
         fs::create_directories(dir / "B");
         WriteFile(dir / "A" / "song.wav", Wav());
         WriteFile(dir / "B" / "Song.wav", Wav());
         const std::string a = (dir / "A" / "song.wav").string(),
                           b = (dir / "B" / "Song.wav").string(), out = (dir / "out").string();
         ProgramResult r = RunProgram(CliPath(), {"convert", "--out-dir", out, a, b});
         EXPECT_EQ(r.exitCode, 1);
         EXPECT_EQ(Names(dir / "out"), "song.mp3 ");
         EXPECT_NE(r.out.find("Error\t" + b + "\tSame output file as " + a), std::string::npos)
             << r.out;
         fs::remove_all(dir / "out");
         r = RunProgram(CliPath(), {"convert", "--existing", "number", "--out-dir", out, a, b});
         EXPECT_EQ(r.exitCode, 0) << r.out;
         EXPECT_EQ(Names(dir / "out"), "Song (2).mp3 song.mp3 ");
         fs::remove_all(dir / "out");
         // Folders named after the sources' folders: ABC/ and abc/.
         fs::create_directories(dir / "ABC");
         fs::create_directories(dir / "abc");
         WriteFile(dir / "ABC" / "one.wav", Wav());
         WriteFile(dir / "abc" / "two.wav", Wav());
         r = RunProgram(CliPath(),
                        {"convert", "--out-dir", out, "--name", "{folder}/x",
                         (dir / "ABC" / "one.wav").string(), (dir / "abc" / "two.wav").string()});
         EXPECT_EQ(r.exitCode, 1) << r.out;
         EXPECT_EQ(Names(dir / "out"), "ABC ");
     }},
    {"CueSheetWhoseFileIsACueSheet",
     [](const fs::path& dir) {
         // Itself, and another sheet: read as headerless PCM either is an MP3 of noise. Listed
         // and walked alike; the walk must not hide a sheet as another one's image either.
         const std::string track = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
         WriteText(dir / "self.cue", "FILE \"self.cue\" WAVE\n" + track);
         WriteText(dir / "cross.cue", "FILE \"self.cue\" WAVE\n" + track);
         const std::string self = (dir / "self.cue").string(), cross = (dir / "cross.cue").string();
         const std::string why = "\tBad CUE sheet: the FILE " + self + " is a CUE sheet, not audio";
         for (const std::vector<std::string>& inputs :
              {std::vector<std::string>{cross, self},
               std::vector<std::string>{"-r", dir.string()}}) {
             std::vector<std::string> args = {"convert"};
             args.insert(args.end(), inputs.begin(), inputs.end());
             const ProgramResult r = RunProgram(CliPath(), args);
             EXPECT_EQ(r.exitCode, 1) << inputs[0];
             EXPECT_EQ(r.out, "Error\t" + cross + why + "\nError\t" + self + why + "\n")
                 << inputs[0];
             EXPECT_EQ(Names(dir), "cross.cue self.cue ");
         }
     }},
    {"RecursiveWalkLeavesALinkToAFolderOutsideTheTree",
     [](const fs::path& dir) {
         // album/elsewhere -> ../home: an MP3 (or, with --trash-source, a trashed WAV) there
         // would be the run reaching a folder the user never gave it.
         fs::create_directories(dir / "album");
         fs::create_directories(dir / "home");
         WriteFile(dir / "album" / "a.wav", Wav());
         WriteFile(dir / "home" / "b.wav", Wav());
         fs::create_directory_symlink("../home", dir / "album" / "elsewhere");
         const ProgramResult r = RunProgram(CliPath(), {"convert", "-r", (dir / "album").string()});
         EXPECT_EQ(r.exitCode, 0) << r.err;
         EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
         EXPECT_EQ(r.out.rfind("Success\t" + (dir / "album" / "a.wav").string() + "\t", 0), 0u)
             << r.out;
         EXPECT_EQ(Names(dir / "home"), "b.wav ");
         EXPECT_EQ(Names(dir / "album"), "a.mp3 a.wav elsewhere ");
     }},
    {"CoverOverOneMebibyteFailsTheCheck",
     [](const fs::path& dir) {
         // A front cover larger than the check's read block puts the first frame beyond it.
         WriteFile(dir / "a.flac", SoundFileBytes(FlacShape()));
         std::vector<uint8_t> cover = {0x89, 'P', 'N', 'G'};
         cover.resize(1500000, 0x5A);
         AddVorbisComments((dir / "a.flac").string(), {{"TITLE", "Scan"}}, cover);
         const ProgramResult r = RunProgram(CliPath(), {"convert", (dir / "a.flac").string()});
         EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
         EXPECT_TRUE(DecodeMp3(dir / "a.mp3").ok);
         EXPECT_EQ(RunProgram(CliPath(), {"verify", (dir / "a.mp3").string()}).exitCode, 0);
     }},
};

TEST(CliDataLoss, NoCaseLosesOrDamagesAFile) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.run(dir.path());
    }
}

} // namespace
