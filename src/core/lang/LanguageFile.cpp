#include "core/lang/LanguageFile.h"

#include <algorithm>
#include <cctype>

#include "core/io/DataPaths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameAsciiNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool EndsWithIni(const std::string& name) {
    return name.size() >= 4 && SameAsciiNoCase(name.substr(name.size() - 4), ".ini");
}

} // namespace

std::string AddTrailingBackslash(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + '/';
}

bool IsEnglishLanguage(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        c = LowerAscii(c);
    return lower == "english";
}

bool IsSafeLanguageName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

fs::path LanguageFolderFor(const std::string& appDir) {
    return DataPathFor(appDir, "language");
}

std::vector<std::string> ListLanguageFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name == "." || name == ".." || !EndsWithIni(name)) continue;
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        names.push_back(name);
    }
    // Directory order on Linux file systems is arbitrary; list the files alphabetically without
    // regard to case, as users know the menu from file managers.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
    });
    return names;
}

std::string LanguageNameOf(const std::string& fileName) {
    return fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
}

std::optional<fs::path> LanguageFilePath(const std::string& appDir, const std::string& name) {
    if (!IsSafeLanguageName(name)) return std::nullopt;
    const fs::path folder = LanguageFolderFor(appDir);
    const std::string fileName = name + ".ini";
    const fs::path exact = AddTrailingBackslash(folder.string()) + fileName;
    std::error_code ec;
    if (fs::exists(exact, ec)) return exact;
    // Names chosen on a system that ignores case ("german" for German.ini, a listed "X.INI"
    // stored as "X") still find their file.
    for (const std::string& entry : ListLanguageFiles(folder))
        if (SameAsciiNoCase(entry, fileName)) return folder / entry;
    return exact;
}

LanguageFile::LanguageFile(const std::string& appDir, const std::string& name) {
    if (auto path = LanguageFilePath(appDir, name)) ini_.emplace(*path);
}

bool LanguageFile::Exists() const {
    std::error_code ec;
    return ini_ && fs::is_regular_file(ini_->FileName(), ec);
}

std::string LanguageFile::Text(const std::string& key, const std::string& def) const {
    if (!ini_) return def;
    std::string text = ini_->ReadString("string", key, def);
    // Blanks around a value are not part of it; a text that needs one at either end (a message
    // the program joins to a path) is written in quotation marks, which are then taken off.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return text;
}

int32_t LanguageFile::Charset() const {
    const int32_t value =
        ini_ ? ini_->ReadInteger("FONT", "Charset", DefaultCharset) : DefaultCharset;
    return value & 0xFF;
}

int32_t LanguageFile::FontSize() const {
    return ini_ ? ini_->ReadInteger("FONT", "Size", DefaultFontSize) : DefaultFontSize;
}

std::string AboutBoxText(const std::string& appDir, const std::string& language,
                         const std::string& key, const std::string& english) {
    if (language.empty() || IsEnglishLanguage(language)) return english;
    return LanguageFile(appDir, language).Text(key, english);
}
