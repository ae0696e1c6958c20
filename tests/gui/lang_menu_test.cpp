// The View > Language submenu, applying language files to the main window, and the shipped
// language files.
#include "core/lang/LanguageFile.h"
#include "gui/common/AppState.h"
#include "gui/common/UiTexts.h"
#include "gui/dialogs/AboutDialog.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tsln::test::Child;
using tsln::test::MainWindowFixture;

// What a user sees of a submenu item: the caption with "&&" shown as "&".
QString Shown(const QAction* item) {
    return QString(item->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

std::vector<QAction*> LanguageItems(const TMainWindow& w) {
    const QList<QAction*> actions = Child<QMenu>(w, "Language")->actions();
    return {actions.begin(), actions.end()};
}

QAction* Item(const TMainWindow& w, const QString& shown) {
    for (QAction* a : LanguageItems(w))
        if (Shown(a) == shown) return a;
    ADD_FAILURE() << "no language item " << shown.toStdString();
    return nullptr;
}

// The captions of the items that bear a check mark.
QStringList Checked(const TMainWindow& w) {
    QStringList names;
    for (QAction* a : LanguageItems(w))
        if (a->isChecked()) names << Shown(a);
    return names;
}

// Every translated caption of the main menu, in the order of the language file's keys.
QStringList Captions(const TMainWindow& w) {
    QStringList out;
    for (const QAction* a :
         {Child<QMenu>(w, "File1")->menuAction(), Child<QAction>(w, "Addfile1"),
          Child<QAction>(w, "RemoveSelected1"), Child<QAction>(w, "RemoveAll1"),
          Child<QAction>(w, "Exit1"), Child<QMenu>(w, "VIew1")->menuAction(),
          Child<QAction>(w, "ToolBar"), Child<QAction>(w, "StatusBar"),
          Child<QAction>(w, "SelFlat"), Child<QMenu>(w, "Convert1")->menuAction(),
          Child<QAction>(w, "WAVtoMP31"), Child<QMenu>(w, "Option1")->menuAction(),
          Child<QAction>(w, "General1"), Child<QAction>(w, "MP3Option1"),
          Child<QMenu>(w, "Help")->menuAction(), Child<QAction>(w, "Context"),
          Child<QAction>(w, "FAQPages1"), Child<QAction>(w, "ShowTips1"),
          Child<QAction>(w, "AboutTessaline1")})
        out << a->text();
    return out;
}

fs::path ShippedLanguageFolder() {
    const char* source = std::getenv("TSLN_SOURCE_DIR");
    return fs::path(source ? source : ".") / "data" / "language";
}

const char* const MarkedEnglish = "[string]\na10000=&File (from the file)\nb10000=from the file\n";
const char* const SmallGerman = "[FONT]\nCharset=0\nSize=11\n[string]\na10000=&Datei\n"
                                "a10004=Beenden\nb10000=\"Nicht unterstütztes Dateiformat: \"\n";

class LanguageMenuTest : public MainWindowFixture {};

TEST_F(LanguageMenuTest, StartUpChoosesBuiltInTextsOrTheFileAndMarksTheExactName) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files;
        std::optional<const char*> setting; // the "language" line, none for no settings file
        const char* fileMenu;
        const char* message0;
        QStringList checked;
    } cases[] = {
        {"default English.ini",
         {{"English.ini", MarkedEnglish}},
         std::nullopt,
         "&File",
         "Unsupported file format :",
         {"English"}},
        {"lower-case english.ini",
         {{"english.ini", MarkedEnglish}},
         std::nullopt,
         "&File",
         "Unsupported file format :",
         {}},
        {"setting in capitals",
         {{"English.ini", MarkedEnglish}},
         "ENGLISH",
         "&File",
         "Unsupported file format :",
         {}},
        {"empty setting",
         {{"English.ini", MarkedEnglish}},
         "",
         "&File",
         "Unsupported file format :",
         {}},
        {"German",
         {{"German.ini", SmallGerman}},
         "German",
         "&Datei",
         "Nicht unterstütztes Dateiformat: ",
         {"German"}},
        {"German in other case",
         {{"German.ini", SmallGerman}},
         "german",
         "&Datei",
         "Nicht unterstütztes Dateiformat: ",
         {}},
        {"missing file", {{"German.ini", SmallGerman}}, "Klingon", "", "", {}},
        {"name leaving the folder", {}, "../outside", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "language");
        fs::remove(SettingsFile());
        for (const auto& [name, text] : c.files)
            WriteLanguage(name, text);
        // Reachable from the settings folder if the name were used as a path.
        tsln::test::WriteText(dir / "outside.ini", "[string]\na10000=outside\nb10000=outside\n");
        if (c.setting) WriteSettings(std::string("[Window]\nlanguage=") + *c.setting + "\n");

        TMainWindow& w = Start();
        EXPECT_EQ(Child<QMenu>(w, "File1")->title(), c.fileMenu);
        EXPECT_EQ(w.Messages()[0], c.message0);
        EXPECT_EQ(Checked(w), c.checked);
        // Missing from the file: the English text.
        EXPECT_EQ(Child<QMenu>(w, "Language")->title(), "Language");
        EXPECT_EQ(CurrentLanguage, c.setting.value_or("English"));
        window.reset();
    }
}

