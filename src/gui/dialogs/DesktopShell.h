#pragma once
// Small helpers that hand work to the desktop: the help file, web and mail addresses, the folder
// browser and the version text. The bundled guide's pages open in the program's help window
// (HelpWindow.h); other files and addresses go through QDesktopServices (tests intercept with
// QDesktopServices::setUrlHandler), and when the desktop cannot open one a warning says so. The
// folder browser goes through AskFolder.
#include <QString>

#include <cstdint>

// Opens "tsln.chm" in the folder of exePath when it exists and the desktop can show it;
// otherwise the bundled guide's first page <AppDir>/help/index.html in the help window when that
// exists; otherwise does nothing and reports nothing.
void ShowHelp(const QString& exePath);

// Help about one window: like ShowHelp, but the bundled guide opens at that window's page
// ("options.html", "converting.html#progress"); the guide's first page when that page is missing.
void ShowHelpPage(const QString& exePath, const QString& page);

// Opens a web address, a "mailto:" address or a local path, handed over whole (never through a
// shell command line); a local HTML page opens in the help window. An empty target stands for an
// address the build left unset: the bundled guide is opened instead, when it exists.
void OpenURL(const QString& target);

// Shows the folder browser "Select Directory" (folders only). On confirmation folder receives the
// chosen folder; on cancellation it keeps its value. Its value before the call is not used.
void BrowseForFolder(QString& folder);

// The four parts of a version and its flags, as a version resource would hold them.
struct TVersionInfo {
    uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    uint32_t FileFlags = 0; // bit 0: debug build
};
// The version this program was built with.
TVersionInfo CompiledVersion();
// Kind 0 "A.B.C", kind 1 "D", kind 2 "Debug:True"/"Debug:False", any other kind "".
QString VersionText(const TVersionInfo& version, int32_t kind);
QString GetVersionText(int32_t kind);
