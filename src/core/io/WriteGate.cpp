/*
 * Judges paths before a file is written, moved or removed; the checks return an empty string for
 * yes and otherwise the reason, which the Gated functions put into their messages. WhyNotWritable
 * looks at what stands at the target, and WhyOutsideFolder at the folders leading to it. TRunFiles
 * keeps a run's files in one list, with maps from identity, entry name and folded name to
 * positions in it. GatedMove and GatedRemove ask these checks first and touch the disk only once
 * they pass.
 */
#include "core/io/WriteGate.h"

#include "core/io/Text.h"
#include "core/io/Trash.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

bool InProc(const std::string& path) {
    return path == "/proc" || path.rfind("/proc/", 0) == 0;
}

// The first step of a chain of links that goes into /proc (a process's open descriptors, as
// /dev/stdout does), or "" when none does; nothing else is asked of what is there.
std::string HopIntoProc(const std::string& path) {
    std::string current = path;
    // The limit ends a loop of links that point at each other, which readlink alone would follow
    // forever.
    for (int hops = 0; hops < 40; ++hops) {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
        // readlink fails on anything that is not a link, so this is the normal end of a chain that
        // never enters /proc.
        if (n < 0) return {};
        std::string next(buffer, size_t(n));
        // A relative link text counts from the folder that holds the link: "../proc/self/fd/1"
        // read from /dev/x becomes /dev/../proc/self/fd/1, which the normalizing below turns into
        // /proc/self/fd/1.
        if (next.empty() || next[0] != '/')
            next = (fs::path(current).parent_path() / next).string();
        current = fs::path(next).lexically_normal().string();
        if (InProc(current)) return current;
    }
    return {};
}

// Compares by path parts, not by leading characters: from /music, "/music/a" gives "a" and passes,
// while "/musicals/a" gives "../musicals/a" and fails. Nothing is read from disk, so callers must
// pass normalized paths.
bool Below(const fs::path& path, const fs::path& folder) {
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    // Links are resolved in the part of the path that exists and the rest is only normalized, so
    // names not made yet work too. On an error, such as a loop of links, the normalized absolute
    // path stands in.
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

fs::path WithoutTrailingSlash(fs::path p) {
    std::string s = p.lexically_normal().string();
    // "/music/" normalizes with its slash kept, so it is cut here; the root "/" alone stays.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Device and inode number, with links followed by stat, so hard links and symbolic links to one
// file give the same text. Empty when nothing can be reached at the path; callers must then go by
// name.
std::string Identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// One code point from UTF-8 at `i` (advanced past it); a stray byte stands for itself.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Continuation bytes (0x80 to 0xBF) get 0 here like ASCII, so one met at the start of a
    // character is returned as a stray byte.
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + size_t(extra) >= s.size()) {
        ++i;
        return b;
    }
    // The shift leaves only the lead byte's payload bits. For C3 84, extra is 1 and the mask 0x1F:
    // 0xC3 gives 3, then 3 << 6 | 4 is 0xC4, a capital A with diaeresis.
    uint32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + size_t(k)]);
        if ((c & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read again as
            // a start of its own.
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += size_t(extra) + 1;
    return cp;
}

// Ranges with a fixed distance add it; in Latin Extended-A capital and small letter alternate,
// with the capital on even values in some stretches and on odd ones in others, hence the parity
// tests. 0xD7 is the multiplication sign and has no small form.
uint32_t Folded(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0) return cp + 1;
    if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
    if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
    if (cp == 0x178) return 0xFF;
    if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1) return cp + 1;
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    return cp;
}

} // namespace

std::string WhyNotWritable(const std::string& target) {
    // /dev/fd/1 is /proc/self/fd/1 by its folder.
    if (const std::string entry = EntryName(target); InProc(entry))
        return "an open file of a process (" + entry + ")";
    // lstat judges the entry itself, so a link is seen as a link here; stat further down asks what
    // it finally leads to.
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return {}; // nothing there (or a folder we cannot see)
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISLNK(st.st_mode)) return std::string("not a regular file (") + KindOf(st.st_mode) + ")";
    // A link is replaced, never followed; but one that stands for a device or a descriptor is
    // what the user meant to write to, and replacing it would break it for everyone.
    if (const std::string proc = HopIntoProc(target); !proc.empty())
        return "a symbolic link to an open file of a process (" + proc + ")";
    struct stat to {};
    if (::stat(target.c_str(), &to) != 0) return {}; // dangling: replaced like any name
    if (S_ISREG(to.st_mode)) return {};
    if (S_ISDIR(to.st_mode)) return std::strerror(EISDIR);
    return std::string("a symbolic link to ") + KindOf(to.st_mode) + ", not to a regular file";
}