TEST_F(LanguageMenuTest, ItemsFollowTheListingAndAnyCaseOfExtension) {
    WriteLanguage("German.ini", SmallGerman);
    WriteLanguage("Upper.INI", "[FONT]\nCharset=204\nSize=12\n[string]\na10000=Upper file\n");
    WriteLanguage("notes.txt", "");
    fs::create_directories(dir / "language" / "folder.ini");
    TMainWindow& w = Start();

    const auto files = ListLanguageFiles(dir / "language");
    const auto items = LanguageItems(w);
    ASSERT_EQ(items.size(), files.size());
    ASSERT_EQ(items.size(), 2u);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->objectName(), QStringLiteral("A%1").arg(i));
        EXPECT_EQ(Shown(items[i]).toStdString(), LanguageNameOf(files[i]));
        EXPECT_EQ(items[i]->parent(), &w);
    }

    // Choosing the upper-case file stores the caption and still finds the file.
    Item(w, "Upper")->trigger();
    EXPECT_EQ(Setting("language"), "Upper");
    EXPECT_EQ(CurrentLanguage, "Upper");
    EXPECT_EQ(Child<QMenu>(w, "File1")->title(), "Upper file");
    // Keys the file lacks leave their items without captions.
    EXPECT_EQ(Child<QAction>(w, "Exit1")->text(), "");
    EXPECT_EQ(w.Charset(), 204);
    EXPECT_EQ(w.font().pointSize(), 12);
    EXPECT_EQ(Checked(w), QStringList{"Upper"});
}

TEST_F(LanguageMenuTest, MissingExitCaptionKeepsTheShortcut) {
    WriteLanguage("NoExit.ini", "[string]\na10000=&Datei\n");
    WriteSettings("[Window]\nlanguage=NoExit\nstartup=0\n");
    TMainWindow& w = Start();
    EXPECT_EQ(Child<QAction>(w, "Exit1")->text(), "");
    EXPECT_EQ(Child<QMenu>(w, "File1")->title(), "&Datei");

    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }));
}

TEST_F(LanguageMenuTest, NameHoldingAmpersandIsShownStoredAndAppliedAsItIs) {
    WriteLanguage("R&B.ini", "[string]\na10000=&Rhythm\nb10000=rnb\n");
    TMainWindow& w = Start();
    QAction* item = Item(w, "R&B");
    ASSERT_NE(item, nullptr);

    item->trigger();
    EXPECT_EQ(Setting("language"), "R&B");
    EXPECT_EQ(CurrentLanguage, "R&B");
    EXPECT_EQ(Child<QMenu>(w, "File1")->title(), "&Rhythm");
    EXPECT_EQ(w.Messages()[0], "rnb");
    EXPECT_EQ(Checked(w), QStringList{"R&B"});

    // The next start finds the stored name's file and marks its item.
    window.reset();
    TMainWindow& again = Start();
    EXPECT_EQ(Child<QMenu>(again, "File1")->title(), "&Rhythm");
    EXPECT_EQ(Checked(again), QStringList{"R&B"});
}

TEST_F(LanguageMenuTest, ClickingEnglishAfterAnotherLanguageReadsTheEnglishFile) {
    WriteLanguage("German.ini", SmallGerman);
    WriteLanguage("English.ini", "[string]\na10000=&File\na10004=Exit\n"); // no message keys
    WriteSettings("[Window]\nlanguage=German\n");
    TMainWindow& w = Start();
    ASSERT_EQ(Child<QMenu>(w, "File1")->title(), "&Datei");
    ASSERT_EQ(w.font().pointSize(), 11);

    Item(w, "English")->trigger();
    EXPECT_EQ(Setting("language"), "English");
    EXPECT_EQ(Child<QMenu>(w, "File1")->title(), "&File");
    EXPECT_EQ(Child<QAction>(w, "Addfile1")->text(), "");
    for (const QString& text : w.Messages())
        EXPECT_EQ(text, "");
    EXPECT_EQ(w.font().pointSize(), 8);
    EXPECT_EQ(w.Charset(), 1);
    EXPECT_EQ(Checked(w), QStringList{"English"});

    // A second click on the checked item leaves the mark where it is, and the next click on
    // another item still takes it away from there.
    Item(w, "English")->trigger();
    EXPECT_EQ(Checked(w), QStringList{"English"});
    Item(w, "German")->trigger();
    EXPECT_EQ(Checked(w), QStringList{"German"});
    // One choice, shown as such: every item in one exclusive group.
    const QActionGroup* group = Item(w, "English")->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isExclusive());
    for (QAction* a : LanguageItems(w))
        EXPECT_EQ(a->actionGroup(), group);
}

