// The main window's start-up, layout persistence, View toggles and the GUI seams.
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/dialogs/AboutDialog.h"
#include "gui/dialogs/Id3EditorDialog.h"
#include "gui/mainwindow/MainWindow.h"
#include "support/Child.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using tsln::test::Child;
using tsln::test::TempDir;
using tsln::test::WriteText;

namespace {

// Drives a real main window against a settings file in a temporary folder and checks both what the
// window shows and what reaches the file. A test builds the window with Start(), acts on it, then
// reads the file through Ini() and WindowInt(). A restart is played by letting one window go out
// of scope and starting another over the same file. The folders are set before a window exists,
// and message boxes are collected in a recorder the tests can query. Two tests without the fixture
// cover the error guard and the freeing of modal forms.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppDir = dir.path().string();
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
        // The flag is a global that outlives a window. Starting from false means a later true was
        // put there by the start-up under test.
        FlatLook = false;
    }
    // A driver may capture a test's locals by reference, so it is dropped here before another test
    // could call it through dead references.
    void TearDown() override { SetModalFormDriver({}); }

    std::unique_ptr<TMainWindow> Start() { return std::make_unique<TMainWindow>(); }
    // A new IniFile is built on each call, so a check after a toggle does not reuse values read
    // before it.
    IniFile Ini() const { return IniFile(SettingsFile()); }
    // A missing key comes back as -9999, which no test expects, so an absent entry fails the
    // comparison instead of passing as 0.
    int WindowInt(const char* key) const { return Ini().ReadInteger("WINDOW", key, -9999); }
    static QSize Screen() { return QGuiApplication::primaryScreen()->geometry().size(); }

    TempDir dir;
    RecordMessageBoxes boxes;
};

TEST_F(MainWindowTest, FirstStartWithoutSettingsFile) {
    // The defaults below mean something only if nothing was stored before, so the test stops here
    // when a file already exists.
    ASSERT_FALSE(std::filesystem::exists(SettingsFile()));
    auto w = Start();

    EXPECT_EQ(w->windowTitle(), "Tessaline 1.23");
    EXPECT_EQ(w->size(), QSize(638, 468));
    // Centred on the full screen rectangle: on a 1920 x 1080 screen this is (1920 - 638) / 2 = 641
    // and (1080 - 468) / 2 = 306.
    EXPECT_EQ(w->pos(), QPoint((Screen().width() - 638) / 2, (Screen().height() - 468) / 2));
    EXPECT_FALSE(w->isMaximized());
    // isHidden() tells whether the bar itself was hidden. isVisible() would also be false as long
    // as the window has not been shown.
    EXPECT_FALSE(Child<QWidget>(*w, "MainControlBar")->isHidden());
    EXPECT_TRUE(Child<QAction>(*w, "ToolBar")->isChecked());
    EXPECT_FALSE(Child<QStatusBar>(*w, "FormMainmxStatusBar")->isHidden());
    EXPECT_TRUE(Child<QAction>(*w, "StatusBar")->isChecked());
    EXPECT_TRUE(FlatLook);
    EXPECT_TRUE(Child<QAction>(*w, "SelFlat")->isChecked());
    EXPECT_EQ(Child<TLedIndicator>(*w, "StatusLed")->State(), lsFree);
    EXPECT_TRUE(boxes.Messages().empty());

    // Only "flat" is written at start, under the header a fresh file gets.
    const std::string text = tsln::test::ReadText(SettingsFile());
    EXPECT_NE(text.find("[WINDOW]"), std::string::npos) << text;
    // Comparing the whole key list also fails if start-up stores the placement. The section is
    // asked for as "Window" although the file says [WINDOW], so the lookup has to ignore case.
    EXPECT_EQ(Ini().ReadSectionKeys("Window"), std::vector<std::string>{"flat"});
    EXPECT_EQ(WindowInt("flat"), 1);
}

