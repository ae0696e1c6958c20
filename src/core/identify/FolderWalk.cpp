#include "core/identify/FolderWalk.h"

#include "core/identify/CueSheet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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

struct Walker {
    const TFolderWalkControl& control;
    std::string addedFrom;
    TFolderWalk result;
    size_t seen = 0;
    // Every folder entered, by device and inode: a link to any of them is not followed again.
    std::set<std::pair<dev_t, ino_t>> entered;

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
                    // stat follows links: a link counts as what it points to; a dangling one
                    // is nothing at all.
                    if (::stat(path.c_str(), &st) == 0) {
                        if (S_ISREG(st.st_mode))
                            files.push_back(entry->d_name);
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

    void Take(std::string path) {
        const TIdentifyResult id = IdentifyFile(path);
        ++seen;
        const bool taken = id.Supported() && (control.CueSheets || id.Type != TFileType::CUE);
        if (taken) {
            struct stat st {};
            const uint64_t size = ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
            result.Files.push_back({std::move(path), addedFrom, id.Type, size, id.Tracks});
        } else {
            ++result.Skipped;
            result.SkippedFiles.push_back({path, id.RefusedChannels});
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
                if (!image.empty()) images.insert(slash == std::string::npos ? image : image.substr(slash + 1));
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
    Walker walker{control, folder, {}, 0, {}};
    while (walker.addedFrom.size() > 1 && walker.addedFrom.back() == '/')
        walker.addedFrom.pop_back();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        walker.result.Unreadable.push_back(folder + ": " + std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        walker.result.Unreadable.push_back(folder + ": " + std::strerror(ENOTDIR));
    } else {
        walker.Walk(walker.addedFrom, st);
    }
    return std::move(walker.result);
}
