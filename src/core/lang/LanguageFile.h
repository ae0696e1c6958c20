#pragma once
// Language files: one INI file per language in the "language" data folder, section "FONT" for the
// main window's font and section "string" for its texts. The main window and the About box read
// them through this unit; a language name is only ever used as a file name inside that folder.
#include "core/io/IniFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The path with one "/" appended, unless it already ends with "/".
std::string AddTrailingBackslash(const std::string& path);

// True when the name, lower-cased in the letters A to Z only, is "english". The built-in texts
// stand for that language, so no file is read for it.
bool IsEnglishLanguage(const std::string& name);

// A name that may be turned into a file name inside the language folder: no "/", no "..", no NUL.
bool IsSafeLanguageName(const std::string& name);

// The language folder of a program folder (beside the executable, or the installed data folder).
std::filesystem::path LanguageFolderFor(const std::string& appDir);

// The entries of the folder whose names end in ".ini" in any case, directories and "." and ".."
// left out, in the order the file system lists them. Empty when the folder does not exist.
std::vector<std::string> ListLanguageFiles(const std::filesystem::path& folder);

// The name a listed file stands for in the menu: its file name less the last four characters.
std::string LanguageNameOf(const std::string& fileName);

// The file of a language: <folder>/<name>.ini, or, as on a file system that ignores case, the
// one entry of the folder whose name matches that without regard to case. nullopt for a name that
// is not safe; a missing file gives the path it would have.
std::optional<std::filesystem::path> LanguageFilePath(const std::string& appDir,
                                                      const std::string& name);

class LanguageFile {
public:
    static constexpr int32_t DefaultCharset = 1;
    static constexpr int32_t DefaultFontSize = 8;

    // A name that is not safe reads like a missing file: every key gives its default.
    LanguageFile(const std::string& appDir, const std::string& name);

    bool Exists() const;
    // "string"/key, or def when the file or key is missing; one pair of quotation marks (" or ')
    // around the whole text is taken off, so a text may begin or end with a blank.
    std::string Text(const std::string& key, const std::string& def = {}) const;
    // "FONT"/"Charset" (default 1), the low 8 bits only.
    int32_t Charset() const;
    // "FONT"/"Size" in points (default 8), as written.
    int32_t FontSize() const;

private:
    std::optional<IniFile> ini_;
};

// One of the About box's own texts ("a80000" to "a80006"): from the file of `language` unless
// that is English in any case (or empty), where the English text is the answer; a key that the
// file lacks gives the English text too.
std::string AboutBoxText(const std::string& appDir, const std::string& language,
                         const std::string& key, const std::string& english);