TEST_F(MainWindowTest, ClosingStoresPlacementAndMaximisedKeepsNormalBounds) {
    {
        // The window lives in its own block, so it is closed and destroyed before the file is
        // read.
        auto w = Start();
        w->move(40, 15);
        w->resize(700, 500);
        w->close();
    }
    EXPECT_EQ(WindowInt("max"), 0);
    EXPECT_EQ(WindowInt("left"), 40);
    EXPECT_EQ(WindowInt("top"), 15);
    EXPECT_EQ(WindowInt("width"), 700);
    EXPECT_EQ(WindowInt("height"), 500);
    {
        auto w = Start();
        EXPECT_EQ(w->geometry().topLeft(), QPoint(40, 15));
        EXPECT_EQ(w->size(), QSize(700, 500));
        // This size is there to be discarded: the window is 300 x 300 when it is maximised, yet
        // the file must keep the 700 x 500 of the previous close.
        w->resize(300, 300);
        w->setWindowState(Qt::WindowMaximized);
        w->close();
    }
    // Maximised: only "max" changes.
    EXPECT_EQ(WindowInt("max"), 1);
    // Still the values of the first close. Storing the normal size at this point would give 300
    // here.
    EXPECT_EQ(WindowInt("width"), 700);
    EXPECT_EQ(WindowInt("height"), 500);
    EXPECT_EQ(WindowInt("left"), 40);
    {
        auto w = Start();
        EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
        // normalGeometry() is the size the window returns to when it leaves the maximised state,
        // so the stored bounds must be applied even though the window opens maximised.
        EXPECT_EQ(w->normalGeometry().size(), QSize(700, 500));
    }
    EXPECT_TRUE(boxes.Messages().empty());
}

TEST_F(MainWindowTest, WidenedWindowShrinksAgainAndSurvivesARestart) {
    WriteText(SettingsFile(), "[Window]\nstartup=0\n");
    {
        auto w = Start();
        w->show();
        w->resize(1500, 900);
        // The layout reacts to a resize through events. Without this the size would be checked
        // before the contents had a chance to push back.
        QCoreApplication::processEvents();
        // Going wide first matters: if the contents took on a larger minimum at 1500 pixels, the
        // window could not return to 638 and then 420.
        for (QSize smaller : {QSize(638, 468), QSize(420, 300)}) {
            w->resize(smaller);
            QCoreApplication::processEvents();
            EXPECT_EQ(w->size(), smaller);
        }
        // A layout does not let a window become narrower than its minimum hint, so this bound is
        // what makes a width of 420 possible.
        EXPECT_LE(w->minimumSizeHint().width(), 420);
        w->close();
    }
    EXPECT_EQ(WindowInt("width"), 420);
    auto w = Start();
    w->show();
    QCoreApplication::processEvents();
    // Checked after showing and processing events, so a minimum imposed by the layout during show
    // would be noticed, not just the number read from the file.
    EXPECT_EQ(w->width(), 420);
}

// A restored window lies wholly on a screen: pulled onto the one it overlaps, made smaller where
// that screen is, centred on the primary screen when it overlaps none.
TEST_F(MainWindowTest, PlacementIsBroughtWhollyOntoAScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is left + width - 1, so one is added to get the edge just past the area. With
    // an area 1920 wide from 0, right() is 1919 and this gives 1920. The fourth case then starts
    // at left 1720 and is expected at 1420, where its 500 pixels just fit.
    const int right = area.right() + 1, bottom = area.bottom() + 1;
    struct Case {
        int left, top, width, height;
        QRect expected;
    } cases[] = {
        {5000, 20, 500, 400, QRect(QPoint(0, 0), QSize(500, 400))}, // off every screen: centred
        {20, -3000, 500, 400, QRect(QPoint(0, 0), QSize(500, 400))},
        {-100, 10, 500, 400, QRect(area.left(), 10, 500, 400)}, // partly off: pulled in
        {right - 200, bottom - 100, 500, 400, QRect(right - 500, bottom - 400, 500, 400)},
        {10, 10, area.width() + 300, area.height() + 200, area}, // larger than the screen
    };
    // The first two rows carry only a size. Their position depends on the screen the test runs on,
    // so it is worked out here from the available area.
    cases[0].expected.moveCenter(area.center());
    // This row has a left of 20, which lies within the usual range, but both coordinates are given
    // up once the window overlaps no screen.
    cases[1].expected.moveCenter(area.center());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
        WriteText(SettingsFile(), "[Window]\nleft=" + std::to_string(c.left) + "\ntop=" +
                                      std::to_string(c.top) + "\nwidth=" + std::to_string(c.width) +
                                      "\nheight=" + std::to_string(c.height) + "\n");
        auto w = Start();
        // Position and size are compared together, because the oversized row must change both: its
        // corner moves from 10,10 to the corner of the area and its size shrinks to the area.
        EXPECT_EQ(QRect(w->pos(), w->size()), c.expected);
    }
}

