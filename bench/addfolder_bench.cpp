// Adds a folder of 10,000 small WAV files (in 100 subfolders) to the main window's list the way
// Add Folder does: the walk and identification on their own thread, then the list filled in one
// go. Prints the time per file for the walk and for the whole addition, against identifying the
// same files one by one without any list.
//
//   addfolder_bench [count]          (default 10000; runs on the offscreen platform)
#include "BenchFiles.h"
#include "core/identify/Identify.h"
#include "core/settings/Options.h"
#include "gui/common/Seams.h"
#include "gui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Seconds;
using bench::SmallWav;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count < 100) {
        std::fprintf(stderr, "count must be at least 100\n");
        return 2;
    }
    std::string tmpl = (fs::temp_directory_path() / "tsln-addfolder-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = tmpl;
    fs::create_directories(root / "app");
    qputenv("HOME", QByteArray::fromStdString((root / "home").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((root / "config").string()));
    AppDir = (root / "app").string();

    const std::string wav = SmallWav();
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root / "in" / ("Disc " + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(folder);
        paths.push_back((folder / ("Track " + std::to_string(i % 100) + ".wav")).string());
        std::ofstream(paths.back(), std::ios::binary) << wav;
    }

    int rc = 0;
    {
        QApplication app(argc, argv);
        QStringList summary;
        SetMessageBoxRecorder([&summary](MessageKind, const QString& text) { summary << text; });
        TMainWindow form;
        form.SetDefaultMessages();
        form.TipsPending = false;
        SetModalFormDriver([](QDialog*) { return true; });
        form.show();
        QApplication::processEvents();

        const auto identifyStart = Clock::now();
        for (const std::string& p : paths)
            (void)IdentifyFile(p);
        const double identifyPerFile = Seconds(Clock::now() - identifyStart) / count;

        const auto start = Clock::now();
        form.AddFolders({QString::fromStdString((root / "in").string())});
        // The event loop runs as it would for the user: the window stays live during the walk.
        while (form.AddingFolders())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double total = Seconds(Clock::now() - start);

        const int added = form.MainListView->topLevelItemCount();
        std::printf("files added:                 %d of %d\n", added, count);
        std::printf("summary:                     %s\n",
                    summary.isEmpty() ? "(none)" : summary.first().toUtf8().constData());
        std::printf("identification alone:        %8.1f us/file\n", identifyPerFile * 1e6);
        std::printf("Add Folder, whole:           %8.1f us/file\n", total / count * 1e6);
        std::printf("all %d files:             %8.3f s    (goal: under 2 s)\n", count, total);
        if (added != count || summary.size() != 1) rc = 1;
        SetMessageBoxRecorder({});
        SetModalFormDriver({});
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
