// Help file, the help window, addresses, folder browser and version text, with the desktop
// intercepted.
#include "core/Version.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/dialogs/DesktopShell.h"
#include "gui/dialogs/HelpWindow.h"
#include "support/TestFiles.h"

#include <QDesktopServices>
#include <QDialog>
#include <QObject>
#include <QTextBrowser>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using tsln::test::TempDir;
using tsln::test::WriteText;

// Takes the addresses QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler through the meta-object by the name "Open", so Q_OBJECT, the public
    // slot and this string have to agree. The compiler does not check the name.
    UrlRecorder() {
        // Only these four schemes are caught. An address with another scheme would reach the real
        // desktop, so a test that opens one needs it added here and in Leave().
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    // The handlers are registered for the whole process and point at this object, so they must go
    // before it does. A test may have called Leave() already; removing a handler twice does no
    // harm.
    ~UrlRecorder() override { Leave(); }
    // From now on the desktop has nothing to open anything with (offscreen opens nothing).
    void Leave() {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // In order of arrival. Leave() does not clear the list, so earlier entries still count
    // afterwards.
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls << url; }
};

// Gives each test its own program folder and a fresh recorder. TearDown() runs before the members
// are destroyed, so the help window closes while the folder it reads from still exists.
class ShellUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedAppDir_ = AppDir;
        AppDir = dir.path().string();
    }
    void TearDown() override {
        // The window is shared through Current(), so one left open would break tests that expect
        // none at the start. Deleting null is fine when no help was shown.
        delete THelpWindow::Current();
        AppDir = savedAppDir_;
        // The folder test installs a lambda that refers to its local variables, which must not
        // outlive that test.
        SetFolderAnswer({});
    }
    // The page the help window shows; empty when none is open.
    static QUrl HelpPage() {
        // A window that exists but is hidden counts as no page.
        const THelpWindow* help = THelpWindow::Current();
        return help && help->isVisible() ? help->Page() : QUrl();
    }
    // The path alone: toLocalFile() drops a fragment such as "#mp3", so tests that care about it
    // ask HelpPage().
    std::string HelpFile() const { return HelpPage().toLocalFile().toStdString(); }
    void WriteGuide() const {
        std::filesystem::create_directories(dir / "help");
        WriteText(dir / "help/index.html", "<html></html>");
    }
    // No file is ever created under this name; the tests need only a path inside the temporary
    // folder.
    QString Exe() const { return QString::fromStdString((dir / "tessaline").string()); }
    TempDir dir;
    UrlRecorder recorder;

private:
    std::string savedAppDir_;
};

// Kind 0 joins the first three parts, 1 gives the fourth, 2 the debug state, and any other kind,
// negative ones included, an empty text. Only the lowest bit of the flags counts: 0x3F has it set
// and gives True, 0x3E has the other five bits and gives False. 65535 would turn into -1 if a part
// were read as a signed 16-bit number.
TEST(VersionText, KindsFromTheFourPartsAndTheDebugFlag) {
    struct Case {
        TVersionInfo version;
        int32_t kind;
        const char* expected;
    } cases[] = {
        {{1, 2, 3, 45, 0}, 0, "1.2.3"},
        {{1, 2, 3, 45, 0}, 1, "45"},
        {{2, 0, 0, 7, 0}, 0, "2.0.0"},
        {{2, 0, 0, 7, 0}, 1, "7"},
        {{1, 2, 3, 45, 0}, 2, "Debug:False"},
        {{1, 2, 3, 45, 1}, 2, "Debug:True"},
        {{1, 2, 3, 45, 0x3F}, 2, "Debug:True"},
        {{1, 2, 3, 45, 0x3E}, 2, "Debug:False"},
        {{1, 2, 3, 45, 1}, 3, ""},
        {{1, 2, 3, 45, 1}, -1, ""},
        {{65535, 0, 65535, 65535, 0}, 0, "65535.0.65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionText(c.version, c.kind).toStdString(), c.expected) << "kind " << c.kind;
}

// The expected values come from the build's own macros, so a new version number needs no change
// here.
TEST(VersionText, CompiledVersionIsTheBuildsVersion) {
    EXPECT_EQ(GetVersionText(0).toStdString(), TSLN_VERSION_TEXT);
    EXPECT_EQ(GetVersionText(1).toStdString(), std::to_string(TSLN_VERSION_BUILD));
    EXPECT_EQ(GetVersionText(2).toStdString(), TSLN_DEBUG_FLAG ? "Debug:True" : "Debug:False");
    EXPECT_EQ(GetVersionText(3).toStdString(), "");
}

// Both kinds of help are present, which shows the order of preference: tsln.chm first, the guide
// only once opening that has failed.
TEST_F(ShellUtilTest, ShowHelpOpensTheHelpFileBesideTheExecutableOrElseTheGuide) {
    WriteText(dir / "tsln.chm", "help");
    WriteGuide();
    ShowHelp(Exe());
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0],
              QUrl::fromLocalFile(QString::fromStdString((dir / "tsln.chm").string())));
    EXPECT_EQ(HelpPage(), QUrl());

    // A desktop that cannot show the help file: the guide answers in the program's own window.
    recorder.Leave();
    RecordMessageBoxes boxes;
    ShowHelp(Exe());
    EXPECT_EQ(HelpFile(), (dir / "help/index.html").string());
    // The fallback is silent: no warning appears when the guide can take over.
    EXPECT_TRUE(boxes.Messages().empty());
}

