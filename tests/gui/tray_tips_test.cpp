// Status bar hints, the tips of the day and the tray icon of the main window.
#include "gui/common/AppState.h"
#include "gui/common/TraySeams.h"
#include "gui/dialogs/TipDialog.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace {

using tsln::test::Child;
using tsln::test::MainWindowFixture;
using tsln::test::WriteText;

const QString EmptyListText = QStringLiteral("Sorry, the list of tips is empty...");

// What one showing of the tip dialog looked like when it opened.
struct Showing {
    QStringList tips;
    QString tip;
    bool nextEnabled = false;
};

class TrayTipsTest : public MainWindowFixture {
protected:
    void TearDown() override {
        SetTrayAvailableOverride(std::nullopt);
        SetTrayBalloonRecorder({});
        MainWindowFixture::TearDown();
    }

    // Every tip dialog is recorded, handed to `act` and closed with "&Close".
    void DriveTipDialogs(std::function<void(TTipDialog&)> act = {}) {
        SetModalFormDriver([this, act](QDialog* form) {
            auto* tips = qobject_cast<TTipDialog*>(form);
            EXPECT_NE(tips, nullptr);
            if (!tips) return false;
            showings.push_back({tips->Tips, tips->LabelTip->text(), tips->ButtonNext->isEnabled()});
            if (act) act(*tips);
            tips->ButtonClose->click();
            EXPECT_FALSE(tips->isVisible());
            return true;
        });
    }
    void WriteTips(const std::string& text) const { WriteText(dir / "english.tip", text); }

    std::vector<Showing> showings;
};

TEST_F(TrayTipsTest, StatusTextOfEachButtonStaysAfterTheMouseLeaves) {
    TMainWindow& w = Start();
    EXPECT_EQ(Child<QLabel>(w, "StatusText")->text(), "");
    EXPECT_EQ(Child<TLedIndicator>(w, "StatusLed")->State(), lsFree);

    const std::pair<unsigned, const char*> codes[] = {
        {0, " Add audio/MP3 source file to the list."},
        {1, " Remove selected files from list."},
        {2, " Converting audio files from one format to another."},
        {3, " Change options."},
        {4, " Get CHM help."},
        {5, ""},
        {4000000000u, ""},
    };
    for (const auto& [code, text] : codes) {
        w.StatusMessageShow(code);
        EXPECT_EQ(Child<QLabel>(w, "StatusText")->text(), text) << code;
    }

    auto moveOver = [](QWidget* widget) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    };
    const std::pair<QToolButton*, unsigned> buttons[] = {
        {Child<QToolButton>(w, "ToolButton1Add"), 0},
        {Child<QToolButton>(w, "ToolButton2Del"), 1},
        {Child<QToolButton>(w, "ToolButton3Convert"), 2},
        {Child<QToolButton>(w, "ToolButton4Option"), 3},
        {Child<QToolButton>(w, "ToolButton5Help"), 4},
    };
    for (const auto& [button, code] : buttons) {
        moveOver(button);
        EXPECT_EQ(Child<QLabel>(w, "StatusText")->text(), codes[code].second)
            << button->objectName().toStdString();
    }
    moveOver(Child<QToolButton>(w, "ToolButton1Add"));
    moveOver(Child<QTreeWidget>(w, "MainListView")->viewport());
    EXPECT_EQ(Child<QLabel>(w, "StatusText")->text(), " Add audio/MP3 source file to the list.");
}

TEST_F(TrayTipsTest, TipDialogShowsTheLinesOfTheTipsFile) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        QStringList tips;
        bool nextEnabled;
    } cases[] = {
        {"no file", std::nullopt, {}, false},
        {"empty file", "", {}, false},
        {"one line", "Only tip\n", {"Only tip"}, false},
        {"empty lines", "a\r\n\r\nb", {"a", "", "b"}, true},
        {"CR ends, NUL stops", std::string("x\ry\0z", 5), {"x", "y"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "english.tip");
        if (c.file) WriteTips(*c.file);
        showings.clear();
        TMainWindow& w = Start();
        DriveTipDialogs();
        w.ShowTips1Click();
        ASSERT_EQ(showings.size(), 1u);
        EXPECT_EQ(showings[0].tips, c.tips);
        EXPECT_EQ(showings[0].nextEnabled, c.nextEnabled);
        if (c.tips.isEmpty())
            EXPECT_EQ(showings[0].tip, EmptyListText);
        else
            EXPECT_TRUE(c.tips.contains(showings[0].tip)) << showings[0].tip.toStdString();
        // The dialog and its list are gone.
        EXPECT_EQ(w.findChild<TTipDialog*>("mxTipDialogMain"), nullptr);
        window.reset();
    }
}

