#pragma once
// Where the program finds the files it only reads: the language folder, the tips, the guide. A
// build tree or a portable copy keeps them beside the executable; an installed copy keeps the
// executables in <prefix>/bin and the data in <prefix>/share/tessaline.
#include <filesystem>
#include <string>
#include <vector>

// Folder of the running executable without a trailing "/"; empty when the system cannot tell.
std::string ExecutableDir();

// The data folders searched, in order: the program folder, then <appDir>/../share/tessaline.
std::vector<std::filesystem::path> DataDirsFor(const std::string& appDir);

// True when appDir is the bin folder of an installed copy (a share/tessaline beside it).
bool IsInstalledLayout(const std::string& appDir);

// True where the program keeps its writable files beside itself: a writable program folder that
// is not the bin folder of an installed copy (the build tree, a portable copy).
bool KeepsFilesBeside(const std::string& appDir);

// The output folder offered when the settings name none: <appDir>/output where the program keeps
// its files beside itself; for an installed copy, whose folder is no place for the user's files,
// "Tessaline" in the user's music folder (XDG_MUSIC_DIR of user-dirs.dirs, else ~/Music).
std::string DefaultOutputDirFor(const std::string& appDir);

// A data file or folder given relative to the data root ("language", "english.tip",
// "help/index.html"): the first place where it exists. When it exists nowhere, the path beside the
// executable, so a missing file is reported (or silently skipped) as it always was.
std::filesystem::path DataPathFor(const std::string& appDir, const std::string& relative);

// A local path as a file:// address, with the characters that an address may not hold escaped.
std::string FileUrl(const std::filesystem::path& path);

// The per-user settings folder: $XDG_CONFIG_HOME/tessaline, by default ~/.config/tessaline. Empty
// when neither XDG_CONFIG_HOME nor a home folder can be found.
std::filesystem::path UserConfigDir();

// The bundled guide's page as a file:// address; empty when the guide is not there.
std::string GuidePageUrl(const std::string& appDir, const std::string& page);