TEST_F(ShellUtilTest, ShowHelpShowsTheGuideInTheHelpWindowAndOtherwiseDoesNothing) {
    // Neither tsln.chm nor the guide exists yet, so this call must leave no window behind.
    ShowHelp(Exe());
    EXPECT_TRUE(recorder.urls.isEmpty());
    EXPECT_EQ(THelpWindow::Current(), nullptr);

    WriteGuide();
    ShowHelp(Exe());
    EXPECT_TRUE(recorder.urls.isEmpty()) << "no browser is needed for the guide";
    EXPECT_EQ(HelpFile(), (dir / "help/index.html").string());
    // A second request reuses the window.
    const THelpWindow* first = THelpWindow::Current();
    ShowHelp(Exe());
    EXPECT_EQ(THelpWindow::Current(), first);
}

TEST_F(ShellUtilTest, ShowHelpPageShowsThePageOfTheWindow) {
    WriteGuide();
    WriteText(dir / "help/options.html", "<html><p>x</p><a name=\"mp3\">MP3</a></html>");
    // The cases share one window and run in order. The last one therefore starts from options.html
    // and must go back to index.html, dropping "#x", rather than stay on the page already shown.
    struct Case {
        const char* page;
        const char* file;
        const char* fragment;
    } cases[] = {{"options.html#mp3", "options.html", "mp3"},
                 {"options.html", "options.html", ""},
                 {"missing.html#x", "index.html", ""}}; // a page that is not there: the start
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ShowHelpPage(Exe(), QString::fromLatin1(c.page));
        EXPECT_EQ(HelpFile(), (dir / "help" / c.file).string());
        EXPECT_EQ(HelpPage().fragment().toStdString(), c.fragment);
    }
    EXPECT_TRUE(recorder.urls.isEmpty());
    // A help file beside the program has no pages to name: it opens whole.
    WriteText(dir / "tsln.chm", "help");
    ShowHelpPage(Exe(), QStringLiteral("options.html#mp3"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0],
              QUrl::fromLocalFile(QString::fromStdString((dir / "tsln.chm").string())));
}

TEST_F(ShellUtilTest, HelpWindowKeepsGuideLinksAndHandsTheRestToTheDesktop) {
    WriteGuide();
    WriteText(dir / "help/options.html", "<html></html>");
    ShowHelp(Exe());
    // Found by object name, so renaming the browser widget in the window breaks this test.
    auto* browser = THelpWindow::Current()->findChild<QTextBrowser*>("HelpBrowser");
    ASSERT_NE(browser, nullptr);

    // Emitting the signal stands in for a click. The link is relative and has to resolve against
    // the page shown, help/index.html, to reach help/options.html.
    emit browser->anchorClicked(QUrl(QStringLiteral("options.html#mp3")));
    EXPECT_EQ(HelpFile(), (dir / "help/options.html").string());
    EXPECT_EQ(HelpPage().fragment(), "mp3");
    EXPECT_TRUE(recorder.urls.isEmpty());

    emit browser->anchorClicked(QUrl(QStringLiteral("https://example.org/lame")));
    emit browser->anchorClicked(QUrl(QStringLiteral("mailto:a@example.org")));
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0].toString(), "https://example.org/lame");
    EXPECT_EQ(recorder.urls[1].toString(), "mailto:a@example.org");
    EXPECT_EQ(HelpFile(), (dir / "help/options.html").string()) << "the guide stays where it was";

    // No browser: the window says so instead of doing nothing.
    recorder.Leave();
    RecordMessageBoxes boxes;
    emit browser->anchorClicked(QUrl(QStringLiteral("https://example.org/lame")));
    const auto warnings = boxes.Texts(MessageKind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains("https://example.org/lame")) << warnings[0].toStdString();
}