TEST_F(MainWindowTest, WindowKeysAreReadAsWritten) {
    const QSize screen = Screen();
    // The default position comes from the default size, even in the row that stores a height of
    // 500: on a screen 1080 high its top stays at 306, not the 290 that centring 500 would give.
    const QPoint centred((screen.width() - 638) / 2, (screen.height() - 468) / 2);
    // Each row shows one tolerance of the reader. A max of 2 counts as maximised, a width that is
    // no number falls back to 638 while the height beside it is still used, names match in any
    // case, and 0x10 is read as 16.
    struct Case {
        const char* ini;
        QPoint pos;
        QSize size;
        bool maximised;
    } cases[] = {
        {"[Window]\nmax=2\n", centred, {638, 468}, true},
        {"[Window]\nwidth=abc\nheight=500\n", {centred.x(), centred.y()}, {638, 500}, false},
        {"[window]\nTOP=7\nLeft=9\nWIDTH=650\nmax=0\n", {9, 7}, {650, 468}, false},
        {"[WINDOW]\nleft=30\ntop=0x10\n", {30, 16}, {638, 468}, false}, // hexadecimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteText(SettingsFile(), c.ini);
        auto w = Start();
        EXPECT_EQ(bool(w->windowState() & Qt::WindowMaximized), c.maximised);
        // These hold for the maximised row too. Its file gives no bounds, so the defaults are
        // expected.
        EXPECT_EQ(w->pos(), c.pos);
        EXPECT_EQ(w->size(), c.size);
    }
}

TEST_F(MainWindowTest, ViewTogglesWriteAtOnceAndSurviveRestart) {
    // One row per toggle, so the same two window lives can be played for each. The first life
    // switches off through the menu, the second must come up switched off and switches on again
    // through the handler.
    struct Toggle {
        // The name in the settings file, which need not match the action: the bar is stored as
        // "ToolsBar" while its menu item is "ToolBar".
        const char* key;
        void (TMainWindow::*click)(QObject*);
        std::function<bool(TMainWindow&)> on; // what the user sees
        std::function<QAction*(TMainWindow&)> item;
    } toggles[] = {
        {"ToolsBar", &TMainWindow::ToolBarClick,
         [](TMainWindow& w) { return !Child<QWidget>(w, "MainControlBar")->isHidden(); },
         [](TMainWindow& w) { return Child<QAction>(w, "ToolBar"); }},
        {"StatusBar", &TMainWindow::StatusBarClick,
         [](TMainWindow& w) { return !Child<QStatusBar>(w, "FormMainmxStatusBar")->isHidden(); },
         [](TMainWindow& w) { return Child<QAction>(w, "StatusBar"); }},
        {"flat", &TMainWindow::SelFlatClick, [](TMainWindow&) { return FlatLook; },
         [](TMainWindow& w) { return Child<QAction>(w, "SelFlat"); }},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.key);
        {
            auto w = Start();
            // The check is fatal because a toggle that started off would be switched on by the
            // trigger, and the results below would be about the wrong direction.
            ASSERT_TRUE(t.on(*w));
            // Through the menu, as the user does it: the mark flips exactly once.
            t.item(*w)->trigger();
            EXPECT_FALSE(t.on(*w));
            EXPECT_FALSE(t.item(*w)->isChecked());
            // Read while the window is still open, so the value must have been written by the
            // toggle itself and not on closing.
            EXPECT_EQ(WindowInt(t.key), 0);
        }
        {
            auto w = Start();
            EXPECT_FALSE(t.on(*w));
            EXPECT_FALSE(t.item(*w)->isChecked());
            ((*w).*t.click)(nullptr);
            // The handler was called directly with a null sender, so it has to flip the state
            // without help from the action that normally calls it.
            EXPECT_TRUE(t.on(*w));
            // The menu mark must follow as well, although no click on the item has changed it this
            // time.
            EXPECT_TRUE(t.item(*w)->isChecked());
            EXPECT_EQ(WindowInt(t.key), 1);
        }
    }
    EXPECT_TRUE(boxes.Messages().empty());
}

