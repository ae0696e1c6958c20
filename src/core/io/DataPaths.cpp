/*
 * Works out where the program finds its data and where its settings and output go. Data is looked
 * for beside the executable first, then in a share folder reached from there. If that share folder
 * exists the program counts as installed, and output then goes to the user's music folder;
 * otherwise it stays beside the program when that folder is writable.
 */
#include "core/io/DataPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const char* const ShareSubdir = "../share/tessaline";
}

std::string ExecutableDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return exe.parent_path().string();
}

std::vector<fs::path> DataDirsFor(const std::string& appDir) {
    const fs::path dir(appDir);
    // The order is the search order, and IsInstalledLayout relies on the share folder being
    // second. For "/usr/bin" it is "/usr/share/tessaline".
    return {dir, (dir / ShareSubdir).lexically_normal()};
}

bool IsInstalledLayout(const std::string& appDir) {
    // An empty folder would make the share path relative to the current directory.
    if (appDir.empty()) return false;
    std::error_code ec;
    return fs::is_directory(DataDirsFor(appDir)[1], ec);
}

fs::path DataPathFor(const std::string& appDir, const std::string& relative) {
    const auto dirs = DataDirsFor(appDir);
    for (const auto& dir : dirs) {
        std::error_code ec;
        const fs::path candidate = dir / relative;
        if (fs::exists(candidate, ec)) return candidate;
    }
    // With no match the path beside the program is returned although nothing exists there, so a
    // caller has to check it, as GuidePageUrl does.
    return dirs.front() / relative;
}

std::string FileUrl(const fs::path& path) {
    const std::string text = fs::absolute(path).lexically_normal().string();
    std::string url = "file://";
    // Bytes are taken unsigned so that those above 0x7F print as two hex digits and fit `esc`: "é"
    // in UTF-8 becomes "%C3%A9".
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
                           c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            url += esc;
        }
    }
    return url;
}

namespace {

std::string HomeDir() {
    // A HOME that is unset or relative is passed over for the password database's entry.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// $XDG_CONFIG_HOME, or ~/.config; a relative XDG_CONFIG_HOME is invalid and must be ignored.
fs::path ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const std::string home = HomeDir();
    return home.empty() ? fs::path() : fs::path(home) / ".config";
}

// The user's music folder as the desktop's user-dirs.dirs names it ("$HOME/..." or an absolute
// path), else ~/Music.
fs::path MusicDir(const std::string& home) {
    const fs::path config = ConfigHome();
    if (!config.empty()) {
        std::ifstream in(config / "user-dirs.dirs");
        const std::string key = "XDG_MUSIC_DIR=";
        for (std::string line; std::getline(in, line);) {
            // The key must start the line, so a commented-out entry does not match.
            if (line.rfind(key, 0) != 0) continue;
            std::string value = line.substr(key.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // Only a leading $HOME is expanded: with home "/home/u", "$HOME/Musik" becomes
            // "/home/u/Musik". A value that is still relative is skipped and the search goes on.
            if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
            if (!value.empty() && value[0] == '/') return fs::path(value).lexically_normal();
        }
    }
    return fs::path(home) / "Music";
}

} // namespace

bool KeepsFilesBeside(const std::string& appDir) {
    // Creating files in a folder takes both write and search permission.
    return !IsInstalledLayout(appDir) &&
           access(appDir.empty() ? "." : appDir.c_str(), W_OK | X_OK) == 0;
}

fs::path UserConfigDir() {
    const fs::path config = ConfigHome();
    return config.empty() ? fs::path() : config / "tessaline";
}

std::string DefaultOutputDirFor(const std::string& appDir) {
    if (KeepsFilesBeside(appDir)) return appDir + "/output";
    const std::string home = HomeDir();
    if (home.empty()) return appDir + "/output";
    return (MusicDir(home) / "Tessaline").string();
}

std::string GuidePageUrl(const std::string& appDir, const std::string& page) {
    const fs::path file = DataPathFor(appDir, "help/" + page);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    return FileUrl(file);
}
