// Adds 10,000 distinct small WAV files to the main window's list, one AddFileToList call each, as
// a large selection in the open dialog does, and prints the time per file for the first and the
// last thousand. With the duplicate test going through an index the two are the same; a scan of
// the whole list for every new file would make the last thousand many times slower.
//
//   filelist_bench [count]          (default 10000; runs on the offscreen platform)
#include "BenchFiles.h"
#include "core/identify/Identify.h"
#include "core/settings/Options.h"
#include "gui/common/Seams.h"
#include "gui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Seconds;
using bench::SmallWav;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count < 2000) {
        std::fprintf(stderr, "count must be at least 2000\n");
        return 2;
    }

    std::string tmpl = (fs::temp_directory_path() / "tsln-filelist-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = tmpl;
    fs::create_directories(root / "app");
    fs::create_directories(root / "in");
    qputenv("HOME", QByteArray::fromStdString((root / "home").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((root / "config").string()));
    AppDir = (root / "app").string();

    QStringList paths;
    const std::string wav = SmallWav();
    for (int i = 0; i < count; ++i) {
        const fs::path p = root / "in" / ("take " + std::to_string(i) + ".wav");
        std::ofstream(p, std::ios::binary) << wav;
        paths << QFile::decodeName(QByteArray::fromStdString(p.string()));
    }

    int rc = 0;
    {
        QApplication app(argc, argv);
        int boxes = 0;
        SetMessageBoxRecorder([&boxes](MessageKind, const QString&) { ++boxes; });
        TMainWindow form;
        form.SetDefaultMessages();
        // No tip of the day: nobody is there to close it.
        form.TipsPending = false;
        SetModalFormDriver([](QDialog*) { return true; });
        form.show();
        QApplication::processEvents();

        // The reference: identifying the same files without any list.
        const auto identifyStart = Clock::now();
        for (const QString& p : paths)
            (void)IdentifyFile(QFile::encodeName(p).toStdString());
        const double identifyPerFile = Seconds(Clock::now() - identifyStart) / count;

        std::vector<double> perThousand;
        const auto start = Clock::now();
        auto blockStart = start;
        for (int i = 0; i < count; ++i) {
            form.AddFileToList(paths[i], form.MainListView);
            if ((i + 1) % 1000 == 0) {
                const auto now = Clock::now();
                perThousand.push_back(Seconds(now - blockStart));
                blockStart = now;
            }
        }
        const double total = Seconds(Clock::now() - start);
        const auto paintStart = Clock::now();
        QApplication::processEvents();
        const double paint = Seconds(Clock::now() - paintStart);

        const double first = perThousand.front() / 1000;
        const double last = perThousand.back() / 1000;
        std::printf("files added:                 %d of %d (%d message boxes)\n",
                    form.MainListView->topLevelItemCount(), count, boxes);
        std::printf("identification alone:        %8.1f us/file\n", identifyPerFile * 1e6);
        std::printf("AddFileToList, first 1000:   %8.1f us/file\n", first * 1e6);
        std::printf("AddFileToList, last 1000:    %8.1f us/file\n", last * 1e6);
        std::printf("last/first ratio:            %8.2f   (goal: about 1)\n", last / first);
        std::printf("each thousand, us/file:     ");
        for (double t : perThousand)
            std::printf(" %.0f", t / 1000 * 1e6);
        std::printf("\n");
        std::printf("all %d files:             %8.3f s    (goal: under 2 s)\n", count, total);
        std::printf("first layout and paint:      %8.3f s\n", paint);
        if (form.MainListView->topLevelItemCount() != count || boxes != 0) rc = 1;
        SetMessageBoxRecorder({});
        SetModalFormDriver({});
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