std::string WhyOutsideFolder(const std::string& target, const std::string& folder) {
    std::error_code ec;
    const fs::path base = WithoutTrailingSlash(fs::absolute(folder.empty() ? "." : folder, ec));
    const fs::path file = fs::absolute(target, ec).lexically_normal();
    if (!Below(file, base)) return "it is outside the folder " + base.string();
    // The chosen folder may itself be a link, so links below it are compared with the place it
    // really leads to.
    const fs::path resolvedBase = Resolved(base);
    fs::path current = base;
    const fs::path below = file.lexically_relative(base).parent_path();
    // For /music/a/b/c.mp3 below /music this checks /music/a and /music/a/b. The last name is left
    // out, since a link there is replaced, not followed.
    for (const fs::path& part : below) {
        current /= part;
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) break; // made later, as a real folder
        if (!S_ISLNK(st.st_mode)) continue;
        const fs::path leads = Resolved(current);
        if (leads != resolvedBase && !Below(leads, resolvedBase))
            return "the folder " + current.string() + " is a link to " + leads.string() +
                   ", outside " + base.string();
    }
    return {};
}

// Only the folder is resolved: /dev/fd/1 becomes an entry below /proc where /dev/fd links there,
// while a link in the last place keeps its own name.
std::string EntryName(const std::string& path) {
    const fs::path p(path);
    const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    return (Resolved(folder) / p.filename()).string();
}

std::string CaseFolded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const uint32_t cp = NextCodePoint(text, i);
        const uint32_t folded = Folded(cp);
        // Unchanged characters are copied as their original bytes, so a stray byte such as 0x80 is
        // not re-encoded.
        if (folded == cp)
            out.append(text, start, i - start);
        else
            AppendUtf8(out, folded);
    }
    return out;
}

// try_emplace keeps the first file registered under a key, so inputs must be added before outputs
// for Find to prefer them. A file that does not exist yet gets no identity and is found by name
// only.
void TRunFiles::Add(const std::string& path, bool input) {
    const size_t index = entries_.size();
    entries_.push_back({path, input});
    if (const std::string id = Identity(path); !id.empty()) byIdentity_.try_emplace(id, index);
    const std::string name = EntryName(path);
    byName_.try_emplace(name, index);
    if (caseBlind_) byFoldedName_.try_emplace(CaseFolded(name), index);
}

TRunFiles::Match TRunFiles::Find(const std::string& target) const {
    const auto found = [this](size_t index, bool byCase) {
        Match m;
        // Points into entries_, so a Match is valid only until the next Add, which may move the
        // entries.
        m.Path = &entries_[index].Path;
        m.Input = entries_[index].Input;
        m.ByCaseOnly = byCase;
        return m;
    };
    if (const std::string id = Identity(target); !id.empty())
        if (auto it = byIdentity_.find(id); it != byIdentity_.end())
            return found(it->second, false);
    const std::string name = EntryName(target);
    if (auto it = byName_.find(name); it != byName_.end()) return found(it->second, false);
    // Reached only after the exact name missed, which is what makes ByCaseOnly true.
    if (caseBlind_)
        if (auto it = byFoldedName_.find(CaseFolded(name)); it != byFoldedName_.end())
            return found(it->second, true);
    return {};
}

std::string TRunFiles::WhyClashes(const std::string& target) const {
    const Match m = Find(target);
    if (!m) return {};
    const std::string what = m.Input ? "one of this run's inputs" : "one of this run's outputs";
    if (m.ByCaseOnly) return "its name differs only in letter case from " + *m.Path + ", " + what;
    return "it is " + what + " (" + *m.Path + ")";
}

std::string GatedMove(const std::string& from, const std::string& to, const std::string& folder) {
    if (const std::string why = WhyOutsideFolder(from, folder); !why.empty())
        return "Cannot move " + from + ": " + why;
    // The second test reuses why and runs only when the first found nothing, so the message
    // carries the first reason met.
    if (std::string why = WhyOutsideFolder(to, folder);
        !why.empty() || !(why = WhyNotWritable(to)).empty())
        return "Cannot create file " + to + ": " + why;
    if (from == to) return {};
    const std::filesystem::path parent = std::filesystem::path(to).parent_path();
    std::error_code ec;
    // Made only after both names passed, so a refused move leaves no new folders behind. Folders
    // that already exist are no error.
    std::filesystem::create_directories(parent, ec);
    if (ec) return "Cannot create folder " + parent.string() + ": " + ec.message();
    if (::rename(from.c_str(), to.c_str()) != 0)
        return "Cannot move " + from + " to " + to + ": " + std::strerror(errno);
    return {};
}

std::string GatedRemove(const std::string& path, const std::string& folder) {
    if (const std::string why = WhyOutsideFolder(path, folder); !why.empty())
        return "Cannot remove " + path + ": " + why;
    // unlink runs only when the Trash refused the file, so errno below is from unlink and the
    // Trash's own reason is not reported.
    if (MoveToTrash(path).empty() || ::unlink(path.c_str()) == 0) return {};
    return "Cannot remove " + path + ": " + std::strerror(errno);
}
