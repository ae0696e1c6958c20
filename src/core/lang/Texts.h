#pragma once
// The program's texts: one table (TextTable.inc) of ids, language-file keys and the built-in
// English, and a catalog that holds one language's texts. Every window shows its texts through
// it, so a language file reaches every window and a missing key falls back to English.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

enum class TextId {
#define TSLN_TEXT(id, key, english) id,
#include "core/lang/TextTable.inc"
#undef TSLN_TEXT
    Count_
};

struct TextEntry {
    TextId Id;
    const char* Key;
    const char* English;
};

// Every row of the table, in table order (index = the id's value).
std::span<const TextEntry> AllTexts();
const TextEntry& TextEntryOf(TextId id);

class TextCatalog {
public:
    // The built-in English texts.
    TextCatalog();
    // The texts of a language: English (in any case) or an empty name gives the built-in texts;
    // any other name reads its language file, and a key the file lacks (or a missing file) gives
    // the English text.
    static TextCatalog ForLanguage(const std::string& appDir, const std::string& language);

    const std::string& Get(TextId id) const { return texts_[static_cast<size_t>(id)]; }
    // The language the texts came from ("" for the built-in texts).
    const std::string& Language() const { return language_; }

private:
    std::vector<std::string> texts_;
    std::string language_;
};

// The tips file for a language: <language in lower case>.tip in the data folders when it exists
// (e.g. "german.tip"), otherwise "english.tip".
std::string TipsFileNameFor(const std::string& appDir, const std::string& language);
