/*
 * Holds the built-in English texts and lays a language file's texts over them. A catalog starts as
 * a full English copy, so Get finds an entry for each id whether or not a language file was read.
 */
#include "core/lang/Texts.h"

#include "core/io/DataPaths.h"
#include "core/lang/LanguageFile.h"

#include <array>
#include <system_error>

namespace {

// Built from the same rows as the TextId enum, in the same order, which is why an id's value can
// serve as the index.
constexpr std::array<TextEntry, static_cast<size_t>(TextId::Count_)> Table = {{
#define TSLN_TEXT(id, key, english) {TextId::id, key, english},
#include "core/lang/TextTable.inc"
#undef TSLN_TEXT
}};

} // namespace

std::span<const TextEntry> AllTexts() {
    return Table;
}

const TextEntry& TextEntryOf(TextId id) {
    return Table[static_cast<size_t>(id)];
}

TextCatalog::TextCatalog() {
    texts_.reserve(Table.size());
    for (const TextEntry& e : Table)
        texts_.emplace_back(e.English);
}

TextCatalog TextCatalog::ForLanguage(const std::string& appDir, const std::string& language) {
    TextCatalog catalog;
    if (language.empty() || IsEnglishLanguage(language)) return catalog;
    const LanguageFile file(appDir, language);
    if (!file.Exists()) return catalog;
    // Set only once the file is known to exist, so a missing file leaves Language() empty.
    catalog.language_ = language;
    for (const TextEntry& e : Table)
        catalog.texts_[static_cast<size_t>(e.Id)] = file.Text(e.Key, e.English);
    return catalog;
}

std::string TipsFileNameFor(const std::string& appDir, const std::string& language) {
    if (!language.empty() && IsSafeLanguageName(language)) {
        std::string lower = language;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        const std::string name = lower + ".tip";
        std::error_code ec;
        // Only the bare name is returned; the caller has to find its folder again.
        if (std::filesystem::is_regular_file(DataPathFor(appDir, name), ec)) return name;
    }
    return "english.tip";
}
