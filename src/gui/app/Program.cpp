// Program entry: the command line, the hand-over to a program already running, the application
// object, its title, the main window, the event loop.
#include "gui/app/SingleInstance.h"
#include "gui/common/StartRequest.h"
#include "gui/mainwindow/MainWindow.h"

#include "core/io/StandardStreams.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A termination request (logout, `kill`, Ctrl+C) closes the main window the normal way, so the
// window placement is saved as on File > Exit. The signal handler may only write to a socket; the
// event loop reads it.
int SignalSockets[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalSockets[0], &byte, 1);
}

bool InstallTerminationHandler() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalSockets) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

// Modal windows end first (each as if its close box was pressed), then the main window closes.
// Bounded: a window that refuses to close does not keep the program alive.
void CloseEverything(TMainWindow* formMain, int attemptsLeft) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && attemptsLeft > 0) {
        modal->close();
        QTimer::singleShot(20, formMain, [formMain, attemptsLeft] {
            CloseEverything(formMain, attemptsLeft - 1);
        });
        return;
    }
    formMain->close();
    QCoreApplication::quit();
}

int Answer(const TStartArguments& args) {
    const QByteArray text = args.Text.toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), args.ExitCode == 0 ? stdout : stderr);
    return args.ExitCode;
}

} // namespace

int main(int argc, char** argv) {
    EnsureStandardDescriptors();
    // The help and the version are printed without a display (a terminal over ssh, help2man).
    if (StartInfoOnly(argc, argv)) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        return Answer(ReadStartArguments(arguments, QDir::currentPath()));
    }
    const bool handleSignals = InstallTerminationHandler();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaline"));
    // Matches the window to its desktop entry (and so its icon) on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tessaline.Tessaline"));
    const TStartArguments args = ReadStartArguments(QApplication::arguments(), QDir::currentPath());
    if (args.Exit) return Answer(args);

    QString noInstance;
    TInstanceServer instance(TInstanceServer::DefaultSocketPath(&noInstance));
    if (!args.Request.NewWindow && !noInstance.isEmpty())
        std::fprintf(stderr,
                     "tessaline: %s: this window runs on its own, and later starts open "
                     "windows of their own\n",
                     noInstance.toLocal8Bit().constData());
    if (!args.Request.NewWindow &&
        instance.Claim(args.Request) == TInstanceServer::TRole::HandedOver)
        return 0;

    TMainWindow formMain;
    QObject::connect(
        &instance, &TInstanceServer::RequestReceived, &formMain,
        [&formMain](const TStartRequest& request) { formMain.OpenStartRequest(request); },
        Qt::QueuedConnection);
    std::unique_ptr<QSocketNotifier> notifier;
    if (handleSignals) {
        notifier = std::make_unique<QSocketNotifier>(SignalSockets[1], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &formMain, [&formMain] {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(SignalSockets[1], &byte, 1);
            CloseEverything(&formMain, 100);
        });
    }
    formMain.show();
    if (!args.Request.Paths.isEmpty() || args.Request.Convert)
        formMain.OpenStartRequest(args.Request);
    return app.exec();
}
