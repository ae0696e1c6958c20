#include "core/io/IniFile.h"
#include "core/Errors.h"
#include "core/io/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

struct Lines {
    std::vector<std::string> lines;
    std::string eol = "\n";
    bool exists = false;
    bool byteOrderMark = false; // kept when the file is written back
    int readError = 0;          // the file is there but could not be read
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Names ignore the case of ASCII letters only; other bytes must match as they are.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// The one spelling of a name that SameName takes as the same.
std::string Lower(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        c = LowerAscii(c);
    return s;
}

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// The file's bytes, read whole: false when it is missing or no regular file (reads give their
// defaults), with `readError` set when it is there but cannot be read. One open and one status
// (every read of a value reads the file again), the text in one piece.
bool ReadText(const std::filesystem::path& path, std::string& text, int& readError) {
    // Not blocking on a named pipe put in the file's place; it is refused below as no regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Reads give defaults for a file that cannot be read, but a write must not take it for
        // missing: it would replace every other setting with the one key written.
        const int error = errno;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) readError = error;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Room for one more byte than the file holds, so that the read which finds the end needs no
    // more room; read to the end, as a short read alone does not prove it.
    text.resize(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1);
    size_t size = 0;
    for (;;) {
        if (size == text.size()) text.resize(text.size() * 2); // grown since the status
        const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        if (n <= 0) break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(size);
    return readError == 0;
}

// Calls `line` with each line of `text` (line breaks "\n" or "\r\n", the last line with or
// without one).
template <typename Line> void ForEachLine(std::string_view text, Line line) {
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view l = text.substr(start, nl - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        line(l);
        start = nl + 1;
    }
}

// A mark some editors put first would otherwise become part of the first section's name.
bool DropByteOrderMark(std::string_view& text) {
    if (!text.starts_with(kByteOrderMark)) return false;
    text.remove_prefix(kByteOrderMark.size());
    return true;
}

// For a write: the lines as strings to change.
Lines Load(const std::filesystem::path& path) {
    Lines out;
    std::string text;
    if (!ReadText(path, text, out.readError)) return out;
    out.exists = true;
    std::string_view body(text);
    out.byteOrderMark = DropByteOrderMark(body);
    if (body.find("\r\n") != std::string_view::npos) out.eol = "\r\n";
    ForEachLine(body, [&](std::string_view l) { out.lines.emplace_back(l); });
    return out;
}

// For a read: the lines as views of the text, which the reader keeps (not copied or moved, the
// views pointing into it).
struct TextLines {
    std::string text;
    std::vector<std::string_view> lines;

    explicit TextLines(const std::filesystem::path& path) {
        int error = 0;
        if (!ReadText(path, text, error)) return;
        std::string_view body(text);
        DropByteOrderMark(body);
        size_t count = 1;
        for (const char *p = body.data(), *end = p + body.size();
             (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))); ++p)
            ++count;
        lines.reserve(count);
        ForEachLine(body, [&](std::string_view l) { lines.push_back(l); });
    }
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;
};

