// Help file, addresses, folder browser and version text, with the desktop and the browser
// intercepted.
#include "core/Version.h"
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/settings/ShellUtil.h"
#include "support/TestFiles.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using tsln::test::TempDir;
using tsln::test::WriteText;

// Takes the addresses QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls << url; }
};

class ShellUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedAppDir_ = AppDir;
        AppDir = dir.path().string();
    }
    void TearDown() override {
        AppDir = savedAppDir_;
        SetFolderAnswer({});
    }
    void WriteGuide() const {
        std::filesystem::create_directories(dir / "help");
        WriteText(dir / "help/index.html", "<html></html>");
    }
    QString Exe() const { return QString::fromStdString((dir / "tessaline").string()); }
    TempDir dir;
    UrlRecorder recorder;

private:
    std::string savedAppDir_;
};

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

TEST(VersionText, CompiledVersionIsTheBuildsVersion) {
    EXPECT_EQ(GetVersionText(0).toStdString(), TSLN_VERSION_TEXT);
    EXPECT_EQ(GetVersionText(1).toStdString(), std::to_string(TSLN_VERSION_BUILD));
    EXPECT_EQ(GetVersionText(2).toStdString(), TSLN_DEBUG_FLAG ? "Debug:True" : "Debug:False");
    EXPECT_EQ(GetVersionText(3).toStdString(), "");
}

TEST_F(ShellUtilTest, ShowHelpOpensTheHelpFileBesideTheExecutable) {
    WriteText(dir / "tsln.chm", "help");
    WriteGuide();
    ShowHelp(Exe());
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0],
              QUrl::fromLocalFile(QString::fromStdString((dir / "tsln.chm").string())));
}

TEST_F(ShellUtilTest, ShowHelpFallsBackToTheGuideAndOtherwiseDoesNothing) {
    ShowHelp(Exe());
    EXPECT_TRUE(recorder.urls.isEmpty());

    WriteGuide();
    ShowHelp(Exe());
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), (dir / "help/index.html").string());
}

TEST_F(ShellUtilTest, ShowHelpPageOpensThePageOfTheWindow) {
    WriteGuide();
    WriteText(dir / "help/options.html", "<html></html>");
    struct Case {
        const char* page;
        const char* file;
        const char* fragment;
    } cases[] = {{"options.html#mp3", "options.html", "mp3"},
                 {"options.html", "options.html", ""},
                 {"missing.html#x", "index.html", ""}}; // a page that is not there: the start
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        recorder.urls.clear();
        ShowHelpPage(Exe(), QString::fromLatin1(c.page));
        ASSERT_EQ(recorder.urls.size(), 1);
        EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), (dir / "help" / c.file).string());
        EXPECT_EQ(recorder.urls[0].fragment().toStdString(), c.fragment);
    }
    // A help file beside the program has no pages to name: it opens whole.
    WriteText(dir / "tsln.chm", "help");
    recorder.urls.clear();
    ShowHelpPage(Exe(), QStringLiteral("options.html#mp3"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0],
              QUrl::fromLocalFile(QString::fromStdString((dir / "tsln.chm").string())));
}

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
}

TEST_F(ShellUtilTest, OpenURLOfAnUnsetAddressOpensTheGuideWhenThere) {
    OpenURL(QString());
    EXPECT_TRUE(recorder.urls.isEmpty());
    WriteGuide();
    OpenURL(QString());
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), (dir / "help/index.html").string());
}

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