TEST_F(MainWindowTest, UnwritableSettingsAreReportedOnceAndTheWindowWorks) {
    // A folder under a regular file can be created by nobody, not even root.
    WriteText(dir / "blocker", "x");
    AppDir = (dir / "blocker" / "app").string();
    // Both folders are moved below the blocking file, so neither of them offers a place that can
    // be written.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "blocker" / "cfg").string()));
    // Any value other than -1 would do. It makes the reset during start-up visible further down.
    PendingConversion.Action = 7;
    // Clears what an earlier test may have left in the global record.
    AppOptions = TOptionRecord{};

    auto w = Start();
    const QString expected = QStringLiteral("Unable to write to %1: Not a directory.")
                                 .arg(QString::fromStdString(SettingsFile().string()));
    // Exactly one error is allowed, for the one write that start-up attempts. The text names the
    // full path and ends with a single full stop.
    ASSERT_EQ(boxes.Texts(MessageKind::Error), std::vector<QString>{expected});
    EXPECT_TRUE(boxes.Texts(MessageKind::Warning).empty());
    // The rest of the start-up ran: flat look on screen, request reset, options loaded.
    EXPECT_TRUE(FlatLook);
    EXPECT_TRUE(Child<QAction>(*w, "SelFlat")->isChecked());
    EXPECT_EQ(PendingConversion.Action, -1);
    EXPECT_EQ(AppOptions.CurrentBitrate, 128);

    // A toggle shows its change and reports the failed write through the guard.
    Child<QAction>(*w, "ToolBar")->trigger();
    EXPECT_TRUE(Child<QWidget>(*w, "MainControlBar")->isHidden());
    // One message from start-up and one from the toggle. The bar is hidden all the same, so a
    // failed write does not undo the change on screen.
    EXPECT_EQ(boxes.Texts(MessageKind::Error).size(), 2u);

    // Closing reports nothing.
    w->close();
    // Messages() counts all kinds together, so an unchanged total of 2 shows that closing added
    // neither an error nor a warning.
    EXPECT_EQ(boxes.Messages().size(), 2u);
}