TEST_F(TrayTipsTest, TipDialogLookAndRandomDraws) {
    WriteTips("first\n\nthird\n");
    TMainWindow& w = Start();
    std::set<QString> drawn;
    QStringList chosen;
    DriveTipDialogs([&](TTipDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Tip of the Day");
        EXPECT_EQ(d.LabelHeading->text(), "Did you know...");
        EXPECT_TRUE(d.LabelHeading->font().bold());
        EXPECT_GT(d.LabelHeading->font().pointSizeF(), d.LabelTip->font().pointSizeF());
        EXPECT_EQ(d.ButtonNext->text(), "&Next");
        EXPECT_EQ(d.ButtonClose->text(), "&Close");
        EXPECT_EQ(d.CheckBoxStartup->text(), "&Show tips at startup");
        EXPECT_EQ(d.size(), QSize(432, 220));
        // Every draw comes from the whole list, the empty tip too.
        for (int i = 0; i < 60; ++i) {
            d.ButtonNext->click();
            drawn.insert(d.LabelTip->text());
        }
        d.RandomIndex = [](qsizetype count) { return count - 2; };
        d.ButtonNext->click();
        chosen << d.LabelTip->text();
    });
    w.ShowTips1Click();
    EXPECT_GE(drawn.size(), 2u);
    for (const QString& tip : drawn)
        EXPECT_TRUE((QStringList{"first", "", "third"}).contains(tip)) << tip.toStdString();
    EXPECT_EQ(chosen, QStringList{""});
}

TEST_F(TrayTipsTest, TipsAreReadAgainForEveryShowing) {
    WriteTips("old tip\n");
    TMainWindow& w = Start();
    DriveTipDialogs();
    w.ShowTips1Click();
    WriteTips("new tip\n");
    w.ShowTips1Click();
    ASSERT_EQ(showings.size(), 2u);
    EXPECT_EQ(showings[0].tip, "old tip");
    EXPECT_EQ(showings[1].tip, "new tip");
}

TEST_F(TrayTipsTest, ClosingTheDialogWritesTheStartUpBox) {
    struct Case {
        const char* settings;
        std::optional<bool> tick; // the user's change to the box, none to leave it
        const char* written;
    } cases[] = {
        {"", std::nullopt, "1"},
        {"", false, "0"},
        {"[window]\nstartup=0\n", std::nullopt, "0"},
        {"[window]\nstartup=0\n", true, "1"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(SettingsFile());
        if (*c.settings) WriteSettings(c.settings);
        TMainWindow& w = Start();
        DriveTipDialogs([&](TTipDialog& d) {
            EXPECT_EQ(d.CheckBoxStartup->isChecked(), std::string(c.settings).empty());
            if (c.tick) d.CheckBoxStartup->setChecked(*c.tick);
        });
        w.ShowTips1Click();
        EXPECT_EQ(Setting("startup"), c.written) << c.settings;
        // The next showing in this run opens with the box as it was left.
        std::optional<bool> reopened;
        DriveTipDialogs([&](TTipDialog& d) { reopened = d.CheckBoxStartup->isChecked(); });
        w.ShowTips1Click();
        EXPECT_EQ(reopened, std::string(c.written) == "1") << c.settings;
        window.reset();
    }
}

TEST_F(TrayTipsTest, FirstActivationShowsTheTipsOnceWhenEnabled) {
    WriteTips("tip\n");
    {
        TMainWindow& w = Start();
        DriveTipDialogs();
        EXPECT_TRUE(showings.empty()); // not before the first activation
        w.show();                      // the platform's activation runs FormActivate
        ASSERT_TRUE(QTest::qWaitFor([&] { return showings.size() == 1u; }));
        // The activation also set the tray menu to the shown window.
        EXPECT_FALSE(Child<QAction>(w, "ShowWindow")->isVisible());
        w.FormActivate();
        EXPECT_EQ(showings.size(), 1u);
        window.reset();
    }
    showings.clear();
    WriteSettings("[Window]\nstartup=0\n");
    TMainWindow& w = Start();
    w.FormActivate();
    EXPECT_TRUE(showings.empty());
    // The activation set the tray menu to the hidden window; the first activation has decided
    // about the tips (checked below).
    EXPECT_TRUE(Child<QAction>(w, "ShowWindow")->isVisible());
    EXPECT_FALSE(Child<QAction>(w, "HideWindow")->isVisible());
    // Help > Show Tips shows them all the same; ticking the box there does not bring the
    // start-up tips in this run, not even when the dialog hands activation back as it closes.
    DriveTipDialogs([](TTipDialog& d) { d.CheckBoxStartup->setChecked(true); });
    Child<QAction>(w, "ShowTips1")->trigger();
    EXPECT_EQ(showings.size(), 1u);
    EXPECT_EQ(Setting("startup"), "1");
    w.FormActivate();
    EXPECT_EQ(showings.size(), 1u);
}

TEST_F(TrayTipsTest, TrayMenuHidesAndShowsTheWindow) {
    SetTrayAvailableOverride(true);
    std::vector<TrayBalloon> balloons;
    SetTrayBalloonRecorder([&](const TrayBalloon& b) { balloons.push_back(b); });
    // The balloon's title and text are the language's message texts.
    WriteLanguage("Tray.ini", "[string]\nb10008=Title\nb10009=Text\n");
    WriteSettings("[Window]\nstartup=0\nlanguage=Tray\n");
    TMainWindow& w = Start();
    auto* tray = Child<QSystemTrayIcon>(w, "CoolTrayIcon");
    QAction* showWindow = Child<QAction>(w, "ShowWindow");
    QAction* hideWindow = Child<QAction>(w, "HideWindow");
    EXPECT_EQ(tray->toolTip(), "");
    // Disabled until the first activation: both items, no menu, no balloon.
    EXPECT_TRUE(showWindow->isVisible());
    EXPECT_TRUE(hideWindow->isVisible());
    EXPECT_EQ(tray->contextMenu(), nullptr);
    w.Close2Click();
    EXPECT_TRUE(balloons.empty());

    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->contextMenu() != nullptr; }));
    EXPECT_FALSE(showWindow->isVisible());
    EXPECT_TRUE(hideWindow->isVisible());
    EXPECT_EQ(tray->contextMenu(), Child<QMenu>(w, "PopupMenuTray"));

    hideWindow->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(showWindow->isVisible());
    EXPECT_FALSE(hideWindow->isVisible());

    showWindow->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(showWindow->isVisible());
    EXPECT_TRUE(hideWindow->isVisible());

    w.hide(); // hidden by other means
    EXPECT_TRUE(showWindow->isVisible());
    EXPECT_FALSE(hideWindow->isVisible());

    // An activation delivered after the hide (a window manager sends it late) leaves the menu
    // offering "Show Window", and a click on the icon brings the window back.
    w.FormActivate();
    EXPECT_TRUE(showWindow->isVisible());
    EXPECT_FALSE(hideWindow->isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(showWindow->isVisible());
    EXPECT_TRUE(hideWindow->isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger); // on screen: a click hides it
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(showWindow->isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());

    // A minimised window is out of sight: the menu offers to show it, and both the menu and the
    // icon bring it back unminimised.
    w.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMinimized(); }));
    EXPECT_TRUE(showWindow->isVisible());
    EXPECT_FALSE(hideWindow->isVisible());
    showWindow->trigger();
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(hideWindow->isVisible());
    w.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMinimized(); }));
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());

    Child<QAction>(w, "Close2")->trigger();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].Title, "Title");
    EXPECT_EQ(balloons[0].Text, "Text");
    EXPECT_EQ(balloons[0].Icon, QSystemTrayIcon::Information);
    EXPECT_EQ(balloons[0].TimeoutMs, 10000);
}

