#include "gui/dialogs/DesktopShell.h"
#include "gui/common/UiTexts.h"

#include "core/Version.h"
#include "core/io/DataPaths.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/dialogs/HelpWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

namespace {

const QString HelpFileName = QStringLiteral("tsln.chm");

// The guide lies beside the program, or under share/ for an installed copy.
QString GuideFirstPage(const QString& fallbackFolder) {
    const std::string appDir = AppDir.empty() ? fallbackFolder.toStdString() : AppDir;
    return QString::fromStdString(DataPathFor(appDir, "help/index.html").string());
}

bool IsPage(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm");
}

// Pages (the guide) open in the program's help window, which needs no browser; other files go
// to the desktop.
void OpenLocal(const QUrl& url) {
    if (IsPage(url))
        THelpWindow::Open(url);
    else
        OpenOutside(url);
}

void OpenLocalFile(const QString& path) {
    OpenLocal(QUrl::fromLocalFile(path));
}

// The help file needs a viewer of the desktop's; without one the bundled guide still answers.
bool OpenHelpFile(const QString& chm, const QString& guide) {
    if (!QFileInfo(chm).isFile()) return false;
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(chm))) return true;
    if (QFileInfo(guide).isFile()) {
        OpenLocalFile(guide);
        return true;
    }
    OpenOutside(QUrl::fromLocalFile(chm)); // says that nothing could open it
    return true;
}

} // namespace

void ShowHelp(const QString& exePath) {
    const QString folder = QFileInfo(exePath).absolutePath();
    const QString chm = QDir(folder).filePath(HelpFileName);
    const QString guide = GuideFirstPage(folder);
    if (OpenHelpFile(chm, guide)) return;
    if (QFileInfo(guide).isFile()) OpenLocalFile(guide);
}

void ShowHelpPage(const QString& exePath, const QString& page) {
    const QString folder = QFileInfo(exePath).absolutePath();
    const QString chm = QDir(folder).filePath(HelpFileName);
    // The help file holds no pages we could name: it opens at its start.
    if (OpenHelpFile(chm, GuideFirstPage(folder))) return;
    const qsizetype hash = page.indexOf(QLatin1Char('#'));
    const QString file = hash < 0 ? page : page.left(hash);
    const std::string appDir = AppDir.empty() ? folder.toStdString() : AppDir;
    const QString path =
        QString::fromStdString(DataPathFor(appDir, "help/" + file.toStdString()).string());
    if (!QFileInfo(path).isFile()) {
        ShowHelp(exePath);
        return;
    }
    QUrl url = QUrl::fromLocalFile(path);
    if (hash >= 0) url.setFragment(page.mid(hash + 1));
    OpenLocal(url);
}

void OpenURL(const QString& target) {
    if (target.isEmpty()) {
        const QString guide = GuideFirstPage(QCoreApplication::applicationDirPath());
        if (QFileInfo(guide).isFile()) OpenLocalFile(guide);
        return;
    }
    // A text with a scheme ("https:", "mailto:") is an address as it stands; anything else is a
    // path or a bare host name, which fromUserInput turns into a file or web address.
    QUrl url(target, QUrl::TolerantMode);
    if (url.scheme().size() < 2) // no scheme, or a drive-letter-like "c:"
        url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
    OpenLocal(url);
}

void BrowseForFolder(QString& folder) {
    QWidget* owner = QApplication::activeWindow();
    // Where the folder is now is where the user is most likely to choose the next one; the
    // nearest folder that exists stands in for one not made yet.
    QString start = folder.trimmed();
    while (!start.isEmpty() && !QDir(start).exists()) {
        const QString up = QFileInfo(start).path();
        start = up == start ? QString() : up;
    }
    const QString chosen = AskFolder(owner, Tx(TextId::SelectDirectory), start);
    if (!chosen.isEmpty()) folder = QDir::toNativeSeparators(QDir::cleanPath(chosen));
}

TVersionInfo CompiledVersion() {
    TVersionInfo v;
    v.Major = TSLN_VERSION_MAJOR;
    v.Minor = TSLN_VERSION_MINOR;
    v.Release = TSLN_VERSION_PATCH;
    v.Build = TSLN_VERSION_BUILD;
    v.FileFlags = TSLN_DEBUG_FLAG ? 1u : 0u;
    return v;
}

QString VersionText(const TVersionInfo& v, int32_t kind) {
    switch (kind) {
    case 0:
        return QStringLiteral("%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Release);
    case 1:
        return QString::number(v.Build);
    case 2:
        return (v.FileFlags & 1u) ? QStringLiteral("Debug:True") : QStringLiteral("Debug:False");
    default:
        return {};
    }
}

QString GetVersionText(int32_t kind) {
    return VersionText(CompiledVersion(), kind);
}
