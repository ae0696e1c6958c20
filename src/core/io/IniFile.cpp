#include "core/io/IniFile.h"
#include "core/Errors.h"
#include "core/io/AtomicFile.h"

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

namespace {

struct Lines {
    std::vector<std::string> lines;
    std::string eol = "\n";
    bool exists = false;
    bool byteOrderMark = false; // kept when the file is written back
    int readError = 0;          // the file is there but could not be read
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

Lines Load(const std::filesystem::path& path) {
    Lines out;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return out;
    // Reads give defaults for a file that cannot be read, but a write must not take it for
    // missing: it would replace every other setting with the one key written.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.readError = errno;
        return out;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) out.readError = errno;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (out.readError) return out;
    out.exists = true;
    // A mark some editors put first would otherwise become part of the first section's name.
    if (text.starts_with(kByteOrderMark)) {
        out.byteOrderMark = true;
        text.erase(0, kByteOrderMark.size());
    }
    if (text.find("\r\n") != std::string::npos) out.eol = "\r\n";
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.lines.push_back(std::move(line));
        start = nl + 1;
    }
    return out;
}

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
std::optional<std::pair<size_t, size_t>> FindSection(const Lines& f, const std::string& section) {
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

std::optional<std::string> FindValue(const Lines& f, const std::string& section,
                                     const std::string& key) {
    auto range = FindSection(f, section);
    if (!range) return std::nullopt;
    for (size_t i = range->first + 1; i < range->second; ++i) {
        auto e = Entry(f.lines[i]);
        if (e && SameName(e->first, key)) return std::string(e->second);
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

} // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    auto value = FindValue(Load(path_), section, key);
    if (!value) return def;
    if (value->size() > MaxValueLength) {
        // Cut where a character starts, never inside one, so the value stays valid UTF-8.
        size_t cut = MaxValueLength;
        while (cut > 0 && (static_cast<unsigned char>((*value)[cut]) & 0xC0) == 0x80)
            --cut;
        value->resize(cut);
    }
    return *value;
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
    return FindSection(Load(path_), section).has_value();
}

std::vector<std::string> IniFile::ReadSectionKeys(const std::string& section) const {
    std::vector<std::string> keys;
    const Lines f = Load(path_);
    auto range = FindSection(f, section);
    if (!range) return keys;
    for (size_t i = range->first + 1; i < range->second; ++i)
        if (auto e = Entry(f.lines[i])) keys.emplace_back(e->first);
    return keys;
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
