// Converts the same 8 WAV files through the main window's conversion run (the real modal windows,
// on the offscreen platform) and through `tessaline-cli convert`, each with one file at a time and
// with two at once, in turns, and prints the fastest time of each and the ratios: the window
// with two files at once against one at a time (goal: at least 1.85 on two cores), and the window
// against tessaline-cli with the same number of files at once (goal: at most 1.05), for the
// elapsed time and for the processor time (user plus system), which other load on the machine
// disturbs much less. All read the same settings file, so their MP3 files must be identical,
// which is checked too. As a reference for what two cores give at all, the `lame` command (when
// installed) encodes the same files one process at a time and two at once.
//
//   gui_vs_cli_bench [--cli PATH] [--seconds S] [--runs N] [--work DIR]
//     --cli      tessaline-cli to compare with (default: ../bin/tessaline-cli beside this program)
//     --seconds  length of each input in seconds (default 60)
//     --runs     runs per side (default 5)
//     --work     folder for the inputs and outputs (default /tmp/tsln-gui-bench; made, kept)
#include "core/settings/Options.h"
#include "gui/common/Seams.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int FileCount = 8;
constexpr uint32_t Rate = 44100;

void Put16(std::string& b, uint16_t v) {
    b += char(v & 0xFF);
    b += char(v >> 8);
}
void Put32(std::string& b, uint32_t v) {
    Put16(b, uint16_t(v & 0xFFFF));
    Put16(b, uint16_t(v >> 16));
}

// Stereo 16-bit: a tone per file over filtered noise, so the encoder has real work to do.
void WriteInput(const fs::path& path, double seconds, int index) {
    const auto frames = static_cast<uint32_t>(seconds * Rate);
    std::string b = "RIFF";
    Put32(b, 36 + frames * 4);
    b += "WAVEfmt ";
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, Rate);
    Put32(b, Rate * 4);
    Put16(b, 4);
    Put16(b, 16);
    b += "data";
    Put32(b, frames * 4);
    b.reserve(b.size() + size_t(frames) * 4);
    uint32_t seed = 1234567u + uint32_t(index);
    double lowL = 0, lowR = 0;
    const double freq = 220.0 * (1 + index);
    for (uint32_t i = 0; i < frames; ++i) {
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return (double(seed >> 8) / double(1u << 24)) * 2 - 1;
        };
        lowL = 0.9 * lowL + 0.1 * noise();
        lowR = 0.9 * lowR + 0.1 * noise();
        const double tone = 0.3 * std::sin(2 * M_PI * freq * i / Rate);
        Put16(b, uint16_t(int16_t(std::lround(32767 * std::clamp(tone + lowL, -1.0, 1.0)))));
        Put16(b, uint16_t(int16_t(std::lround(32767 * std::clamp(tone + lowR, -1.0, 1.0)))));
    }
    std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// This machine's speed drifts by tens of per cent within minutes, and drift only ever slows a
// run down, so the fastest run of each side is the figure compared.
double Best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// The two sides of one run, back to back, meet nearly the same machine.
double MedianRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(a[i] / b[i]);
    std::sort(r.begin(), r.end());
    const size_t n = r.size();
    return n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "gui_vs_cli_bench: %s\n", why.c_str());
    std::exit(1);
}

double CpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double OwnCpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return CpuSeconds(u);
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Its report goes nowhere; the GUI writes none either.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) Fail("cannot start " + args[0]);
    return pid;
}

