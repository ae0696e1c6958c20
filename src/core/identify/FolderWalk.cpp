#include "core/identify/FolderWalk.h"

#include "core/identify/CueImage.h"
#include "core/identify/CueSheet.h"
#include "core/identify/SheetLength.h"
#include "core/io/ReadOnlyFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The extension in lower case with its dot ("" for none).
std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = FoldCase(c);
    return ext;
}

bool OneOf(const std::string& ext, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return ext == n; });
}

struct Walker {
    const TFolderWalkControl& control;
    std::string addedFrom;
    TFolderWalk result;
    size_t seen = 0;
    // Every folder entered, by device and inode: a link to any of them is not followed again.
    std::set<std::pair<dev_t, ino_t>> entered;
    // The starting folder with every link resolved: a link to a folder is followed only when its
    // target lies in here.
    std::string root;
    // Links to folders in the tree, met but not yet followed: they are followed after the whole
    // tree has been walked by its own names, so a folder that has one is listed under it, and a
    // link only brings in what no own name reaches (a hidden folder, say).
    std::vector<std::pair<std::string, struct stat>> links;

    bool Cancelled() {
        if (control.Cancel && control.Cancel->load(std::memory_order_relaxed))
            result.Cancelled = true;
        return result.Cancelled;
    }

    void Walk(const std::string& folder, const struct stat& folderStat) {
        if (!entered.insert({folderStat.st_dev, folderStat.st_ino}).second) return;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, struct stat>> folders;
        {
            std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
            if (!dir) {
                result.Unreadable.push_back(folder + ": " + std::strerror(errno));
                return;
            }
            errno = 0;
            while (const dirent* entry = readdir(dir.get())) {
                // Hidden names, and "." and "..", which start the same way.
                if (entry->d_name[0] != '.') {
                    const std::string path = Join(folder, entry->d_name);
                    struct stat st {};
                    struct stat own {};
                    // stat follows links: a link counts as what it points to; a dangling one
                    // is nothing at all.
                    if (::stat(path.c_str(), &st) == 0) {
                        if (S_ISREG(st.st_mode))
                            files.push_back(entry->d_name);
                        else if (S_ISDIR(st.st_mode) && ::lstat(path.c_str(), &own) == 0 &&
                                 S_ISLNK(own.st_mode))
                            LinkToFolder(path, st);
                        else if (S_ISDIR(st.st_mode))
                            folders.emplace_back(entry->d_name, st);
                    } else if (errno != ENOENT) {
                        result.Unreachable.push_back(path + ": " + std::strerror(errno));
                    }
                }
                errno = 0;
            }
            if (errno != 0) result.Unreadable.push_back(folder + ": " + std::strerror(errno));
        }
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return NaturalCompare(a, b) < 0;
        });
        std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
            return NaturalCompare(a.first, b.first) < 0;
        });
        const std::set<std::string> images =
            control.CueSheets ? ImagesOfSheets(folder, files) : std::set<std::string>{};
        for (const std::string& name : files) {
            if (Cancelled()) return;
            if (images.count(name)) {
                ++result.Skipped;
                continue;
            }
            Take(Join(folder, name.c_str()));
        }
        for (const auto& [name, st] : folders) {
            if (Cancelled()) return;
            Walk(Join(folder, name.c_str()), st);
        }
    }

    // An archive unpacked from anywhere may carry a link to any folder of the user's; what is
    // written beside the files found (MP3s, a trashed source) would land there.
    void LinkToFolder(const std::string& path, const struct stat& st) {
        std::unique_ptr<char, void (*)(void*)> target(::realpath(path.c_str(), nullptr), std::free);
        if (!target) {
            result.Unreachable.push_back(path + ": " + std::strerror(errno));
            return;
        }
        const std::string_view t(target.get());
        const bool inside =
            t == root || (t.size() > root.size() && t.substr(0, root.size()) == root &&
                          (root.back() == '/' || t[root.size()] == '/'));
        if (inside)
            links.emplace_back(path, st);
        else
            result.LinksOut.push_back(path + " -> " + target.get());
    }

    // The links to folders in the tree, each target entered once (the walk of one may meet more).
    void FollowLinks() {
        for (size_t i = 0; i < links.size() && !Cancelled(); ++i) {
            const auto [path, st] = links[i];
            Walk(path, st);
        }
    }

    void Take(std::string path) {
        const TIdentifyResult id = IdentifyWithLength(path);
        ++seen;
        const bool taken = id.Supported() && (control.CueSheets || id.Type != TFileType::CUE);
        if (taken) {
            struct stat st {};
            const uint64_t size = ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
            result.Files.push_back(
                {std::move(path), addedFrom, id.Type, size, id.Tracks, id.Seconds});
        } else {
            ++result.Skipped;
            const bool audio = SkippedFileLooksLikeAudio(path, id);
            result.SkippedFiles.push_back({path, id.RefusedChannels, audio});
        }
        if (control.Progress)
            control.Progress({seen, result.Files.size(),
                              taken ? result.Files.back().Path : result.SkippedFiles.back().Path});
    }

    // The images that sheets in this folder cut into tracks: the sheet stands for them, and an
    // album listed twice would be converted twice.
    static std::set<std::string> ImagesOfSheets(const std::string& folder,
                                                const std::vector<std::string>& names) {
        std::set<std::string> images;
        for (const std::string& name : names) {
            if (!IsCueSheetName(name)) continue;
            TCueSheet sheet;
            std::string error;
            const std::string path = Join(folder, name.c_str());
            if (!LoadCueSheet(path, sheet, error)) continue;
            for (const TCueTrack& track : sheet.Tracks) {
                const std::string image = FindCueImage(path, track.File);
                const size_t slash = image.find_last_of('/');
                // A sheet is never another's image: naming one is that sheet's error, and the
                // named sheet keeps its own place in the list.
                if (image.empty() || IsCueSheetName(image)) continue;
                images.insert(slash == std::string::npos ? image : image.substr(slash + 1));
            }
        }
        return images;
    }

    static std::string Join(const std::string& folder, const char* name) {
        std::string path = folder;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        return path;
    }
};

} // namespace