TEST_F(ShellUtilTest, HelpFromAModalDialogBelongsToItSoItTakesInput) {
    WriteGuide();
    // The checks below sit in a callback and would pass unnoticed if it were never called; this
    // flag proves that it ran.
    bool checked = false;
    SetModalFormDriver([&](QDialog* form) {
        ShowHelp(Exe());
        const THelpWindow* help = THelpWindow::Current();
        EXPECT_NE(help, nullptr);
        // An ASSERT cannot be used here, since it returns without a value and this lambda returns
        // bool; hence the check for null by hand.
        if (help) {
            // While a modal dialog is open, Qt blocks input to windows that are not its children,
            // so the parent has to be the dialog itself.
            EXPECT_EQ(help->parentWidget(), form);
        }
        checked = true;
        return true;
    });
    ShowModalForm(new QDialog);
    // The driver refers to a local variable and must be removed before the test returns.
    SetModalFormDriver({});
    EXPECT_TRUE(checked);
    // The dialog took its help window with it; the next one belongs to no dialog (and, with no
    // main window here, to nothing).
    ShowHelp(Exe());
    ASSERT_NE(THelpWindow::Current(), nullptr);
    EXPECT_EQ(THelpWindow::Current()->parentWidget(), nullptr);
}

// The address is 24 + 300 + 4 = 328 characters long, so a 255-character limit or a cut at "&"
// would show. The path has a space and a semicolon and no scheme; toLocalFile() gives it back only
// if it was handed over as a file address.
TEST_F(ShellUtilTest, OpenURLHandsTheTargetOverWhole) {
    const QString longAddress =
        QStringLiteral("https://example.org/faq?") + QString(300, QLatin1Char('a')) + "&b=1";
    const QString withSpace = QString::fromStdString((dir / "a b;c.txt").string());
    OpenURL(longAddress);
    OpenURL(QStringLiteral("mailto:support@example.org"));
    OpenURL(withSpace);
    ASSERT_EQ(recorder.urls.size(), 3);
    EXPECT_EQ(recorder.urls[0].toString().toStdString(), longAddress.toStdString());
    EXPECT_EQ(recorder.urls[1].toString().toStdString(), "mailto:support@example.org");
    EXPECT_EQ(recorder.urls[2].toLocalFile().toStdString(), withSpace.toStdString());

    // Without a program to open them with, each says so, naming what it could not open.
    recorder.Leave();
    RecordMessageBoxes boxes;
    OpenURL(QStringLiteral("mailto:support@example.org"));
    OpenURL(withSpace);
    const auto warnings = boxes.Texts(MessageKind::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].contains("mailto:support@example.org"));
    EXPECT_TRUE(warnings[1].contains(withSpace));
}

// The same call is made before and after the guide is written: first nothing opens, then the guide
// does, and the desktop is not asked either time.
TEST_F(ShellUtilTest, OpenURLOfAnUnsetAddressOpensTheGuideWhenThere) {
    OpenURL(QString());
    EXPECT_EQ(THelpWindow::Current(), nullptr);
    WriteGuide();
    OpenURL(QString());
    EXPECT_TRUE(recorder.urls.isEmpty());
    EXPECT_EQ(HelpFile(), (dir / "help/index.html").string());
}

// The folder is passed by reference and serves as both input and result. The lambda reads answer
// anew on each call, so clearing it turns the second call into a cancelled one, and the folder
// chosen first must remain.
TEST_F(ShellUtilTest, BrowseForFolderKeepsTheValueWhenCancelled) {
    QString asked;
    QString answer = QStringLiteral("/chosen/folder");
    SetFolderAnswer([&](const QString& title) {
        asked = title;
        return answer;
    });
    QString folder = QStringLiteral("/before");
    BrowseForFolder(folder);
    EXPECT_EQ(asked.toStdString(), "Select Directory");
    EXPECT_EQ(folder.toStdString(), "/chosen/folder");

    answer.clear();
    BrowseForFolder(folder);
    EXPECT_EQ(folder.toStdString(), "/chosen/folder");
}

} // namespace

#include "shellutil_test.moc"
