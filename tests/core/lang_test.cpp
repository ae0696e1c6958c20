// Language files, the language-name rules and the tips file, against files made in a temp folder.
#include "core/lang/LanguageFile.h"
#include "core/lang/TipsFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tsln::test::TempDir;
using tsln::test::WriteText;
using Lines = std::vector<std::string>;

// Checks how tip text is split into lines, which language names count as English or as safe, and
// how language files are listed, found and read. Plain string rules are tested from tables of
// cases, while anything touching the disk works in a temporary folder made for that test. The
// LanguageFolder fixture puts files in a "language" folder under that root, and the lookups are
// given the root, not the folder itself. Several tests plant decoy files, so a wrong lookup shows
// up as wrong text instead of passing as a missing file.
TEST(TipsFile, EveryLineIsATipWhateverItsEnd) {
    struct Case {
        std::string text;
        Lines tips;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}}, // a final line end adds no tip
        {"\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\n\nb\n", {"a", "", "", "b"}},
        {std::string("a\nb\0c\nd", 7), {"a", "b"}}, // NUL ends the text
        {"\xEF\xBB\xBFtip", {"tip"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitTipLines(c.text), c.tips) << '"' << c.text << '"';
}

// The optional tells the two cases apart: no value means there is no file, while a file of zero
// bytes gives a list with no tips.
TEST(TipsFile, MissingFileIsNotAnEmptyList) {
    TempDir dir;
    EXPECT_FALSE(ReadTipsFile(dir / "english.tip").has_value());
    WriteText(dir / "english.tip", "");
    ASSERT_TRUE(ReadTipsFile(dir / "english.tip").has_value());
    EXPECT_TRUE(ReadTipsFile(dir / "english.tip")->empty());
    WriteText(dir / "english.tip", "x\r\ny");
    EXPECT_EQ(*ReadTipsFile(dir / "english.tip"), (Lines{"x", "y"}));
}

// The separator added is a forward slash, an empty path becomes "/", and a path already ending in
// one is left alone.
TEST(LanguageNames, TrailingSeparatorEnglishAndSafety) {
    EXPECT_EQ(AddTrailingBackslash(""), "/");
    EXPECT_EQ(AddTrailingBackslash("/opt/tsln"), "/opt/tsln/");
    EXPECT_EQ(AddTrailingBackslash("/opt/tsln/"), "/opt/tsln/");

    for (const char* name : {"english", "English", "ENGLISH", "eNgLiSh"})
        EXPECT_TRUE(IsEnglishLanguage(name)) << name;
    // The whole name must match apart from case: a prefix, a trailing blank or an extra character
    // makes it another language.
    for (const char* name : {"", "englis", "english ", "English2", "Englisch"})
        EXPECT_FALSE(IsEnglishLanguage(name)) << name;

    for (const char* name : {"German", "R&B", "", "x.y", "Español"})
        EXPECT_TRUE(IsSafeLanguageName(name)) << name;
    // A slash or two dots in a row anywhere refuses the name, so "a..b" fails though it leaves no
    // folder, while the single dot in "x.y" passes.
    for (const char* name : {"../German", "..", "a/b", "/etc/x", "a..b"})
        EXPECT_FALSE(IsSafeLanguageName(name)) << name;
    // The explicit length 3 keeps the NUL and the "b" in the string; built from the bare literal
    // it would be just "a", with nothing to refuse.
    EXPECT_FALSE(IsSafeLanguageName(std::string("a\0b", 3)));
}

class LanguageFolder : public ::testing::Test {
protected:
    fs::path Lang() const { return dir / "language"; }
    // Makes the language folder on first use, so a test can look at the missing folder before its
    // first Write.
    void Write(const std::string& fileName, const std::string& text) const {
        fs::create_directories(Lang());
        WriteText(Lang() / fileName, text);
    }
    TempDir dir;
};

TEST_F(LanguageFolder, ListsIniFilesInAnyCaseAlphabetically) {
    EXPECT_TRUE(ListLanguageFiles(Lang()).empty()); // no folder
    Write("Upper.INI", "");
    Write("german.ini", "");
    Write("Mixed.Ini", "");
    Write(".ini", "");
    Write("readme.txt", "");
    Write("German.ini.bak", "");
    // A folder whose name ends in .ini must not be listed as a language.
    fs::create_directories(Lang() / "folder.ini");

    // The order ignores case: by byte value "Mixed.Ini" and "Upper.INI" would come before
    // "german.ini".
    EXPECT_EQ(ListLanguageFiles(Lang()), (Lines{".ini", "german.ini", "Mixed.Ini", "Upper.INI"}));

    EXPECT_EQ(LanguageNameOf("Upper.INI"), "Upper");
    EXPECT_EQ(LanguageNameOf(".ini"), "");
}