TEST_F(MainWindowTest, MenusToolbarAndList) {
    auto w = Start();
    struct Menu {
        const char* name;
        QString caption;
        QStringList items; // object names, "-" before a separator's name
    } menus[] = {
        {"File1",
         "&File",
         {"Addfile1", "AddFolder1", "MirrorLibrary1", "RemoveSelected1", "RemoveAll1", "-N4",
          "Exit1"}},
        {"VIew1", "&View", {"ToolBar", "StatusBar", "SelFlat", "-N3", "LanguageAction"}},
        // Audio to MP3 first: Alt+C, Enter converts whatever the list holds.
        {"Convert1", "&Convert", {"AudioToMP31", "WAVtoMP31", "LastReport1"}},
        {"ools1", "Tools", {"MP3ID3Editor"}},
        {"Option1", "&Options", {"General1", "MP3Option1"}},
        {"Help", "&Help", {"Context", "FAQPages1", "ShowTips1", "-N1", "AboutTessaline1"}},
    };
    // The actions come in the order shown on the bar, so comparing by index checks the order of
    // the menus too.
    const QList<QAction*> bar = Child<QMenuBar>(*w, "MainMenu")->actions();
    // Fatal, because the loop below indexes the list up to 5.
    ASSERT_EQ(bar.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const Menu& m = menus[i];
        SCOPED_TRACE(m.name);
        auto* menu = w->findChild<QMenu*>(m.name);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(bar[i], menu->menuAction());
        EXPECT_EQ(menu->title(), m.caption);
        QStringList names;
        // A separator is listed as "-" plus its object name, for example "-N4". An entry that
        // opens a submenu is listed under the fixed name LanguageAction in place of its own object
        // name.
        for (QAction* a : menu->actions())
            names << (a->isSeparator() ? "-" : "") +
                         (a->menu() ? QString("LanguageAction") : a->objectName());
        EXPECT_EQ(names, m.items);
        // This menu is on the bar and filled, but must stay invisible. The comparison is true for
        // the other five, so those must be visible.
        EXPECT_EQ(bar[i]->isVisible(), QString(m.name) != "ools1");
    }
    EXPECT_EQ(Child<QMenu>(*w, "Language")->title(), "Language");
    EXPECT_EQ(Child<QAction>(*w, "Exit1")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
    EXPECT_EQ(Child<QAction>(*w, "Context")->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(Child<QAction>(*w, "MP3ID3Editor")->text(), "MP3 ID3 Tag Editor");

    QStringList popup;
    // The popup is compared by caption, not by object name, and its separators appear as a bare
    // "-".
    for (QAction* a : Child<QMenu>(*w, "PopupMenu")->actions())
        popup << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(popup, QStringList({"Add files", "Add Folder...", "Remove Selected", "Remove All",
                                  "-", "Convert", "Open Containing Folder", "-", "Close"}));

    struct Button {
        QToolButton* button;
        int picture;
        const char* hint;
    } buttons[] = {{Child<QToolButton>(*w, "ToolButton1Add"), 0, "Add"},
                   {Child<QToolButton>(*w, "ToolButton2Del"), 7, "Remove Selected"},
                   {Child<QToolButton>(*w, "ToolButton3Convert"), 2, "Convert"},
                   {Child<QToolButton>(*w, "ToolButton4Option"), 3, "Options"},
                   {Child<QToolButton>(*w, "ToolButton5Help"), 4, "Help"}};
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.hint);
        // The picture number is not the button's position: the second button uses picture 7.
        EXPECT_EQ(TMainWindow::ToolButtonImage(b.button), b.picture);
        EXPECT_EQ(b.button->toolTip(), b.hint);
        EXPECT_EQ(b.button->size(), QSize(57, 56));
        EXPECT_FALSE(b.button->icon().isNull());
    }

    struct Column {
        const char* caption;
        int width;
        Qt::Alignment align;
    } columns[] = {{"FileName", 200, Qt::AlignLeft},
                   {"Type", 60, Qt::AlignHCenter},
                   {"Size", 80, Qt::AlignRight},
                   {"Status", 75, Qt::AlignHCenter},
                   {"Output", 200, Qt::AlignLeft}};
    QTreeWidget* list = Child<QTreeWidget>(*w, "MainListView");
    ASSERT_EQ(list->columnCount(), 5);
    EXPECT_TRUE(list->header()->isSectionHidden(4)) << "Output waits in the header's menu";
    // A hidden section reports a width of 0, so the column is shown before its width of 200 can be
    // checked.
    list->header()->showSection(4);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(columns[c].caption);
        EXPECT_EQ(list->headerItem()->text(c), columns[c].caption);
        EXPECT_EQ(list->columnWidth(c), columns[c].width);
        // The item's alignment may also carry a vertical flag. The mask leaves only the horizontal
        // part, which is what the table holds.
        EXPECT_EQ(Qt::Alignment(list->headerItem()->textAlignment(c)) & Qt::AlignHorizontal_Mask,
                  columns[c].align);
    }
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(MainWindowTest, SecondaryFormsOpenModallyAndAreFreed) {
    auto w = Start();
    w->move(100, 80);
    // Filled in by the driver, because the form exists only while the trigger call is running.
    struct Seen {
        QString title;
        QSize size;
        QString version;
        // A QPointer turns null when its dialog is destroyed, which lets the test see that the
        // form was freed without touching dead memory.
        QPointer<QDialog> form;
    } seen;
    // Stands in for the user: it looks at the form and returns true, meaning the form has been
    // dealt with and no modal loop is needed.
    SetModalFormDriver([&](QDialog* form) {
        seen.title = form->windowTitle();
        seen.size = form->size();
        seen.form = form;
        // The cast gives null for the ID3 editor, so the version is recorded only for the about
        // box.
        if (auto* about = qobject_cast<TAboutDialog*>(form))
            seen.version = about->LabelVersion->text();
        EXPECT_TRUE(form->isModal());
        EXPECT_EQ(form->parentWidget(), w.get());
        return true;
    });

    Child<QAction>(*w, "MP3ID3Editor")->trigger();
    EXPECT_EQ(seen.title, "MP3 ID3 Tag Editor");
    EXPECT_EQ(seen.size, QSize(547, 358));
    // Null straight after the trigger, with no events processed in between, so the form must be
    // deleted before the call returns.
    EXPECT_TRUE(seen.form.isNull());

    Child<QAction>(*w, "AboutTessaline1")->trigger();
    EXPECT_EQ(seen.title, "About Tessaline");
    // Only the start is compared, as what follows "build" is left open.
    EXPECT_TRUE(seen.version.startsWith("Tessaline v1.23.0 build ")) << seen.version.toStdString();
    EXPECT_TRUE(seen.form.isNull());
    EXPECT_TRUE(boxes.Messages().empty());
}

