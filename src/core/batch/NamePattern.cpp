/*
 * Compiles a name pattern into literal and field pieces, then expands them with an item's tags
 * into a relative ".mp3" path. Parse must succeed before Expand gives the pattern's names, since a
 * failed Parse leaves no pieces. Expand first decides which bracket groups are shown, then joins
 * cleaned values and literals into components, and finally trims and cuts each component. Values
 * are cleaned before joining, so only slashes written in the pattern divide folders.
 */
#include "core/batch/NamePattern.h"
#include "core/io/OutputPath.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr size_t MaxComponent = 255; // bytes, on every common file system
const std::string Extension = ".mp3";

// False for an empty string, which Parse relies on to refuse "{track:}". The unsigned char
// parameter matters: isdigit is undefined for negative values, which UTF-8 bytes can be where char
// is signed.
bool IsNumber(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// "3/12" names track 3 of 12: a name wants the 3.
std::string NumberPart(const std::string& value) {
    // Without a slash, find gives npos and substr keeps the whole value. "3 /12" becomes "3" after
    // trimming.
    return Trimmed(value.substr(0, value.find('/')));
}

// The first four digits in a row: "2019-05-01", "May 2019" and "2019" all give "2019".
std::string YearOf(const std::string& date) {
    // Adding to i rather than subtracting from the size keeps dates shorter than four bytes from
    // wrapping around. The first run wins even inside a longer number: "20190501" gives "2019",
    // "01052019" gives "0105".
    for (size_t i = 0; i + 4 <= date.size(); ++i)
        if (IsNumber(date.substr(i, 4))) return date.substr(i, 4);
    return {};
}

// A field's own value, empty when the item has none.
std::string RawValue(const std::string& field, const TTagData& tags, const std::string& source) {
    if (field == "artist") return tags.Get(TTagField::Artist);
    // The fallback to the artist counts as a value of its own, so a bracket group with
    // {albumartist} is shown when only the artist is set.
    if (field == "albumartist") {
        const std::string& own = tags.Get(TTagField::AlbumArtist);
        return own.empty() ? tags.Get(TTagField::Artist) : own;
    }
    if (field == "album") return tags.Get(TTagField::Album);
    if (field == "title") return tags.Get(TTagField::Title);
    if (field == "track") return NumberPart(tags.Get(TTagField::Track));
    if (field == "disc") return NumberPart(tags.Get(TTagField::DiscNumber));
    if (field == "date") return tags.Get(TTagField::Date);
    if (field == "year") return YearOf(tags.Get(TTagField::Date));
    if (field == "genre") return tags.Get(TTagField::Genre);
    if (field == "composer") return tags.Get(TTagField::Composer);
    if (field == "filename") return FileStem(source);
    if (field == "folder") {
        // Made absolute first so that a bare "song.wav" yields the current folder's name. The
        // error code overload reports failure without throwing, and a file directly in the root
        // gives an empty value.
        std::error_code ec;
        const fs::path folder = fs::absolute(fs::path(source), ec).lexically_normal().parent_path();
        return folder.filename().string();
    }
    return {};
}

// What a field gives outside brackets, where a name must not come out empty.
std::string ShownValue(const std::string& field, const TTagData& tags, const std::string& source) {
    // Fields without a substitute below, such as track or year, may still come back empty; Expand
    // deals with a file name that ends up empty. Inside a shown group the substitutes never apply,
    // because every field there has a value.
    std::string value = RawValue(field, tags, source);
    if (!value.empty()) return value;
    if (field == "artist" || field == "albumartist") return "Unknown Artist";
    if (field == "album") return "Unknown Album";
    if (field == "title") return FileStem(source);
    return value;
}

// Characters a value may not bring into a name: "/" (a folder) and NUL always; for portable
// names also those FAT and exFAT refuse.
std::string CleanValue(const std::string& value, bool portable) {
    std::string out = value;
    // Replaces byte for byte, so the length stays the same. Bytes of multi-byte UTF-8 characters
    // are 0x80 or above and match none of the tests. NUL must be caught first, since strchr would
    // also match it as the list's terminator.
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\0')
            c = '_';
        else if (portable && (u < 0x20 || u == 0x7f || std::strchr("<>:\"\\|?*", c)))
            c = '_';
    }
    return out;
}

// The last touches of one component: no trailing dots or spaces on portable names, never "." or
// "..", at most `limit` bytes.
std::string FinishComponent(std::string part, bool portable, size_t limit) {
    if (portable)
        while (!part.empty() && (part.back() == '.' || part.back() == ' '))
            part.pop_back();
    // On portable names the trimming above has already reduced "." and ".." to nothing, so this
    // matters for the others: ".." becomes "__".
    if (part == "." || part == "..") part.assign(part.size(), '_');
    part = CutUtf8(part, limit);
    // Trimmed again because the cut may have left a dot or space at the end that was in the middle
    // before.
    if (portable)
        while (!part.empty() && (part.back() == '.' || part.back() == ' '))
            part.pop_back();
    return part;
}

} // namespace

std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // The text is longer than the limit here, so text[end] is a valid byte: the first one to be
    // dropped. For "aé" (61 C3 A9) cut to 2 bytes, A9 is a continuation byte, so the end moves
    // back to 1 and "a" remains.
    size_t end = bytes;
    // Back to the first byte of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// May return an empty string, for instance for a portable value of dots only. The limit leaves no
