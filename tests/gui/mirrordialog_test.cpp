// File > Mirror a Library: a small library previewed and synced through the dialog with the
// keyboard, the pair kept for "sync again", a library that is not there, and the menu item that
// waits while a conversion runs.
#include "core/mirror/DeviceProfile.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/dialogs/BatchWindow.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/MirrorDialog.h"
#include "support/MainWindowFixture.h"
#include "support/Mp3Decode.h"
#include "support/RunLatch.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tsln::test;

// Exercises the library mirror dialog from choosing folders to the finished MP3 files, using real
// WAV input and the real encoder except where a latch replaces it. Tests fill in the dialog with
// Choose(), act through Enter() or a button, and read the outcome from Memo(), the disk and the
// recent pairs in the settings file. A driver notes each modal window that opens and lets only the
// conversion window run its own loop. The last test goes through the main window to check the menu
// item during a conversion.
std::string Str(const QString& s) {
    return s.toStdString();
}

class MirrorDialogTest : public MainWindowFixture {
protected:
    void SetUp() override {
        // The base goes first, so the options reset below has the last word over anything it sets.
        MainWindowFixture::SetUp();
        AppOptions = {};
        SetModalFormDriver([this](QDialog* form) {
            forms.push_back(Str(form->objectName()));
            if (auto* batch = qobject_cast<TBatchWindow*>(form)) {
                // Counted before the loop starts, while the run is sure to exist: the window
                // closes itself at the end.
                batchItems.push_back(batch->Run().ItemCount());
                return false; // the window runs its loop and closes itself at the run's end
            }
            return true;
        });
    }
    void TearDown() override {
        // Cleared before the base is torn down, because the driver refers to this fixture and, in
        // the last test, to locals of the test body.
        SetModalFormDriver({});
        MainWindowFixture::TearDown();
    }

    // Half a second of tone, a real WAV the encoder converts.
    void PutWav(const fs::path& p) const {
        // Creates missing parents such as Library/Album, and does nothing when the folder is
        // already there.
        fs::create_directories(p.parent_path());
        // Half a second at 44100 Hz is 22050 frames. With two channels of 16 bits that makes 88200
        // bytes of samples.
        WriteFile(p, CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.5)));
    }
    static std::vector<fs::path> Mp3sBelow(const fs::path& folder) {
        std::vector<fs::path> found;
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty list instead of an
        // exception. The order of the entries is not defined, so callers must not rely on it.
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.path().extension() == ".mp3") found.push_back(e.path());
        return found;
    }
    static void Choose(TMirrorDialog& d, const fs::path& source, const fs::path& dest) {
        // setText() emits textChanged, so the dialog learns of the new choice as it would from
        // typing.
        Child<QLineEdit>(d, "EditSource")->setText(QString::fromStdString(source.string()));
        Child<QLineEdit>(d, "EditDestination")->setText(QString::fromStdString(dest.string()));
    }
    static QString Memo(const TMirrorDialog& d) {
        return Child<QPlainTextEdit>(d, "MemoPreview")->toPlainText();
    }
    // Enter where the user types: the dialog's default button answers.
    static void Enter(TMirrorDialog& d) {
        // What this does depends on which button is the default at that moment, Preview or Run.
        // That is why the tests check isDefault() before pressing.
        QTest::keyClick(Child<QLineEdit>(d, "EditSource"), Qt::Key_Return);
    }

    std::vector<std::string> forms; // object names of the modal windows, in order
    std::vector<size_t> batchItems; // the items of each conversion window shown
    RecordMessageBoxes boxes;
};