// Waits for one of the children started (any, with -1); returns its processor time.
double Reap(pid_t pid, const std::string& what) {
    int status = 0;
    rusage u{};
    const pid_t ended = wait4(pid, &status, 0, &u);
    if (ended <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(what + " failed");
    return CpuSeconds(u);
}

// Runs the program to its end; returns its processor time.
double RunProgram(const std::vector<std::string>& args) {
    return Reap(Spawn(args), args[0]);
}

// The reference for what this machine gives a second process: the `lame` command on every file,
// `jobs` processes at a time. Elapsed seconds.
double LameBatch(const std::vector<fs::path>& files, int jobs, const fs::path& outDir) {
    QElapsedTimer t;
    t.start();
    int running = 0;
    for (const fs::path& f : files) {
        if (running == jobs) {
            Reap(-1, "lame");
            --running;
        }
        Spawn({"lame", "--quiet", "--noreplaygain", "-m", "j", "-V", "4", f.string(),
               (outDir / f.filename().replace_extension(".mp3")).string()});
        ++running;
    }
    for (; running > 0; --running)
        Reap(-1, "lame");
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    fs::path cli = fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "bin" /
                   "tessaline-cli";
    double seconds = 60;
    int runs = 5;
    fs::path work = "/tmp/tsln-gui-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--cli")
            cli = argv[i + 1];
        else if (arg == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (arg == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--work")
            work = argv[i + 1];
        else
            Fail("unknown argument " + arg);
    }
    if (!fs::exists(cli)) Fail("no tessaline-cli at " + cli.string() + " (give --cli)");

    // The GUI's program folder holds the settings file both sides read: the defaults
    // and, for the window, "Files at once".
    const fs::path appDir = work / "app";
    const fs::path inputs = work / "in";
    const fs::path ini = appDir / "tsln.ini";
    AppDir = appDir.string();
    for (const fs::path& d : {appDir, inputs})
        fs::create_directories(d);

    std::vector<fs::path> files;
    for (int i = 0; i < FileCount; ++i) {
        files.push_back(inputs / ("input" + std::to_string(i) + ".wav"));
        WriteInput(files.back(), seconds, i);
    }

    TMainWindow window;
    for (const fs::path& f : files)
        new QTreeWidgetItem(window.MainListView,
                            {QString::fromStdString(f.string()), "WAV", QString(), QString()});
    // The convert dialog is answered with "Use below :" and Convert; the conversion window runs
    // in its own modal loop, exactly as for a user.
    fs::path guiOut;
    SetModalFormDriver([&guiOut](QDialog* form) {
        if (auto* c = qobject_cast<TConvertDialog*>(form)) {
            c->mxFlatRadioButton2->click();
            c->mxFlatEditOutPath->setText(QString::fromStdString(guiOut.string()));
            c->mxFlatButtonOK->click();
            return true;
        }
        return false;
    });
    RecordMessageBoxes boxes;

    // Without the `lame` command the reference is left out.
    const bool haveLame = std::system("command -v lame >/dev/null 2>&1") == 0;
    std::vector<double> lameElapsed[2];
    const fs::path lameOut = work / "out-lame";
    fs::create_directories(lameOut);

    struct Side {
        std::vector<double> elapsed, cpu, ui;
    };
    // Index: files at once - 1.
    Side gui[2], cliSide[2];
    for (int run = 0; run < runs; ++run) {
        for (int jobs : {1, 2}) {
            // The window reads "Files at once" from the settings; both read the rest there.
            std::ofstream(ini) << "[Option]\nJobs=" << jobs << "\n";
            LoadOptions();
            guiOut = work / ("out-gui-" + std::to_string(jobs));
            const fs::path cliOut = work / ("out-cli-" + std::to_string(jobs));
            fs::create_directories(guiOut);
            fs::create_directories(cliOut);

            Side& g = gui[jobs - 1];
            Side& c = cliSide[jobs - 1];
            const auto runWindow = [&] {
                QElapsedTimer t;
                t.start();
                const double cpuBefore = OwnCpuSeconds();
                const double uiBefore = OwnCpuSeconds(RUSAGE_THREAD);
                window.ToolButton3ConvertClick();
                g.cpu.push_back(OwnCpuSeconds() - cpuBefore);
                g.ui.push_back(OwnCpuSeconds(RUSAGE_THREAD) - uiBefore);
                g.elapsed.push_back(double(t.nsecsElapsed()) / 1e9);
                for (int i = 0; i < FileCount; ++i)
                    if (window.MainListView->topLevelItem(i)->text(3) != "Success")
                        Fail("GUI run: item " + std::to_string(i) + " did not succeed");
                if (!boxes.Messages().empty())
                    Fail("GUI run: " + boxes.Messages().front().Text.toStdString());
            };
            const auto runCli = [&] {
                std::vector<std::string> cliArgs = {
                    cli.string(),         "convert",   "--settings",   ini.string(), "-j",
                    std::to_string(jobs), "--out-dir", cliOut.string()};
                for (const fs::path& f : files)
                    cliArgs.push_back(f.string());
                QElapsedTimer t;
                t.start();
                c.cpu.push_back(RunProgram(cliArgs));
                c.elapsed.push_back(double(t.nsecsElapsed()) / 1e9);
            };
            if (haveLame) lameElapsed[jobs - 1].push_back(LameBatch(files, jobs, lameOut));
            // Whichever goes second meets a machine that has warmed up or slowed down; turns
            // swap the order.
            if ((run + jobs) % 2) {
                runWindow();
                runCli();
            } else {
                runCli();
                runWindow();
            }
            std::printf("run %d, %d at once: GUI %.3f s (cpu %.3f s, window's thread %.3f s), CLI "
                        "%.3f s (cpu %.3f s)\n",
                        run + 1, jobs, g.elapsed.back(), g.cpu.back(), g.ui.back(),
                        c.elapsed.back(), c.cpu.back());
            std::fflush(stdout);
        }
    }

    // Every output of every configuration is the same file.
    int identical = 0;
    for (int i = 0; i < FileCount; ++i) {
        const std::string name = "input" + std::to_string(i) + ".mp3";
        const std::string a = ReadAll(work / "out-gui-2" / name);
        identical += !a.empty() && a == ReadAll(work / "out-cli-2" / name) &&
                     a == ReadAll(work / "out-gui-1" / name) &&
                     a == ReadAll(work / "out-cli-1" / name);
    }

    std::printf("%d files of %.0f s stereo 44.1 kHz, %d runs each, %u cores; fastest run of each\n",
                FileCount, seconds, runs, std::thread::hardware_concurrency());
    for (int jobs : {1, 2}) {
        std::printf(
            "window, %d at once:        %.3f s elapsed, %.3f s cpu (window's thread %.3f s)\n",
            jobs, Best(gui[jobs - 1].elapsed), Best(gui[jobs - 1].cpu), Best(gui[jobs - 1].ui));
        std::printf("tessaline-cli -j %d:        %.3f s elapsed, %.3f s cpu\n", jobs,
                    Best(cliSide[jobs - 1].elapsed), Best(cliSide[jobs - 1].cpu));
    }
    std::printf("window, 2 at once against 1 at once: %.2f times faster (goal: at least 1.85)\n",
                Best(gui[0].elapsed) / Best(gui[1].elapsed));
    if (haveLame)
        std::printf("lame, 2 processes at once against 1 at a time: %.2f times faster (what this "
                    "machine gives a second encoder; %.3f s against %.3f s)\n",
                    Best(lameElapsed[0]) / Best(lameElapsed[1]), Best(lameElapsed[1]),
                    Best(lameElapsed[0]));
    for (int jobs : {2, 1})
        std::printf("window/CLI with %d at once: %.3f elapsed, %.3f cpu (goal: at most 1.05); "
                    "median of each run's own ratio %.3f elapsed\n",
                    jobs, Best(gui[jobs - 1].elapsed) / Best(cliSide[jobs - 1].elapsed),
                    Best(gui[jobs - 1].cpu) / Best(cliSide[jobs - 1].cpu),
                    MedianRatio(gui[jobs - 1].elapsed, cliSide[jobs - 1].elapsed));
    std::printf("identical MP3 files (window and CLI, 1 and 2 at once): %d of %d\n", identical,
                FileCount);
    return identical == FileCount ? 0 : 1;
}
