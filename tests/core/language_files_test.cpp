// The shipped language files and tips against the program's table of texts: every key the
// program reads is in every file, translations are translations, and placeholders survive.
#include "core/io/IniFile.h"
#include "core/lang/LanguageFile.h"
#include "core/lang/Texts.h"
#include "core/lang/TipsFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const Translations[] = {"German", "French", "Spanish", "Russian"};

fs::path SourceData() {
    const char* dir = std::getenv("TSLN_SOURCE_DIR");
    return fs::path(dir ? dir : ".") / "data";
}

// Words that are the same in the language as in English (after the accelerator mark and blanks
// are taken off).
const std::set<std::string> SameWordAllowed = {
    "",        "OK",    "...",     "VBR",  "CRC",  "Mono", "Stereo", "Original",     "Options",
    "General", "Error", "Bitrate", "Mode", "Type", "Tags", "No",     "ReplayGain :", "Album",
    "%1 kB",   "%1 MB", "%1 GB", // the SI units, written so in German and Spanish too
};
// The bitrate's unit is written so in French, German and Spanish too.
const std::set<std::string> SameUnitAllowed = {"%1 kbit/s"};

std::string Plain(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A value no file holds, to tell a missing key from an empty one.
const std::string Missing = "\x01missing";

TEST(LanguageFiles, EveryFileHasEveryKeyTheProgramReads) {
    const fs::path data = SourceData();
    for (const char* language : {"English", "German", "French", "Spanish", "Russian"}) {
        SCOPED_TRACE(language);
        const IniFile ini(data / "language" / (std::string(language) + ".ini"));
        ASSERT_TRUE(fs::exists(ini.FileName()));
        for (const TextEntry& e : AllTexts())
            EXPECT_NE(ini.ReadString("string", e.Key, Missing), Missing) << e.Key;
    }
}

TEST(LanguageFiles, EnglishRepeatsTheBuiltInTexts) {
    const LanguageFile english(SourceData().string(), "English");
    for (const TextEntry& e : AllTexts())
        EXPECT_EQ(english.Text(e.Key), e.English) << e.Key;
}

TEST(LanguageFiles, TranslationsDifferFromEnglishAndKeepPlaceholders) {
    for (const char* language : Translations) {
        SCOPED_TRACE(language);
        const LanguageFile file(SourceData().string(), language);
        ASSERT_TRUE(file.Exists());
        for (const TextEntry& e : AllTexts()) {
            const std::string text = file.Text(e.Key, Missing);
            const std::string english = e.English;
            if (!SameWordAllowed.count(Plain(english)) && !SameUnitAllowed.count(Plain(english))) {
                EXPECT_NE(Plain(text), Plain(english)) << e.Key << " is not translated";
            }
            for (const char* mark : {"%1", "%2"})
                EXPECT_EQ(english.find(mark) == std::string::npos,
                          text.find(mark) == std::string::npos)
                    << e.Key << " " << mark;
            // A blank the program joins to a path must survive the file's trimming.
            if (english.starts_with(' ')) {
                EXPECT_TRUE(text.starts_with(' ')) << e.Key;
            }
            if (english.ends_with(' ')) {
                EXPECT_TRUE(text.ends_with(' ')) << e.Key;
            }
        }
    }
}

TEST(LanguageFiles, CatalogFallsBackToEnglishForAMissingKey) {
    tsln::test::TempDir dir;
    fs::create_directories(dir / "language");
    tsln::test::WriteText(dir / "language" / "Klingon.ini",
                          "[string]\nbutton.cancel=&Qaw'\nbutton.help=\n");
    const TextCatalog k = TextCatalog::ForLanguage(dir.path().string(), "Klingon");
    EXPECT_EQ(k.Get(TextId::ButtonCancel), "&Qaw'");
    EXPECT_EQ(k.Get(TextId::ButtonHelp), ""); // present but empty stays empty
    EXPECT_EQ(k.Get(TextId::ButtonOK), "&OK");
    for (const char* english : {"English", "ENGLISH", ""})
        EXPECT_EQ(TextCatalog::ForLanguage(dir.path().string(), english).Get(TextId::ButtonCancel),
                  "&Cancel");
    // A name that would leave the language folder reads nothing.
    tsln::test::WriteText(dir / "evil.ini", "[string]\nbutton.cancel=bad\n");
    EXPECT_EQ(TextCatalog::ForLanguage(dir.path().string() + "/language", "../evil")
                  .Get(TextId::ButtonCancel),
              "&Cancel");
}

TEST(LanguageFiles, EveryTranslationShipsItsOwnTips) {
    const fs::path data = SourceData();
    const auto english = ReadTipsFile(data / "english.tip");
    ASSERT_TRUE(english && !english->empty());
    for (const char* language : Translations) {
        SCOPED_TRACE(language);
        const std::string name = TipsFileNameFor(data.string(), language);
        EXPECT_NE(name, "english.tip");
        const auto tips = ReadTipsFile(data / name);
        ASSERT_TRUE(tips.has_value());
        EXPECT_EQ(tips->size(), english->size());
        for (size_t i = 0; i < std::min(tips->size(), english->size()); ++i)
            EXPECT_NE((*tips)[i], (*english)[i]) << "tip " << i;
    }
    EXPECT_EQ(TipsFileNameFor(data.string(), "English"), "english.tip");
    EXPECT_EQ(TipsFileNameFor(data.string(), "Klingon"), "english.tip");
    EXPECT_EQ(TipsFileNameFor(data.string(), "../german"), "english.tip");
}

} // namespace