// room for an extension added afterwards.
std::string SafeNameComponent(const std::string& value, bool portable) {
    return FinishComponent(CleanValue(value, portable), portable, MaxComponent);
}

const std::vector<std::string>& TNamePattern::FieldNames() {
    static const std::vector<std::string> names = {"artist", "albumartist", "album",    "title",
                                                   "track",  "disc",        "date",     "year",
                                                   "genre",  "composer",    "filename", "folder"};
    return names;
}

bool TNamePattern::Parse(const std::string& text, std::string& error) {
    pieces_.clear();
    groups_ = 0;
    // Clears the pieces read so far, so a later Expand cannot use half a pattern. The position
    // passed in counts from 0, the message from 1.
    auto fail = [&](const std::string& what, size_t at) {
        error = what + " at character " + std::to_string(at + 1);
        pieces_.clear();
        groups_ = 0;
        return false;
    };
    if (Trimmed(text).empty()) {
        error = "the pattern is empty";
        return false;
    }
    int group = -1;
    size_t groupStart = 0;
    std::string literal;
    // Stores the pending literal under the current group, so it must run before the group changes
    // and before a field is added, or text would land in the wrong group or order.
    auto flush = [&] {
        if (!literal.empty()) pieces_.push_back({literal, {}, 0, group});
        literal.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            const size_t close = text.find('}', i + 1);
            const size_t nextOpen = text.find('{', i + 1);
            // npos is the largest size_t, so having no further "{" never fails the comparison.
            // "{a{title}" is refused at its first brace.
            if (close == std::string::npos || nextOpen < close) return fail("unclosed \"{\"", i);
            std::string inside = text.substr(i + 1, close - i - 1);
            int width = 0;
            if (const size_t colon = inside.find(':'); colon != std::string::npos) {
                const std::string pad = inside.substr(colon + 1);
                // At most two digits keeps stoi from overflowing and the width at 99 or less; "02"
                // gives a width of 2.
                if (!IsNumber(pad) || pad.size() > 2)
                    return fail("padding \"" + pad + "\" is not a number of digits", i + 1 + colon);
                width = std::stoi(pad);
                inside.resize(colon);
            }
            const auto& names = FieldNames();
            if (std::find(names.begin(), names.end(), inside) == names.end())
                return fail("unknown field {" + inside + "}", i);
            flush();
            pieces_.push_back({{}, inside, width, group});
            // The loop's own increment then steps past the closing brace.
            i = close;
        } else if (c == '}') {
            return fail("\"}\" without \"{\"", i);
        } else if (c == '[') {
            if (group >= 0) return fail("\"[\" inside brackets", i);
            flush();
            // Groups are numbered from 0 in order of appearance; Expand uses the number as an
            // index into its list of shown groups.
            group = groups_++;
            groupStart = i;
        } else if (c == ']') {
            if (group < 0) return fail("\"]\" without \"[\"", i);
            flush();
            group = -1;
        } else {
            literal += c;
        }
    }
    if (group >= 0) return fail("unclosed \"[\"", groupStart);
    flush();
    error.clear();
    return true;
}

std::string TNamePattern::Expand(const TTagData& tags, const std::string& source,
                                 bool portable) const {
    // Groups start as shown, so one without fields always appears. The raw value decides, not its
    // substitute: with no artist, "[{artist} - ]{title}" gives just the title, not "Unknown Artist
    // - " before it.
    std::vector<bool> shown(size_t(groups_), true);
    for (const Piece& p : pieces_)
        if (!p.Field.empty() && p.Group >= 0 && RawValue(p.Field, tags, source).empty())
            shown[size_t(p.Group)] = false;

    // Components as the pattern's own "/" divide them; values cannot add any.
    std::vector<std::string> parts(1);
    for (const Piece& p : pieces_) {
        if (p.Group >= 0 && !shown[size_t(p.Group)]) continue;
        if (p.Field.empty()) {
            for (char c : p.Text) {
                if (c == '/')
                    parts.emplace_back();
                else
                    parts.back() += c;
            }
            continue;
        }
        std::string value = ShownValue(p.Field, tags, source);
        // Pads only plain numbers: with {track:02}, "3/12" arrives as "3" and becomes "03", while
        // "A3" and "123" stay as they are.
        if (p.Width > 0 && IsNumber(value) && value.size() < size_t(p.Width))
            value.insert(0, size_t(p.Width) - value.size(), '0');
        parts.back() += CleanValue(value, portable);
    }

    std::string path;
    // Skipping empty folders also means that a leading or doubled "/" in the pattern adds nothing,
    // so the result stays relative.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string folder = FinishComponent(parts[i], portable, MaxComponent);
        if (!folder.empty()) path += folder + "/"; // an empty folder name is no folder
    }
    // Reserves four bytes for the extension: the name is cut to 251 so that it fits 255 with
    // ".mp3".
    std::string name = FinishComponent(parts.back(), portable, MaxComponent - Extension.size());
    // Reached when the pattern ends in "/" or its last part is only fields without values, as
    // "{track}" on an untagged file. The source's name then goes through the same cleaning and
    // limit.
    if (name.empty())
        name = FinishComponent(CleanValue(FileStem(source), portable), portable,
                               MaxComponent - Extension.size());
    // The source's name can vanish too, if portable trimming removes all of it.
    if (name.empty()) name = "_";
    return path + name + Extension;
}
