/*
 * Turns the bytes of a CUE sheet into a TCueSheet. LoadCueSheet checks the size and reads the
 * file; ParseCueSheet converts the text to UTF-8, rejects what does not start like a sheet, then
 * fills the album fields from its own line scan and the rest from libcue. The scan runs first, and
 * its date wins over libcue's. Calls into libcue are made under one process-wide lock.
 */
#include "core/identify/CueSheet.h"

#include "core/io/Text.h"

#include <libcue.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// libcue's parser keeps its state in globals: one sheet at a time, whichever thread asks.
std::mutex libcueMutex;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// 4 MiB, 4194304 bytes; a sheet of exactly that size is still read.
constexpr std::uintmax_t kLargestSheet = 4u << 20;

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80           ? 1
                     : (c >> 5) == 0x6  ? 2
                     : (c >> 4) == 0xE  ? 3
                     : (c >> 3) == 0x1E ? 4
                                        : 0;
        // A lone Windows-1252 letter usually fails here or at the continuation check: in "Caf"
        // plus 0xE9 the last byte announces three bytes where one is left, so the text is taken
        // for Windows-1252.
        if (len == 0 || i + len > s.size()) return false;
        if (len == 2 && c < 0xC2) return false; // overlong
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// 0x80..0x9F of Windows-1252; the five holes keep their Latin-1 control meaning so that no byte
// is lost.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// libcue gives null for a field the sheet lacks, which becomes an empty string. The copy also lets
// the text outlive the Cd it came from.
std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

// A value as a sheet writes it: quoted, or the rest of the line.
std::string Value(std::string_view rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.remove_suffix(1);
    if (rest.size() >= 2 && rest.front() == '"') {
        // The search starts after the opening quote. Text behind the closing quote is dropped;
        // without a closing quote the rest of the line is the value.
        const size_t close = rest.find('"', 1);
        return std::string(
            rest.substr(1, close == std::string_view::npos ? rest.size() - 1 : close - 1));
    }
    return std::string(rest);
}

// What libcue does not hand out: REM GENRE, DISCNUMBER, COMMENT and CATALOG of the album, that
// is before the first TRACK.
void ScanAlbumLines(const std::string& text, TCueSheet& sheet) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first;
        first = AsciiUpper(first);
        // Title, comment and other lines after this belong to tracks and must not overwrite the
        // album's.
        if (first == "TRACK") break;
        const size_t at = line.find_first_not_of(" \t");
        // For a line such as REM GENRE "Rock", rest is first cut to what follows REM, then to what
        // follows GENRE, and Value strips the blanks and quotes to give Rock. A blank line leaves
        // rest empty.
        std::string_view rest =
            std::string_view(line).substr(at == std::string::npos ? line.size() : at);
        rest.remove_prefix(std::min(rest.size(), first.size()));
        if (first == "CATALOG") {
            sheet.Catalog = Value(rest);
            continue;
        }
        if (first != "REM") continue;
        words >> second;
        const std::string key = AsciiUpper(second);
        // Searched with the word as the sheet spells it, since key is already in upper case.
        const size_t keyAt = rest.find(second);
        const std::string value = keyAt == std::string_view::npos
                                      ? std::string()
                                      : Value(rest.substr(keyAt + second.size()));
        if (key == "GENRE")
            sheet.Genre = value;
        else if (key == "DISCNUMBER")
            sheet.Disc = value;
        else if (key == "COMMENT")
            sheet.Comment = value;
        else if (key == "DATE" && sheet.Date.empty())
            sheet.Date = value;
    }
}

// A text whose first word is no sheet keyword is not handed to libcue, which would print a line
// of complaint for every character of, say, a binary file named ".cue".
bool StartsLikeSheet(const std::string& text) {
    static const char* const keywords[] = {
        "REM",       "CATALOG", "CDTEXTFILE", "FILE",       "FLAGS", "INDEX", "ISRC",
        "PERFORMER", "POSTGAP", "PREGAP",     "SONGWRITER", "TITLE", "TRACK"};
    std::istringstream in(text);
    std::string word;
    // An empty or all-blank text has no first word and is refused.
    if (!(in >> word)) return false;
    word = AsciiUpper(word);
    return std::any_of(std::begin(keywords), std::end(keywords),
                       [&word](const char* k) { return word == k; });
}

} // namespace