TEST_F(MirrorDialogTest, EnterPreviewsThenRunsAndThePairIsKept) {
    const fs::path lib = dir / "Library", dest = dir / "Phone";
    PutWav(lib / "a.wav");
    PutWav(lib / "Album" / "b.wav");
    TMirrorDialog d;
    d.show();
    Choose(d, lib, dest);
    auto* profile = Child<QComboBox>(d, "ComboBoxProfile");
    // Looked up by name, so the test does not depend on the order of the profiles.
    profile->setCurrentIndex(profile->findText(QStringLiteral("Car stereo")));
    EXPECT_FALSE(Child<QLabel>(d, "LabelProfileText")->text().isEmpty());

    // No preview yet: Enter previews and writes nothing.
    EXPECT_TRUE(Child<QPushButton>(d, "ButtonPreview")->isDefault());
    Enter(d);
    EXPECT_TRUE(Memo(d).startsWith(QStringLiteral("2 to convert, 0 to copy"))) << Str(Memo(d));
    // Not even the destination folder may be created by a preview.
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_TRUE(Child<QPushButton>(d, "ButtonRun")->isDefault());

    // A changed choice is not what the preview showed: Enter previews again first.
    Child<QCheckBox>(d, "CheckBoxKeepRemoved")->setChecked(true);
    EXPECT_TRUE(Child<QPushButton>(d, "ButtonPreview")->isDefault());
    Enter(d);
    // Still no modal window after two presses, so the second one was a preview too and not a run.
    EXPECT_TRUE(forms.empty());

    Enter(d); // Run: returns once the sync has ended and the window has closed itself
    EXPECT_EQ(forms, std::vector<std::string>{"FormWAVtoMP3"});
    // One window with both files as its items, not one window per file.
    EXPECT_EQ(batchItems, std::vector<size_t>{2});
    const std::vector<fs::path> mp3s = Mp3sBelow(dest);
    ASSERT_EQ(mp3s.size(), 2u);
    for (const fs::path& mp3 : mp3s) {
        const DecodedAudio audio = DecodeMp3(mp3);
        EXPECT_TRUE(audio.ok) << mp3;
        // MP3 stores whole frames of 1152 samples, about 0.026 seconds at 44100 Hz, so the decoded
        // length is rarely exact. The tolerance leaves room for nearly two such frames.
        EXPECT_NEAR(double(audio.frames()) / double(audio.rate), 0.5, 0.05) << mp3;
    }
    EXPECT_TRUE(Memo(d).contains(QStringLiteral("2 converted"))) << Str(Memo(d));
    EXPECT_TRUE(Memo(d).contains(QString::fromStdString(dest.string()))) << Str(Memo(d));
    EXPECT_TRUE(boxes.Messages().empty());

    const std::vector<TRecentMirror> recent = LoadRecentMirrors(SettingsFile());
    EXPECT_EQ(recent, (std::vector<TRecentMirror>{{lib.string(), dest.string(), "Car stereo"}}));
    // The list in the open dialog must show the new pair without being reopened.
    EXPECT_EQ(Child<QComboBox>(d, "ComboBoxRecent")->count(), 1);

    // The record the sync kept: nothing is left to do, and Enter previews rather than syncs.
    Enter(d);
    EXPECT_TRUE(Memo(d).startsWith(QStringLiteral("0 to convert"))) << Str(Memo(d));
    EXPECT_TRUE(Memo(d).contains(QStringLiteral("2 unchanged"))) << Str(Memo(d));
    // The count stays at the one conversion window from before, so this press opened nothing.
    EXPECT_EQ(forms.size(), 1u);
}

TEST_F(MirrorDialogTest, ALibraryThatIsNotThereIsToldAndNothingStarts) {
    const fs::path dest = dir / "Phone";
    TMirrorDialog d;
    d.show();
    struct Case {
        fs::path source;
        MessageKind kind;
        const char* says;
    };
    // A folder that is named but missing is an error that mentions it. An empty field is only a
    // warning that asks for the library folder.
    for (const Case& c : {Case{dir / "Gone", MessageKind::Error, "Gone"},
                          Case{fs::path(), MessageKind::Warning, "library folder"}}) {
        SCOPED_TRACE(c.says);
        Choose(d, c.source, dest);
        // Run is clicked as well as Preview, since it can be pressed directly and has to refuse on
        // its own.
        for (const char* button : {"ButtonPreview", "ButtonRun"}) {
            const size_t before = boxes.Messages().size();
            Child<QPushButton>(d, button)->click();
            // Exactly one new message per click. The check is fatal because back() below must
            // refer to this click's message.
            ASSERT_EQ(boxes.Messages().size(), before + 1) << button;
            EXPECT_EQ(boxes.Messages().back().Kind, c.kind);
            EXPECT_TRUE(boxes.Messages().back().Text.contains(QString::fromLatin1(c.says)))
                << Str(boxes.Messages().back().Text);
        }
        EXPECT_TRUE(Memo(d).isEmpty());
    }
    EXPECT_TRUE(forms.empty());
    EXPECT_FALSE(fs::exists(dest));
    // A pair that could not be synced must not be offered again as a recent one.
    EXPECT_TRUE(LoadRecentMirrors(SettingsFile()).empty());
}

