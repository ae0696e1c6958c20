// The Help menu of an installed copy: the guide lies in ../share/tessaline/help, not beside the
// program, and the build set no FAQ address.
#include "core/settings/Options.h"
#include "gui/dialogs/HelpWindow.h"
#include "gui/mainwindow/MainWindow.h"
#include "support/MainWindowFixture.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QDesktopServices>
#include <QKeySequence>
#include <QObject>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

namespace {

using tsln::test::Child;
using tsln::test::WriteText;
namespace fs = std::filesystem;

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls << url; }
};

class InstalledHelp : public tsln::test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // A blank and a '#' in the prefix: the page must survive the trip through a file address.
        const fs::path prefix = dir / "opt/my apps#1";
        fs::create_directories(prefix / "bin");
        share = prefix / "share/tessaline";
        fs::create_directories(share / "help");
        for (const char* page : {"index.html", "adding.html", "troubleshooting.html"})
            WriteText(share / "help" / page, "<html></html>");
        AppDir = (prefix / "bin").string();
    }
    fs::path share;
    UrlRecorder recorder;
};

TEST_F(InstalledHelp, ContextAndFaqShowTheSharedGuidePagesInTheHelpWindow) {
    if (!FAQPageAddress.empty()) GTEST_SKIP() << "this build sets a FAQ address";
    TMainWindow& w = Start();
    // F1 and the toolbar's Help: help about the window, and the main window is the list.
    const std::function<void()> asks[] = {
        [&] { Child<QAction>(w, "Context")->trigger(); },
        [&] { Child<QToolButton>(w, "ToolButton5Help")->click(); },
    };
    for (const auto& ask : asks) {
        delete THelpWindow::Current();
        ask();
        ASSERT_NE(THelpWindow::Current(), nullptr);
        const QUrl page = THelpWindow::Current()->Page();
        EXPECT_EQ(fs::path(page.toLocalFile().toStdString()), share / "help/adding.html");
        EXPECT_EQ(page.fragment(), "list");
    }
    EXPECT_EQ(Child<QAction>(w, "Context")->shortcut(), QKeySequence(Qt::Key_F1));
    Child<QAction>(w, "FAQPages1")->trigger();
    EXPECT_EQ(fs::path(THelpWindow::Current()->Page().toLocalFile().toStdString()),
              share / "help/troubleshooting.html");
    EXPECT_TRUE(recorder.urls.isEmpty()) << "the guide needs no browser";
    EXPECT_FALSE(fs::exists(fs::path(AppDir) / "tsln.ini")) << "settings went to the user folder";
    delete THelpWindow::Current();
}

} // namespace

#include "gui/common/AppState.h"
#include "helppages_test.moc"