std::string CueTextToUtf8(std::string_view bytes) {
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    if (ValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Only 0x80 to 0x9F need the table: 0x80 becomes U+20AC, while 0xE9 is already the code
        // point U+00E9.
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

// The sheet is reset first, but a later failure can leave album fields from the scan in it, so use
// it only after true. The error text is set only on failure.
bool ParseCueSheet(std::string_view bytes, TCueSheet& sheet, std::string& error) {
    sheet = TCueSheet{};
    std::string text = CueTextToUtf8(bytes);
    // libcue gets a C string, which would end at the first NUL and silently lose the rest.
    if (text.find('\0') != std::string::npos || !StartsLikeSheet(text)) {
        error = "not a CUE sheet";
        return false;
    }
    ScanAlbumLines(text, sheet);
    std::lock_guard lock(libcueMutex);
    Cd* cd = cue_parse_string(text.c_str());
    if (!cd) {
        error = "not a CUE sheet (it cannot be read)";
        return false;
    }
    // Declared after the lock, so it is destroyed before it: cd_delete still runs with the mutex
    // held, on every return below.
    struct Release {
        Cd* cd;
        ~Release() { cd_delete(cd); }
    } release{cd};
    if (Cdtext* t = cd_get_cdtext(cd)) {
        sheet.Title = Text(cdtext_get(PTI_TITLE, t));
        sheet.Performer = Text(cdtext_get(PTI_PERFORMER, t));
        sheet.Songwriter = Text(cdtext_get(PTI_SONGWRITER, t));
    }
    // Fills in a date only when the scan found none before the first TRACK.
    if (Rem* rem = cd_get_rem(cd); rem && sheet.Date.empty())
        sheet.Date = Text(rem_get(REM_DATE, rem));
    const int count = cd_get_ntrack(cd);
    if (count <= 0) {
        error = "not a CUE sheet (it has no tracks)";
        return false;
    }
    // libcue counts tracks from 1, so i serves both as the lookup index and as Number.
    for (int i = 1; i <= count; ++i) {
        const Track* t = cd_get_track(cd, i);
        if (!t) continue;
        TCueTrack track;
        track.Number = i;
        track.File = Text(track_get_filename(t));
        track.Audio = track_get_mode(t) == MODE_AUDIO;
        track.Index00 = track_get_index(t, 0);
        track.Index01 = track_get_index(t, 1);
        if (Cdtext* ct = track_get_cdtext(t)) {
            track.Title = Text(cdtext_get(PTI_TITLE, ct));
            track.Performer = Text(cdtext_get(PTI_PERFORMER, ct));
            track.Songwriter = Text(cdtext_get(PTI_SONGWRITER, ct));
        }
        track.Isrc = Text(track_get_isrc(t));
        sheet.Tracks.push_back(std::move(track));
    }
    return true;
}

bool LoadCueSheet(const std::string& path, TCueSheet& sheet, std::string& error) {
    std::error_code ec;
    // Asked before opening, so an oversized file is refused without being read into memory.
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot read the sheet: " + ec.message();
        return false;
    }
    if (size > kLargestSheet) {
        error = "not a CUE sheet (too large)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without end-of-file and is reported
    // here, not parsed as an empty sheet.
    if (!in && !in.eof()) {
        error = "cannot read the sheet";
        return false;
    }
    return ParseCueSheet(bytes, sheet, error);
}

bool IsCueSheetName(const std::string& path) {
    // Goes by the name alone and never opens the file. A file named just ".cue" does not count,
    // because std::filesystem sees no extension in a name whose only dot comes first.
    const fs::path p(path);
    return AsciiUpper(p.extension().string()) == ".CUE";
}
