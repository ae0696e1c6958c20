// The ways a conversion could destroy a file that was there or report a damaged one as done, one
// case each: an output that is its own source (by name, through a link, as a hard link), a
// numbered name wanted by two writers at once, a program started with standard output closed, a
// writer killed before its file took its place, and a replaced file's owner and permissions.
#include "core/convert/BatchPlan.h"
#include "core/convert/ConversionRun.h"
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