bool IsCompanionFile(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (OneOf(ext,
              {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".tif", ".tiff", ".m3u", ".m3u8",
               ".pls", ".txt", ".log", ".md5", ".sha1", ".sfv", ".ffp", ".nfo", ".accurip"}))
        return true;
    // A sheet whose image is there goes with that image; one that names nothing is kept apart.
    if (IsCueSheetName(path)) {
        TCueSheet sheet;
        std::string error;
        if (!LoadCueSheet(path, sheet, error)) return false;
        return std::any_of(sheet.Tracks.begin(), sheet.Tracks.end(),
                           [&](const TCueTrack& t) { return !FindCueImage(path, t.File).empty(); });
    }
    return false;
}

bool SkippedFileLooksLikeAudio(const std::string& path, const TIdentifyResult& id) {
    if (id.RefusedChannels) return true;
    if (IsCompanionFile(path)) return false;
    if (OneOf(LowerExtension(path),
              {".wav",  ".wave", ".bwf",  ".rf64", ".w64", ".flac", ".aif", ".aiff",
               ".aifc", ".ogg",  ".oga",  ".opus", ".spx", ".mp3",  ".mp2", ".mpa",
               ".m4a",  ".aac",  ".alac", ".wma",  ".ape", ".wv",   ".mpc", ".tta",
               ".dsf",  ".dff",  ".au",   ".snd",  ".caf", ".mka",  ".ac3", ".dts"}))
        return true;
    // The marks the audio containers open with.
    TReadOnlyFile file;
    unsigned char b[12] = {};
    if (!file.Open(path) || file.ReadAt(0, b, sizeof b) < 4) return false;
    const auto at = [&b](size_t pos, const char* mark) {
        return std::memcmp(b + pos, mark, std::strlen(mark)) == 0;
    };
    return at(0, "fLaC") || at(0, "OggS") || at(0, "ID3") || at(0, "MAC ") || at(0, "wvpk") ||
           at(0, ".snd") || at(0, "caff") || at(0, "RF64") ||
           ((at(0, "RIFF") || at(0, "RIFX")) && at(8, "WAVE")) ||
           (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) || at(4, "ftyp");
}

int NaturalCompare(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    int zerosTie = 0; // fewer leading zeros first, when nothing else tells the names apart
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const size_t zi = i, zj = j;
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            const size_t si = i, sj = j;
            while (i < a.size() && IsDigit(a[i]))
                ++i;
            while (j < b.size() && IsDigit(b[j]))
                ++j;
            // Without their leading zeros the longer run is the larger number.
            if (i - si != j - sj) return (i - si) < (j - sj) ? -1 : 1;
            if (const int c = a.substr(si, i - si).compare(b.substr(sj, j - sj)); c != 0)
                return c < 0 ? -1 : 1;
            if (zerosTie == 0 && (si - zi) != (sj - zj)) zerosTie = (si - zi) < (sj - zj) ? -1 : 1;
            continue;
        }
        const char ca = FoldCase(a[i]), cb = FoldCase(b[j]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    if (zerosTie != 0) return zerosTie;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TFolderWalk WalkFolder(const std::string& folder, const TFolderWalkControl& control) {
    Walker walker{control, folder, {}, 0, {}, {}, {}};
    while (walker.addedFrom.size() > 1 && walker.addedFrom.back() == '/')
        walker.addedFrom.pop_back();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        walker.result.Unreadable.push_back(folder + ": " + std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        walker.result.Unreadable.push_back(folder + ": " + std::strerror(ENOTDIR));
    } else {
        // The folder as given may itself be (or lie under) a link: the user chose it.
        std::unique_ptr<char, void (*)(void*)> real(::realpath(folder.c_str(), nullptr), std::free);
        walker.root = real ? real.get() : folder;
        walker.Walk(walker.addedFrom, st);
        walker.FollowLinks();
    }
    return std::move(walker.result);
}