TEST_F(LanguageMenuTest, GermanFileGivesGermanMenusAndWarnings) {
    fs::create_directories(dir / "language");
    fs::copy_file(ShippedLanguageFolder() / "German.ini", dir / "language" / "German.ini");
    WriteSettings("[Window]\nlanguage=German\n");
    TMainWindow& w = Start();

    QStringList bar;
    for (const QAction* a : Child<QMenuBar>(w, "MainMenu")->actions())
        if (a->isVisible()) bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&Datei", "&Ansicht", "&Konvertieren", "&Optionen", "&Hilfe"}));
    EXPECT_EQ(Child<QAction>(w, "Exit1")->text(), "Beenden");
    EXPECT_EQ(Child<QAction>(w, "ShowTips1")->text(), "Tipps anzeigen");
    EXPECT_EQ(Child<QAction>(w, "AboutTessaline1")->text(), "Über Tessaline");
    EXPECT_EQ(w.Messages()[0], "Nicht unterstütztes Dateiformat: ");
    EXPECT_EQ(w.Messages()[1], " ist bereits in der Liste.");
    EXPECT_EQ(w.Messages()[2], "Fehler");
    EXPECT_EQ(w.Messages()[8], "Hinweis");
    EXPECT_TRUE(w.Messages()[9].startsWith("Klicken Sie"));
    // Everything else follows the language too: popup and tray menus, hints, column headers.
    EXPECT_EQ(Child<QMenu>(w, "ools1")->title(), "Werkzeuge");
    EXPECT_EQ(Child<QAction>(w, "Addfiles1")->text(), "Dateien hinzufügen");
    EXPECT_EQ(Child<QAction>(w, "HideWindow")->text(), "Fenster ausblenden");
    EXPECT_EQ(Child<QTreeWidget>(w, "MainListView")->headerItem()->text(0), "Dateiname");
    EXPECT_EQ(Child<QToolButton>(w, "ToolButton1Add")->toolTip(), "Hinzufügen");
    w.StatusMessageShow(3);
    EXPECT_EQ(Child<QLabel>(w, "StatusText")->text(), " Optionen ändern.");
}

TEST_F(LanguageMenuTest, AboutBoxReadsItsOwnKeysUnlessEnglish) {
    WriteLanguage("German.ini", "[string]\na80000=Über Tessaline\na80002=&Hilfe\n");
    WriteLanguage("English.ini", "[string]\na80000=From the English file\n");
    struct Seen {
        QString title, help, ok;
    } seen;
    SetModalFormDriver([&](QDialog* form) {
        auto* about = qobject_cast<TAboutDialog*>(form);
        EXPECT_NE(about, nullptr);
        if (about)
            seen = {about->windowTitle(), about->ButtonHelp->text(), about->ButtonOK->text()};
        return true;
    });
    TMainWindow& w = Start();
    for (const auto& [language, title, help] :
         {std::tuple{"German", "Über Tessaline", "&Hilfe"},
          std::tuple{"English", "About Tessaline", "&Help"}}) {
        Item(w, language)->trigger();
        Child<QAction>(w, "AboutTessaline1")->trigger();
        EXPECT_EQ(seen.title, title);
        EXPECT_EQ(seen.help, help);
        EXPECT_EQ(seen.ok, "&OK"); // a key the file lacks keeps its English text
    }
}

TEST_F(LanguageMenuTest, ShippedFilesAreCompleteAndEnglishRepeatsTheBuiltInTexts) {
    std::vector<std::string> keys = {"a10000", "a10001", "a10002", "a10003", "a10004", "a10005",
                                     "a10006", "a10007", "a10008", "a10009", "a10010", "a10011",
                                     "a10012", "a10013", "a10027", "a10028", "a10029", "a10030",
                                     "a10034", "b10000", "b10001", "b10002", "b10008", "b10009"};
    for (int n = 0; n <= 6; ++n)
        keys.push_back("a8000" + std::to_string(n));
    fs::copy(ShippedLanguageFolder(), dir / "language");
    const auto files = ListLanguageFiles(dir / "language");
    EXPECT_GE(files.size(), 4u);
    for (const std::string& file : files) {
        const LanguageFile lang(AppDir, LanguageNameOf(file));
        for (const std::string& key : keys)
            EXPECT_NE(lang.Text(key, "<missing>"), "<missing>") << file << " " << key;
        for (const std::string& key : keys)
            EXPECT_NE(lang.Text(key), "") << file << " " << key;
    }
    EXPECT_EQ(LanguageFile(AppDir, "Russian").Charset(), 204);

    TMainWindow& w = Start(); // built-in texts
    const QStringList builtIn = Captions(w);
    const auto builtInMessages = w.Messages();
    Item(w, "English")->trigger();
    EXPECT_EQ(Captions(w), builtIn);
    EXPECT_EQ(w.Messages(), builtInMessages);
    EXPECT_EQ(w.font().pointSize(), 8);
}