TEST_F(TrayTipsTest, TrayExitEndsTheProgramWhileTheWindowIsHidden) {
    SetTrayAvailableOverride(true);
    WriteSettings("[Window]\nstartup=0\n");
    TMainWindow& w = Start();
    auto* tray = Child<QSystemTrayIcon>(w, "CoolTrayIcon");
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->contextMenu() != nullptr; }));
    QAction* trayExit = Child<QAction>(w, "TrayExit");
    EXPECT_TRUE(Child<QMenu>(w, "PopupMenuTray")->actions().contains(trayExit));
    Child<QAction>(w, "HideWindow")->trigger();
    ASSERT_FALSE(w.isVisible());
    trayExit->trigger();
    // Closing went through FormClose: the placement was written.
    EXPECT_EQ(Setting("max"), "0");
    EXPECT_EQ(Setting("width"), std::to_string(w.width()));
}

TEST_F(TrayTipsTest, WithoutNotificationAreaNothingHidesTheWindow) {
    SetTrayAvailableOverride(false);
    std::vector<TrayBalloon> balloons;
    SetTrayBalloonRecorder([&](const TrayBalloon& b) { balloons.push_back(b); });
    WriteSettings("[Window]\nstartup=0\n");
    TMainWindow& w = Start();
    EXPECT_EQ(w.findChild<QSystemTrayIcon*>(), nullptr);
    w.show();
    // The first activation sets the tray menu to the shown window.
    QAction* showWindow = Child<QAction>(w, "ShowWindow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !showWindow->isVisible(); }));

    Child<QAction>(w, "HideWindow")->trigger();
    w.HideWindowClick();
    EXPECT_TRUE(w.isVisible());
    w.Close2Click();
    EXPECT_TRUE(balloons.empty());
    // The rest of the window works as before.
    w.StatusMessageShow(3);
    EXPECT_EQ(Child<QLabel>(w, "StatusText")->text(), " Change options.");
}

} // namespace
