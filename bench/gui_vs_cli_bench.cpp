// Converts the same 8 WAV files through the main window's conversion run (the real modal windows,
// on the offscreen platform) and through `tessaline-cli convert -j 1`, alternating, and prints the
// median time of each and their ratio, for the elapsed time and for the processor time (user plus
// system), which other load on the machine disturbs much less. The GUI services its window after
// every chunk; the goal is a ratio of at most 1.05. Both read the same settings file, so their MP3
// files must be identical, which is checked too.
//
//   gui_vs_cli_bench [--cli PATH] [--seconds S] [--runs N] [--work DIR]
//     --cli      tessaline-cli to compare with (default: ../bin/tessaline-cli beside this program)
//     --seconds  length of each input in seconds (default 60)
//     --runs     alternating runs per side (default 5)
//     --work     folder for the inputs and outputs (default /tmp/tsln-gui-bench; made, kept)
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/app/main.h"
#include "gui/convert/Unit_Convert.h"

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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "gui_vs_cli_bench: %s\n", why.c_str());
    std::exit(1);
}

double CpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double OwnCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// Runs the program to its end; returns its processor time.
double RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Its report goes nowhere; the GUI writes none either.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) Fail("cannot start " + args[0]);
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(args[0] + " failed");
    return CpuSeconds(u);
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

    // The GUI's program folder holds the settings file both sides read: the designed defaults.
    const fs::path appDir = work / "app";
    const fs::path inputs = work / "in";
    const fs::path guiOut = work / "out-gui";
    const fs::path cliOut = work / "out-cli";
    for (const fs::path& d : {appDir, inputs, guiOut, cliOut})
        fs::create_directories(d);
    const fs::path ini = appDir / "tsln.ini";
    std::ofstream(ini) << "[Option]\n";
    AppDir = appDir.string();

    std::vector<fs::path> files;
    for (int i = 0; i < FileCount; ++i) {
        files.push_back(inputs / ("input" + std::to_string(i) + ".wav"));
        WriteInput(files.back(), seconds, i);
    }

    TFormMain window;
    for (const fs::path& f : files)
        new QTreeWidgetItem(window.MainListView,
                            {QString::fromStdString(f.string()), "WAV", QString(), QString()});
    // The convert dialog is answered with "Use below :" and Convert; every conversion window runs
    // in its own modal loop, exactly as for a user.
    SetModalFormDriver([&guiOut](QDialog* form) {
        if (auto* c = qobject_cast<TFormConvert*>(form)) {
            c->mxFlatRadioButton2->click();
            c->mxFlatEditOutPath->setText(QString::fromStdString(guiOut.string()));
            c->mxFlatButtonOK->click();
            return true;
        }
        return false;
    });
    RecordMessageBoxes boxes;

    std::vector<std::string> cliArgs = {cli.string(), "convert", "--settings", ini.string(),
                                        "-j",         "1",       "--out-dir",  cliOut.string()};
    for (const fs::path& f : files)
        cliArgs.push_back(f.string());

    std::vector<double> guiTimes, cliTimes, guiCpu, cliCpu;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpuBefore = OwnCpuSeconds();
        window.ToolButton3ConvertClick();
        guiCpu.push_back(OwnCpuSeconds() - cpuBefore);
        guiTimes.push_back(double(t.nsecsElapsed()) / 1e9);
        for (int i = 0; i < FileCount; ++i)
            if (window.MainListView->topLevelItem(i)->text(3) != "Success")
                Fail("GUI run: item " + std::to_string(i) + " did not succeed");
        if (!boxes.Messages().empty())
            Fail("GUI run: " + boxes.Messages().front().Text.toStdString());

        t.restart();
        cliCpu.push_back(RunProgram(cliArgs));
        cliTimes.push_back(double(t.nsecsElapsed()) / 1e9);
        std::printf("run %d: GUI %.3f s (cpu %.3f s), CLI %.3f s (cpu %.3f s)\n", run + 1,
                    guiTimes.back(), guiCpu.back(), cliTimes.back(), cliCpu.back());
        std::fflush(stdout);
    }

    int identical = 0;
    for (int i = 0; i < FileCount; ++i) {
        const std::string name = "input" + std::to_string(i) + ".mp3";
        const std::string a = ReadAll(guiOut / name);
        identical += !a.empty() && a == ReadAll(cliOut / name);
    }

    const double gui = Median(guiTimes);
    const double cliTime = Median(cliTimes);
    std::printf("%d files of %.0f s stereo 44.1 kHz, %d runs each\n", FileCount, seconds, runs);
    std::printf("GUI run (offscreen): median %.3f s elapsed, %.3f s cpu\n", gui, Median(guiCpu));
    std::printf("tessaline-cli -j 1:  median %.3f s elapsed, %.3f s cpu\n", cliTime,
                Median(cliCpu));
    std::printf("ratio GUI/CLI: %.3f elapsed, %.3f cpu (goal: at most 1.05)\n", gui / cliTime,
                Median(guiCpu) / Median(cliCpu));
    std::printf("identical MP3 files: %d of %d\n", identical, FileCount);
    return identical == FileCount ? 0 : 1;
}