// A user who does not read the window's language finds their own in the menu.
TEST_F(LanguageMenuTest, ShippedLanguagesAreNamedInTheirOwnLanguage) {
    fs::copy(ShippedLanguageFolder(), dir / "language");
    WriteLanguage("Klingon.ini", "[string]\na10000=&File\n"); // names itself nowhere
    TMainWindow& w = Start();
    QStringList shown;
    for (QAction* a : LanguageItems(w))
        shown << Shown(a);
    shown.sort();
    EXPECT_EQ(shown,
              QStringList({"Deutsch", "English", "Español", "Français", "Klingon", "Русский"}));
    Item(w, "Deutsch")->trigger();
    EXPECT_EQ(Setting("language"), "German");
    EXPECT_EQ(Checked(w), QStringList({"Deutsch"}));
}

// The German file at 14 points: every column of the list is wide enough for each text it can
// hold, the hint is German, and sizes and the core's reasons are in German too.
TEST_F(LanguageMenuTest, GermanAtFourteenPointsCutsNoListTextAndWordsReasonsAndSizes) {
    fs::copy(ShippedLanguageFolder(), dir / "language");
    {
        std::string german = tsln::test::ReadText(dir / "language/German.ini");
        german.replace(german.find("Size=8"), 6, "Size=14");
        tsln::test::WriteText(dir / "language/German.ini", german);
    }
    WriteSettings("[Window]\nstartup=0\nlanguage=German\n");
    TMainWindow& w = Start();
    auto* list = Child<QTreeWidget>(w, "MainListView");
    EXPECT_EQ(w.font().pointSize(), 14);
    const QFontMetrics metrics(list->font());
    const QFontMetrics headerMetrics(list->header()->font());
    const struct {
        int column;
        QStringList texts;
    } columns[] = {{1, {"OPUS", "FLAC"}},
                   {2, {SizeText(1023), SizeText(1023ull << 30)}},
                   {3, {"Erfolgreich", "Übersprungen", "Fehler"}}};
    for (const auto& c : columns) {
        for (const QString& text : c.texts)
            EXPECT_GT(list->columnWidth(c.column), metrics.horizontalAdvance(text) + 6)
                << c.column << " " << text.toStdString();
        EXPECT_GT(list->columnWidth(c.column),
                  headerMetrics.horizontalAdvance(list->headerItem()->text(c.column)) + 6);
    }
    EXPECT_EQ(Child<QLabel>(w, "EmptyListHint")->text(),
              "Audiodateien oder Ordner hierher ziehen oder auf Hinzufügen klicken");

    struct Case {
        const char* core;
        const char* german;
    } reasons[] = {
        {"Read Error: /m/a.flac: the FLAC stream is damaged or cut short (bad header)",
         "Lesefehler: /m/a.flac: Der FLAC-Datenstrom ist beschädigt oder abgeschnitten (bad "
         "header)"},
        {"Unsupported WAV format: 6 channels",
         "Nicht unterstütztes WAV-Format: 6 Kanäle (nur Mono und Stereo)"},
        {"Unsupported WAV format: unknown sub-format",
         "Nicht unterstütztes WAV-Format: unbekanntes Unterformat"},
        // A reason inside a reason, and the source named after a fixed one.
        {"Verify failed: Read Error: /m/a.mp3", "Prüfung fehlgeschlagen: Lesefehler: /m/a.mp3"},
        {"Not a WAV file: /m/b.wav", "Keine WAV-Datei: /m/b.wav"},
        // A path that holds a placeholder stays as it is.
        {"Cannot open file /m/100%1 %2.wav: No such file or directory",
         "Datei kann nicht geöffnet werden: /m/100%1 %2.wav: Datei oder Verzeichnis nicht "
         "gefunden"},
        {"Same output file as /m/song.flac", "Dieselbe Ausgabedatei wie /m/song.flac"},
        {"Something the texts do not know", "Something the texts do not know"},
    };
    for (const Case& c : reasons)
        EXPECT_EQ(TxReason(std::string(c.core)).toStdString(), c.german);

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SizeText(44), "44 Byte");
    EXPECT_EQ(SizeText(1100), "1,07 kB");
    QLocale::setDefault(saved);
    Item(w, "English")->trigger();
    EXPECT_EQ(TxReason(std::string(reasons[0].core)).toStdString(), reasons[0].core);
    EXPECT_EQ(SizeText(44), "44 bytes");
}

} // namespace