TEST_F(MirrorDialogTest, ThePairSyncedLastIsChosenAtOpening) {
    // The order of the two calls matters: the pair remembered last comes first in the list, so
    // this one ends up at index 1.
    RememberMirror(SettingsFile(), {"/music/old", "/media/old", "Phone"});
    RememberMirror(SettingsFile(), {"/music/lib", "/media/car", "Car stereo"});
    TMirrorDialog d;
    EXPECT_EQ(Str(Child<QLineEdit>(d, "EditSource")->text()), "/music/lib");
    EXPECT_EQ(Str(Child<QLineEdit>(d, "EditDestination")->text()), "/media/car");
    EXPECT_EQ(Str(Child<QComboBox>(d, "ComboBoxProfile")->currentText()), "Car stereo");

    // The older pair, chosen from the list, fills the three choices.
    auto* recent = Child<QComboBox>(d, "ComboBoxRecent");
    ASSERT_EQ(recent->count(), 2);
    // Setting the index from code does not emit activated(), which Qt reserves for a choice by the
    // user, so the signal is sent by hand on the next line.
    recent->setCurrentIndex(1);
    emit recent->activated(1);
    EXPECT_EQ(Str(Child<QLineEdit>(d, "EditSource")->text()), "/music/old");
    EXPECT_EQ(Str(Child<QLineEdit>(d, "EditDestination")->text()), "/media/old");
    EXPECT_EQ(Str(Child<QComboBox>(d, "ComboBoxProfile")->currentText()), "Phone");
}

TEST_F(MirrorDialogTest, TheMenuItemOpensTheDialogAndWaitsWhileAConversionRuns) {
    TMainWindow& main = Start();
    auto* file = Child<QMenu>(main, "File1");
    const QList<QAction*> items = file->actions();
    const auto at = [&](const char* name) { return items.indexOf(Child<QAction>(main, name)); };
    // Comparing positions checks that the item sits directly below Add Folder, wherever that is in
    // the menu.
    EXPECT_EQ(at("MirrorLibrary1"), at("AddFolder1") + 1);
    Child<QAction>(main, "MirrorLibrary1")->trigger();
    EXPECT_EQ(forms, std::vector<std::string>{"FormMirror"});
    EXPECT_TRUE(Child<QAction>(main, "MirrorLibrary1")->isEnabled());

    // A conversion held still by the latch: the item is unusable and opens nothing.
    forms.clear();
    PutWav(dir / "in.wav");
    // The list is passed as parent, so it takes the item in as a row and owns it.
    new QTreeWidgetItem(Child<QTreeWidget>(main, "MainListView"),
                        {QString::fromStdString((dir / "in.wav").string()), QStringLiteral("WAV"),
                         QString(), QString()});
    RunLatch latch(50);
    SetRunItemEncoder(latch.Encoder());
    // Starts as true, so the test fails if the timer callback below never runs.
    bool enabledDuringRun = true;
    // Replaces the driver from SetUp for the rest of the test. The options dialog is confirmed by
    // clicking its OK button, and the conversion window is left to run.
    SetModalFormDriver([&](QDialog* form) {
        forms.push_back(Str(form->objectName()));
        if (qobject_cast<TConvertDialog*>(form)) {
            Child<QPushButton>(form, "mxFlatButtonOK")->click();
            return true;
        }
        if (qobject_cast<TBatchWindow*>(form)) {
            // The driver has to return before the window's loop starts, so the checks are queued
            // with a zero timer and run inside that loop. Tying the timer to the form cancels it
            // if the form goes away first.
            QTimer::singleShot(0, form, [&] {
                // Waits until the encoder holds an item, so the state below is read in the middle
                // of a run and not before it.
                EXPECT_TRUE(latch.WaitHeld(1));
                QAction* mirror = Child<QAction>(main, "MirrorLibrary1");
                enabledDuringRun = mirror->isEnabled();
                // Triggering a disabled action does nothing, so FormMirror must be missing from
                // the list checked at the end.
                mirror->trigger();
                // Without this the held item would never finish, the window would not close and
                // the call that started the conversion would not return.
                latch.Release();
            });
            return false;
        }
        return true;
    });
    main.ToolButton3ConvertClick();
    // The encoder belongs to the latch, a local of this test, so it is taken out before the latch
    // is destroyed.
    SetRunItemEncoder({});
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_EQ(forms, (std::vector<std::string>{"FormConvert", "FormWAVtoMP3"}));
    // The item must come back once the run has ended.
    EXPECT_TRUE(Child<QAction>(main, "MirrorLibrary1")->isEnabled());
}

} // namespace
