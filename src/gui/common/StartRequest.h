#pragma once
// What a start of tessaline asks for: the files and folders named on its command line, whether
// to open the convert dialog for them at once (the desktop's "Convert to MP3" action) and whether
// to open a window of its own instead of handing them to the program already running.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct TStartRequest {
    QStringList Paths; // absolute, in the order given
    bool Convert = false;
    bool NewWindow = false;
};

// The outcome of reading the command line: a request, or a text to print and the exit code.
struct TStartArguments {
    TStartRequest Request;
    bool Exit = false; // print `Text` (to stdout when ExitCode is 0, else stderr) and end
    int ExitCode = 0;
    QString Text;
};

// `arguments` as the program got them, program name first, without Qt's own options (QApplication
// takes those out). Relative paths are taken from `workingDir`. `--help` and `--version` need no
// display, so they are also answered before the application object exists (see StartInfoOnly).
TStartArguments ReadStartArguments(const QStringList& arguments, const QString& workingDir);

// True when the raw command line only asks for the help or the version, which are answered
// without connecting to a display.
bool StartInfoOnly(int argc, char** argv);

// A request on its way from a second start to the running program; nullopt for anything that
// is not one.
QByteArray EncodeStartRequest(const TStartRequest& request);
std::optional<TStartRequest> DecodeStartRequest(const QByteArray& bytes);