TEST(Seams, ErrorBoxEndsWithOneFullStop) {
    RecordMessageBoxes boxes;
    // A full stop is added unless the message already ends with one, so "Done." stays as it is and
    // an empty message becomes a lone ".".
    const std::pair<const char*, const char*> cases[] = {
        {"Read Error", "Read Error."},
        {"Cannot open file /a b.wav", "Cannot open file /a b.wav."},
        {"Done.", "Done."},
        {"", "."},
    };
    // The lambda takes a named copy of the message, since C++17 does not allow a structured
    // binding to be captured directly.
    for (const auto& [message, shown] : cases)
        RunGuarded([m = message] { throw std::runtime_error(m); });
    // One box per thrown message, in the order thrown. The check is fatal because the loop below
    // indexes the recorded list.
    ASSERT_EQ(boxes.Messages().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(boxes.Messages()[i].Kind, MessageKind::Error);
        EXPECT_EQ(boxes.Messages()[i].Text, cases[i].second);
    }
}

TEST(Seams, ModalFormIsFreedWhenShowingItFails) {
    RecordMessageBoxes boxes;
    // Created without a parent, so nothing else would delete it. Ownership passes to
    // ShowModalForm, and the QPointer merely watches.
    QPointer<QDialog> form = new QDialog;
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit the driver.
    SetModalFormDriver([](QDialog*) -> bool { throw std::runtime_error("Write Error"); });
    // The exception leaves the driver, passes through ShowModalForm, which must delete the form on
    // the way, and ends in RunGuarded, which turns it into a message box.
    RunGuarded([&] { ShowModalForm(form.data()); });
    // There is no fixture here to clear the driver, and a later test that opened a form would run
    // into this throw.
    SetModalFormDriver({});
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(boxes.Texts(MessageKind::Error), std::vector<QString>{"Write Error."});
}

} // namespace

// The commands a user reaches most have keys of their own, also while the menu bar is hidden.
TEST_F(MainWindowTest, CommandsHaveTheirShortcuts) {
    auto w = Start();
    const std::pair<const char*, QKeySequence> keys[] = {
        {"Addfile1", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"AddFolder1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {"MirrorLibrary1", QKeySequence(Qt::CTRL | Qt::Key_M)},
        {"RemoveAll1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)},
        {"AudioToMP31", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"LastReport1", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"MP3Option1", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"Context", QKeySequence(Qt::Key_F1)},
        {"Exit1", QKeySequence(Qt::ALT | Qt::Key_F4)},
    };
    // Collects the keys met so far. Qt treats a key shared by two active actions as ambiguous and
    // triggers neither, so a duplicate would disable both commands.
    QSet<QKeySequence> seen;
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        auto* action = Child<QAction>(*w, name);
        EXPECT_EQ(action->shortcut(), key);
        // An action that belongs only to a menu can lose its key when the menu bar is hidden.
        // Adding it to the window as well keeps the key working.
        EXPECT_TRUE(w->actions().contains(action)) << "a key of the window, not only of the menu";
        // Must come before the insert below, or each key would find itself.
        EXPECT_FALSE(seen.contains(key));
        seen.insert(key);
    }
}