TEST_F(LanguageFolder, FileIsFoundAsOnASystemThatIgnoresCase) {
    Write("German.ini", "");
    Write("Upper.INI", "");
    struct Case {
        const char* name;
        const char* file; // expected file name, or "" for none
    } cases[] = {
        {"German", "German.ini"},
        {"german", "German.ini"},
        {"Upper", "Upper.INI"},
        {"Missing", "Missing.ini"}, // the path it would have
    };
    for (const auto& c : cases) {
        const auto path = LanguageFilePath(dir.path().string(), c.name);
        ASSERT_TRUE(path.has_value()) << c.name;
        // The name comes back as spelled on disk, so "german" gives "German.ini"; only when
        // nothing matches is ".ini" added to the name as asked.
        EXPECT_EQ(path->filename().string(), c.file) << c.name;
        EXPECT_EQ(fs::weakly_canonical(path->parent_path()), fs::weakly_canonical(Lang()));
    }
    // An unsafe name gives no path at all, unlike a missing file, which still gets one.
    EXPECT_FALSE(LanguageFilePath(dir.path().string(), "../tsln").has_value());
}

TEST_F(LanguageFolder, ReadsFontAndStringKeys) {
    // Section and key names are written here in other cases than the lookups below use, so
    // matching must ignore case.
    Write("Russian.ini", "[font]\nCHARSET=460\nsize=10\n[STRING]\nA10000=&Файл\n"
                         "b10001=\" уже есть в списке.\"\nb10002='x'\nb10003=\"\nb10008=\n");
    const LanguageFile ru(dir.path().string(), "Russian");
    EXPECT_TRUE(ru.Exists());
    // 460 is 256 + 204, so 204 is left.
    EXPECT_EQ(ru.Charset(), 204); // low 8 bits of 460
    EXPECT_EQ(ru.FontSize(), 10);
    EXPECT_EQ(ru.Text("a10000"), "&Файл");
    EXPECT_EQ(ru.Text("b10001"), " уже есть в списке."); // quotes keep the blanks
    EXPECT_EQ(ru.Text("b10002"), "x");
    EXPECT_EQ(ru.Text("b10003"), "\""); // a lone quotation mark is text
    // A key that is present but empty wins over the default; only an absent key, as a10004 below,
    // gives "def".
    EXPECT_EQ(ru.Text("b10008", "def"), "");
    EXPECT_EQ(ru.Text("a10004"), "");
    EXPECT_EQ(ru.Text("a10004", "def"), "def");
}

TEST_F(LanguageFolder, MissingOrOutsideFileReadsAsEmpty) {
    // A file right beside the language folder must not be reachable through a name.
    WriteText(dir / "tsln.ini", "[FONT]\nCharset=204\nSize=20\n[string]\na10000=outside\n");
    Write("sub.ini", "");
    fs::create_directories(Lang() / "sub");
    // This file exists, so "sub/x" must read as empty because of its slash, not because nothing is
    // there.
    WriteText(Lang() / "sub" / "x.ini", "[string]\na10000=nested\n");
    for (const char* name : {"Missing", "../tsln", "sub/x", ".."}) {
        const LanguageFile file(dir.path().string(), name);
        EXPECT_FALSE(file.Exists()) << name;
        // The values without a file are 1 and 8, unlike the 204 and 20 in the decoy tsln.ini, so
        // reading that file would show.
        EXPECT_EQ(file.Charset(), 1) << name;
        EXPECT_EQ(file.FontSize(), 8) << name;
        EXPECT_EQ(file.Text("a10000"), "") << name;
    }
}

TEST_F(LanguageFolder, AboutBoxTextsComeFromTheFileUnlessEnglish) {
    Write("German.ini", "[string]\na80000=Über Tessaline\n");
    // This text must never appear: for English in any case the caller's own text is used even
    // though a file exists.
    Write("English.ini", "[string]\na80000=From the English file\n");
    const std::string app = dir.path().string();
    struct Case {
        const char* language;
        const char* key;
        const char* english;
        const char* expected;
    } cases[] = {
        {"German", "a80000", "About Tessaline", "Über Tessaline"},
        {"German", "a80005", "&OK", "&OK"}, // missing key: the English text
        {"English", "a80000", "About Tessaline", "About Tessaline"},
        {"ENGLISH", "a80000", "About Tessaline", "About Tessaline"},
        {"", "a80000", "About Tessaline", "About Tessaline"},
        {"Missing", "a80000", "About Tessaline", "About Tessaline"},
        {"../German", "a80000", "About Tessaline", "About Tessaline"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AboutBoxText(app, c.language, c.key, c.english), c.expected) << c.language;
}

} // namespace