// A section header's name, or nullopt when the line is not a header.
std::optional<std::string_view> SectionName(std::string_view line) {
    auto t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// Splits "key=value" into trimmed parts; comment lines and lines without "=" are not entries.
std::optional<std::pair<std::string_view, std::string_view>> Entry(std::string_view line) {
    auto t = Trim(line);
    if (t.empty() || t.front() == ';') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::make_pair(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
}

// Index range [begin, end) of the lines that belong to the first section named `section`
// (begin is the header line), or nullopt.
// `f` is the loaded Lines or TextLines.
template <typename File>
std::optional<std::pair<size_t, size_t>> FindSection(const File& f, const std::string& section) {
    for (size_t i = 0; i < f.lines.size(); ++i) {
        auto name = SectionName(f.lines[i]);
        if (!name || !SameName(*name, section)) continue;
        size_t end = i + 1;
        while (end < f.lines.size() && !SectionName(f.lines[end]))
            ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

std::optional<std::string_view> FindValue(const TextLines& f, const std::string& section,
                                          const std::string& key) {
    auto range = FindSection(f, section);
    if (!range) return std::nullopt;
    for (size_t i = range->first + 1; i < range->second; ++i) {
        auto e = Entry(f.lines[i]);
        if (e && SameName(e->first, key)) return e->second;
    }
    return std::nullopt;
}

void Save(const std::filesystem::path& path, const Lines& f) {
    std::string text(f.byteOrderMark ? kByteOrderMark : std::string_view());
    for (const auto& line : f.lines)
        text += line + f.eol;
    // Through a temporary file and a rename, so a crash or a full disk leaves the old file.
    TAtomicFile out(path.string());
    int e = out.Create();
    if (!e) e = out.Write(text.data(), text.size());
    if (!e) e = out.Commit();
    if (e) throw EIniFileException("Unable to write to " + path.string() + ": " + out.Why(e));
}

// A value as a read gives it: cut where a character starts, never inside one, so a long value
// stays valid UTF-8.
std::string CutValue(std::string_view value) {
    if (value.size() <= IniFile::MaxValueLength) return std::string(value);
    size_t cut = IniFile::MaxValueLength;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(value.substr(0, cut));
}

} // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    const TextLines f(path_); // the value is a view into it
    const auto value = FindValue(f, section, key);
    return value ? CutValue(*value) : def;
}

int32_t IniFile::StrToIntDef(const std::string& text, int32_t def) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return def;
    std::string_view s(text);
    s.remove_prefix(i);

    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    size_t prefix = 0;
    if (s.starts_with("0x") || s.starts_with("0X"))
        prefix = 2;
    else if (s.front() == '$' || s.front() == 'x' || s.front() == 'X')
        prefix = 1;
    if (prefix) {
        s.remove_prefix(prefix);
        if (s.empty() || s.size() > 8) return def;
        uint32_t v = 0;
        for (char c : s) {
            const int d = hexDigit(c);
            if (d < 0) return def;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        return static_cast<int32_t>(v);
    }
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return def;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return def;
        v = v * 10 + (c - '0');
        if (v > int64_t(INT32_MAX) + 1) return def;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return def;
    return static_cast<int32_t>(v);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t def) const {
    return StrToIntDef(ReadString(section, key, ""), def);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const std::string& section) const {
    return FindSection(TextLines(path_), section).has_value();
}

std::vector<std::string> IniFile::ReadSectionKeys(const std::string& section) const {
    std::vector<std::string> keys;
    const TextLines f(path_);
    auto range = FindSection(f, section);
    if (!range) return keys;
    for (size_t i = range->first + 1; i < range->second; ++i)
        if (auto e = Entry(f.lines[i])) keys.emplace_back(e->first);
    return keys;
}

namespace {

IniFile::Entries SectionEntries(const TextLines& f, const std::string& section) {
    IniFile::Entries entries;
    auto range = FindSection(f, section);
    if (!range) return entries;
    // A later key of a name already given never answers a read, so it is left out.
    std::unordered_set<std::string> seen;
    for (size_t i = range->first + 1; i < range->second; ++i) {
        auto e = Entry(f.lines[i]);
        if (e && seen.insert(Lower(e->first)).second)
            entries.emplace_back(std::string(e->first), CutValue(e->second));
    }
    return entries;
}

} // namespace

IniFile::Entries IniFile::ReadSection(const std::string& section) const {
    return SectionEntries(TextLines(path_), section);
}

std::vector<IniFile::Entries>
IniFile::ReadSections(const std::vector<std::string>& sections) const {
    const TextLines f(path_);
    std::vector<Entries> out;
    out.reserve(sections.size());
    for (const std::string& section : sections)
        out.push_back(SectionEntries(f, section));
    return out;
}

namespace {

// Sets key=value in the loaded lines: the first entry of that name in the first section of that
// name keeps its spelling and gets the value; a new key goes after the section's last entry; a
// new section goes at the end of the file.
void Place(Lines& f, const std::string& section, const std::string& key, const std::string& value) {
    const std::string entry = key + "=" + value;
    if (auto range = FindSection(f, section)) {
        size_t lastEntry = range->first;
        for (size_t i = range->first + 1; i < range->second; ++i) {
            auto e = Entry(f.lines[i]);
            if (!e) {
                if (!Trim(f.lines[i]).empty()) lastEntry = i;
                continue;
            }
            if (SameName(e->first, key)) {
                f.lines[i] = std::string(e->first) + "=" + value;
                return;
            }
            lastEntry = i;
        }
        f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), entry);
    } else {
        while (!f.lines.empty() && Trim(f.lines.back()).empty())
            f.lines.pop_back();
        if (!f.lines.empty()) f.lines.emplace_back();
        f.lines.push_back("[" + section + "]");
        f.lines.push_back(entry);
    }
}

// The file as it stands, for a write of `sections`. A line break (a folder may be named with one)
// would end an entry early: the value would not read back, and the rest of it would stand in the
// file as a line of its own, even as another key. Refused like any other write that cannot be
// made, before anything is written.
Lines LoadForWrite(const std::filesystem::path& path, const IniFile::Sections& sections) {
    auto breaks = [](const std::string& text) {
        return text.find_first_of("\r\n") != std::string::npos;
    };
    bool refused = false;
    for (const auto& [section, entries] : sections) {
        refused = refused || breaks(section);
        for (const auto& [key, value] : entries)
            refused = refused || breaks(key) || breaks(value);
    }
    if (refused) throw EIniFileException("Unable to write to " + path.string());
    Lines f = Load(path);
    if (f.readError)
        throw EIniFileException(WithReason("Unable to write to " + path.string(), f.readError));
    return f;
}

} // namespace

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    WriteStrings(section, {{key, value}});
}

void IniFile::WriteStrings(const std::string& section, const Entries& entries) {
    Lines f = LoadForWrite(path_, {{section, entries}});
    for (const auto& [key, value] : entries)
        Place(f, section, key, value);
    Save(path_, f);
}

void IniFile::ReplaceSections(const std::string& prefix, const Sections& sections) {
    Lines f = LoadForWrite(path_, sections);
    for (size_t i = 0; i < f.lines.size();) {
        const auto name = SectionName(f.lines[i]);
        if (!name || name->size() < prefix.size() ||
            !SameName(name->substr(0, prefix.size()), prefix)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < f.lines.size() && !SectionName(f.lines[end]))
            ++end;
        f.lines.erase(f.lines.begin() + std::ptrdiff_t(i), f.lines.begin() + std::ptrdiff_t(end));
    }
    for (const auto& [section, entries] : sections)
        for (const auto& [key, value] : entries)
            Place(f, section, key, value);
    Save(path_, f);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}
