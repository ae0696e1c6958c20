/*
 * Turns a command line into a request or a text to print, and packs a request into bytes that
 * another process can unpack. StartInfoOnly looks at the raw arguments and needs no application
 * object; ReadStartArguments does the full parsing. Paths become absolute while the caller's
 * working folder is known, since the process that decodes them may run in another one, and
 * DecodeStartRequest refuses relative paths.
 */
#include "gui/common/StartRequest.h"

#include "core/Version.h"

#include <QCommandLineParser>
#include <QDataStream>
#include <QDir>
#include <QIODevice>
#include <QRegularExpression>

#include <cstring>

namespace {

// Bumped whenever the encoding changes, so that an older running program refuses a newer start's
// request instead of misreading it.
constexpr quint32 RequestMagic = 0x54534c31; // "TSL1"

const char* const Summary =
    "Tessaline: collect audio files in a list and convert them to MP3 in batches.";

} // namespace

TStartArguments ReadStartArguments(const QStringList& arguments, const QString& workingDir) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Summary));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption convert(
        QStringLiteral("convert"),
        QStringLiteral("Open the convert dialog for the files at once, once they are listed."));
    const QCommandLineOption newWindow(
        QStringLiteral("new-window"),
        QStringLiteral("Open a window of its own instead of handing the files to the Tessaline "
                       "that is already running."));
    parser.addOptions({help, version, convert, newWindow});
    parser.addPositionalArgument(
        QStringLiteral("FILE|FOLDER"),
        QStringLiteral("Audio files to add to the list, and folders whose audio files are added."),
        QStringLiteral("[FILE|FOLDER...]"));

    TStartArguments result;
    // parse() only reports, where process() would print and end the program itself. Errors come
    // first, so an unknown option beside --help gives the error and code 2; --help in turn wins
    // over --version.
    if (!parser.parse(arguments)) {
        result.Exit = true;
        result.ExitCode = 2;
        result.Text = QStringLiteral("tessaline: %1 (see --help)\n").arg(parser.errorText());
        return result;
    }
    if (parser.isSet(help)) {
        result.Exit = true;
        result.Text = parser.helpText();
        // Without an application object the parser cannot name the program.
        result.Text.replace(QRegularExpression(QStringLiteral("^Usage: \\S*")),
                            QStringLiteral("Usage: tessaline"));
        return result;
    }
    if (parser.isSet(version)) {
        result.Exit = true;
        result.Text = QStringLiteral("tessaline %1\n").arg(QString::fromLatin1(TSLN_VERSION_TEXT));
        return result;
    }
    const QDir base(workingDir);
    // From /home/u, "music/../a.wav" becomes /home/u/a.wav, and an absolute path is only cleaned.
    // An empty argument is skipped because it would resolve to the working folder itself.
    for (const QString& arg : parser.positionalArguments())
        if (!arg.isEmpty()) result.Request.Paths << QDir::cleanPath(base.absoluteFilePath(arg));
    result.Request.Convert = parser.isSet(convert);
    result.Request.NewWindow = parser.isSet(newWindow);
    return result;
}

bool StartInfoOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // What follows "--" is a file name, so "tessaline -- --help" asks for a file called
        // --help.
        if (std::strcmp(a, "--") == 0) return false;
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0 ||
            std::strcmp(a, "-v") == 0 || std::strcmp(a, "--version") == 0)
            return true;
    }
    return false;
}

QByteArray EncodeStartRequest(const TStartRequest& request) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the format, so two programs built with different Qt releases still read each other's
    // bytes.
    out.setVersion(QDataStream::Qt_6_4);
    // NewWindow is not sent, so a decoded request has it false.
    out << RequestMagic << request.Paths << request.Convert;
    return bytes;
}

std::optional<TStartRequest> DecodeStartRequest(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    TStartRequest request;
    in >> magic;
    // Input too short to hold the number leaves it 0 and is refused here too.
    if (magic != RequestMagic) return std::nullopt;
    in >> request.Paths >> request.Convert;
    // The status catches data that is cut off, atEnd() catches bytes left over.
    if (in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
    for (const QString& path : request.Paths)
        if (!QDir::isAbsolutePath(path)) return std::nullopt;
    return request;
}
