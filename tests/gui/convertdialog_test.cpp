// The convert dialog fills the conversion request; every way out of it is checked here.
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "core/settings/Presets.h"
#include "gui/common/DialogLook.h"
#include "gui/common/Seams.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/HelpWindow.h"
#include "gui/dialogs/OptionsDialog.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using tsln::test::TempDir;
using tsln::test::WriteText;

// Drives TConvertDialog through its widgets and checks what it leaves in the global request
// PendingConversion, in AppOptions and in tsln.ini under AppDir. The fixture points AppDir at a
// temporary folder and resets the request and the options. A test sets up its state first and
// calls Open() afterwards, because the dialog takes up its settings as it opens. Tests that loop
// over cases open a new dialog for each one. Folder picks and file links are answered by handlers
// the tests install.
std::string Str(const QString& s) {
    return s.toStdString();
}

// Collects the file URLs handed to QDesktopServices while it lives. The handler counts for the
// whole process, so the destructor takes it out again. Q_OBJECT in a .cpp file is why the .moc is
// included at the end.
class FileUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the slot by this name through the meta-object, so renaming Open means changing the
    // string as well.
    FileUrlRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~FileUrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls << url; }
};

class ConvertDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // AppDir and FlatLook are globals other tests read too; TearDown puts both back.
        saved_ = {AppDir, FlatLook};
        AppDir = dir.path().string();
        FlatLook = true;
        // A preset or the options dialog changes this global, so each test begins from the
        // defaults.
        AppOptions = {};
        ResetConvertStruct();
    }
    void TearDown() override {
        AppDir = saved_.first;
        FlatLook = saved_.second;
        // The answers given to SetFolderAnswerAt hold a reference to a list local to their test,
        // so none may be called once that test has ended.
        SetFolderAnswer({});
        ResetConvertStruct();
    }
    // Shows the form without running a modal loop, so the call returns at once and the test can
    // click and inspect it. The caller owns the form, which is destroyed with the pointer.
    std::unique_ptr<TConvertDialog> Open() const {
        auto form = std::make_unique<TConvertDialog>();
        form->show();
        return form;
    }

    // Googletest builds a new fixture for each test, so each has its own folder. The cases looped
    // over inside one test share it, along with whatever an earlier case stored there.
    TempDir dir;

private:
    std::pair<std::string, bool> saved_;
};

// One output folder: the options' folder until the dialog has kept one of its own. The action
// is the one used last; for a first run the one that converts whatever the list took in.
TEST_F(ConvertDialogTest, OpensOnTheInputFolderWithTheFolderFromTheSettingsGreyed) {
    // A greyed path field takes this colour as its background; an enabled one has the palette's
    // Base.
    const QColor light = QApplication::palette().color(QPalette::Midlight);
    struct Case {
        const char* ini;
        const char* folder; // nullptr: the program folder's "output"
        const char* action = "Audio To MP3";
    } cases[] = {
        {"", nullptr},
        {"[Normal]\nDirectory=/srv/mp3\n", "/srv/mp3"},
        {"[NORMAL]\ndirectory=\n", ""},
        {"[Option]\nDefaultDirectory=/opts/out\n", "/opts/out"},
        {"[Option]\nDefaultDirectory=/opts/out\n[Normal]\nDirectory=/srv/mp3\n", "/srv/mp3"},
        {"[Normal]\nAction=0\n", nullptr, "WAV To MP3"},
        {"[Normal]\nAction=7\n", nullptr},
    };
    // The third case shows that section and key are found whatever their case, and that an empty
    // key counts as set. With both folders given, Normal wins over Option. Action 7 lies outside
    // the two entries, so the audio action is used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteText(dir / "tsln.ini", c.ini);
        // Only nullptr selects the default: the empty folder of the third case is a non-null
        // pointer and stays empty.
        const std::string expected = c.folder ? c.folder : AppDir + "/output";
        auto form = Open();
        // The request already holds the folder on opening, even though the first radio button is
        // checked; Convert empties it if that button stays checked.
        EXPECT_EQ(PendingConversion.OutputDir, expected);
        EXPECT_TRUE(form->mxFlatRadioButton1->isChecked());
        EXPECT_FALSE(form->mxFlatRadioButton2->isChecked());
        EXPECT_EQ(Str(form->mxFlatEditOutPath->text()), expected);
        EXPECT_FALSE(form->mxFlatEditOutPath->isEnabled());
        EXPECT_FALSE(form->mxFlatButtonPathSelect->isEnabled());
        EXPECT_EQ(form->mxFlatEditOutPath->palette().color(QPalette::Base), light);
        EXPECT_EQ(Str(form->mxFlatComboBoxAction->currentText()), c.action);
    }
}

// Needs TSLN_SOURCE_DIR in the environment, naming the source tree.
TEST_F(ConvertDialogTest, ButtonsReadCorrectlyInTheChosenLanguage) {
    // The shipped language files, as the program finds them beside itself.
    std::filesystem::copy(std::filesystem::path(std::getenv("TSLN_SOURCE_DIR")) / "data" /
                              "language",
                          dir / "language");
    // The fixture does not save the language, so this test puts it back itself.
    const std::string savedLanguage = CurrentLanguage;
    struct Case {
        const char* language;
        const char* cancel;
        const char* convert;
        const char* action;
        const char* audio;
    } cases[] = {{"English", "Cancel", "&Convert", "WAV To MP3", "Audio To MP3"},
                 {"German", "Abbrechen", "&Konvertieren", "WAV nach MP3", "Audio nach MP3"},
                 {"Russian", "Отмена", "П&реобразовать", "WAV в MP3", "Аудио в MP3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before Open(), as the captions are read from a form built in that language. Str
        // gives UTF-8, which lets the Cyrillic text be compared with plain literals.
        CurrentLanguage = c.language;
        auto form = Open();
        EXPECT_EQ(Str(form->mxFlatButtonCancel->text()), c.cancel);
        EXPECT_EQ(Str(form->mxFlatButtonOK->text()), c.convert);
        EXPECT_EQ(Str(form->mxFlatComboBoxAction->itemText(0)), c.action);
        EXPECT_EQ(Str(form->mxFlatComboBoxAction->itemText(1)), c.audio);
    }
    CurrentLanguage = savedLanguage;
}

TEST_F(ConvertDialogTest, ConvertSetsTheFolderFromTheChosenRadioButton) {
    struct Case {
        bool useBelow;
        const char* edited;
        const char* outputDir;
    } cases[] = {
        {false, "/typed/but/unused", ""},
        {true, "", ""}, // an empty folder means beside each input
        {true, "/music/out", "/music/out"},
    };
    for (const Case& c : cases) {
        // Drops the folder and action the previous case's Convert left in the request.
        ResetConvertStruct();
        // Set so that the check at the end shows Convert clearing it.
        PendingConversion.ShowOptions = true;
        auto form = Open();
        // The click lands 5 pixels from the left edge, on the button's indicator, since the widget
        // may be wider than its clickable part. The case that leaves the first button checked has
        // to come first: Convert stores the choice in the ini, and the loop has no click that
        // switches back.
        if (c.useBelow)
            QTest::mouseClick(form->mxFlatRadioButton2, Qt::LeftButton, {},
                              QPoint(5, form->mxFlatRadioButton2->height() / 2));
        EXPECT_EQ(form->mxFlatEditOutPath->isEnabled(), c.useBelow);
        // setText works on a disabled field too, so the first case has a typed folder for Convert
        // to ignore.
        form->mxFlatEditOutPath->setText(c.edited);
        form->mxFlatButtonOK->click();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(PendingConversion.OutputDir, c.outputDir) << c.edited;
        // The action is the index in the combo box; with no ini it is 1, the audio entry.
        EXPECT_EQ(PendingConversion.Action, 1);
        EXPECT_FALSE(PendingConversion.ShowOptions);
    }
}

TEST_F(ConvertDialogTest, SwitchingRadioButtonsRestoresTheRequestsFolder) {
    WriteText(dir / "tsln.ini", "[Normal]\nDirectory=/from/settings\n");
    // Records the folder each browse starts from: one entry for the pick below, one for the
    // cancelled browse.
    QStringList starts;
    SetFolderAnswerAt([&starts](const QString&, const QString& start) {
        starts << start;
        return QStringLiteral("/picked");
    });
    auto form = Open();
    form->mxFlatRadioButton2->click();
    EXPECT_EQ(form->mxFlatEditOutPath->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Base));
    form->mxFlatButtonPathSelect->click();
    EXPECT_EQ(Str(form->mxFlatEditOutPath->text()), "/picked");
    // A picked folder lives only in the field. Going to the first button and back fills the field
    // again, so "/picked" gives way to the folder the dialog opened with.
    form->mxFlatRadioButton1->click();
    form->mxFlatRadioButton2->click();
    EXPECT_EQ(Str(form->mxFlatEditOutPath->text()), "/from/settings");

    // The browser opens at the folder in the field, or the nearest one above it that exists;
    // cancelling it leaves the field as it was.
    const std::string made = (dir / "made").string();
    // Only "made" exists, so the search for a start folder climbs from made/not/yet past made/not
    // to made.
    std::filesystem::create_directories(made);
    form->mxFlatEditOutPath->setText(QString::fromStdString(made + "/not/yet"));
    SetFolderAnswerAt([&starts](const QString&, const QString& start) {
        starts << start;
        // An empty answer stands for a cancelled browser.
        return QString();
    });
    form->mxFlatButtonPathSelect->click();
    EXPECT_EQ(Str(form->mxFlatEditOutPath->text()), made + "/not/yet");
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(Str(starts[1]), made);
}

TEST_F(ConvertDialogTest, CancelEscapeAndTheCloseBoxLeaveTheRequestIdle) {
    const std::function<void(TConvertDialog&)> ways[] = {
        [](TConvertDialog& f) { f.mxFlatButtonCancel->click(); },
        [](TConvertDialog& f) { f.close(); },
        [](TConvertDialog& f) { QTest::keyClick(&f, Qt::Key_Escape); },
    };
    for (const auto& leave : ways) {
        // As after an earlier Options press from the menu command.
        PendingConversion.ConvertPending = true;
        // These values differ from the idle ones, so the checks after leaving prove that they were
        // reset. ResultStatus is the exception: it must survive.
        PendingConversion.ShowOptions = true;
        PendingConversion.Action = 0;
        PendingConversion.ResultStatus = "Success";
        auto form = Open();
        form->mxFlatRadioButton2->click();
        leave(*form);
        EXPECT_FALSE(form->isVisible());
        // -1 means that no action was chosen, as 0 and 1 are entries of the combo box.
        EXPECT_EQ(PendingConversion.Action, -1);
        EXPECT_FALSE(PendingConversion.ShowOptions);
        EXPECT_FALSE(PendingConversion.ConvertPending);
        // Opening had put a default folder here, so leaving must clear it as well.
        EXPECT_EQ(PendingConversion.OutputDir, "");
        EXPECT_EQ(PendingConversion.ResultStatus, "Success");
    }
}

// The dialog after the options takes up what the user had chosen before pressing Options; an
// output folder chosen in the options is the one it then shows.
TEST_F(ConvertDialogTest, OptionsLeadsToTheMp3PageAndBackToTheChoicesMade) {
    WriteText(dir / "tsln.ini", "[Normal]\nDirectory=/from/settings\n");
    // Starts on another page, so that the 1 expected below can only come from pressing Options.
    AppOptions.OptionsPage = 0;
    auto first = Open();
    first->mxFlatRadioButton2->click();
    first->mxFlatEditOutPath->setText("/edited");
    first->mxFlatComboBoxAction->setCurrentIndex(0);
    first->mxFlatRadioButtonNamePattern->click();
    first->mxFlatComboBoxPattern->setEditText("{artist} - {title}");
    first->mxFlatButtonOption->click();
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(PendingConversion.ShowOptions);
    EXPECT_EQ(PendingConversion.Action, 0);
    EXPECT_EQ(AppOptions.OptionsPage, 1);

    // Cancel in the options dialog leaves the request asking for options again.
    auto options = std::make_unique<TOptionsDialog>();
    EXPECT_EQ(options->PageControl1->currentWidget(), options->TabSheetMp3);
    options->mxFlatButtonCancel->click();
    EXPECT_TRUE(PendingConversion.ShowOptions);

    options = std::make_unique<TOptionsDialog>();
    options->mxFlatButtonOK->click();
    EXPECT_FALSE(PendingConversion.ShowOptions);

    // The ini still said /from/settings when the test began, so "/edited" shows that the choices
    // made before Options take precedence over it.
    auto second = Open();
    EXPECT_TRUE(second->mxFlatRadioButton2->isChecked());
    EXPECT_EQ(Str(second->mxFlatEditOutPath->text()), "/edited");
    EXPECT_EQ(second->mxFlatComboBoxAction->currentIndex(), 0);
    EXPECT_TRUE(second->mxFlatRadioButtonNamePattern->isChecked());
    EXPECT_EQ(Str(second->mxFlatComboBoxPattern->currentText()), "{artist} - {title}");

    second->mxFlatButtonOption->click();
    options = std::make_unique<TOptionsDialog>();
    // A folder changed in the options replaces the one typed in the convert dialog. Above, OK
    // without a change left "/edited" alone.
    options->mxFlatEdit1->setText("/from/options");
    options->mxFlatButtonOK->click();
    auto third = Open();
    EXPECT_TRUE(third->mxFlatRadioButton2->isChecked());
    EXPECT_EQ(Str(third->mxFlatEditOutPath->text()), "/from/options");
    // Cancelling empties the request, so the folder the fourth dialog shows has to come from the
    // stored settings.
    third->reject();
    // ... and the folder the next run starts with.
    auto fourth = Open();
    EXPECT_EQ(Str(fourth->mxFlatEditOutPath->text()), "/from/options");
}

TEST_F(ConvertDialogTest, HelpOpensTheGuideAndKeepsTheDialogOpen) {
    // The test program has no help file beside it; the guide under AppDir stands in.
    std::filesystem::create_directories(dir / "help");
    WriteText(dir / "help/index.html", "<html></html>");
    WriteText(dir / "help/converting.html", "<html></html>");
    FileUrlRecorder recorder;
    auto form = Open();
    // The page about converting, not the guide's first page, in the help window both times.
    const auto page = [] {
        // Without a help window this gives an empty string, so the comparison fails instead of
        // reading through a null pointer.
        const THelpWindow* help = THelpWindow::Current();
        return help ? help->Page().toLocalFile().toStdString() : std::string();
    };
    form->mxFlatButtonHelp->click();
    EXPECT_EQ(page(), (dir / "help/converting.html").string());
    // With the first window gone, the second check cannot pass on the page it had opened; F1 has
    // to open its own.
    delete THelpWindow::Current();
    // The help window may have become the active one, so the dialog is activated again before it
    // gets the key.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(page(), (dir / "help/converting.html").string());
    EXPECT_TRUE(recorder.urls.isEmpty()) << "no browser is needed";
    // Removed by hand so that no help window carries over into a later test.
    delete THelpWindow::Current();
}

TEST_F(ConvertDialogTest, FrameCaptionsAndLooks) {
    for (bool flat : {true, false}) {
        FlatLook = flat;
        auto form = Open();
        EXPECT_EQ(Str(form->windowTitle()), "Convert");
        // Wider and taller for the output names, taller by the preset row where the font needs it.
        EXPECT_EQ(form->width(), 496);
        EXPECT_GE(form->height(), 430);
        // The upper limit follows the font: a preset box 25 pixels high, for example, allows up to
        // 430 + 2 * 25 = 480.
        EXPECT_LE(form->height(), 430 + 2 * form->ComboBoxPreset->sizeHint().height());
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        EXPECT_EQ(form->minimumSize(), form->maximumSize());
        EXPECT_EQ(form->mxFlatButtonOK->isFlat(), flat);
        // QRadioButton has no isFlat(), so its look is read from a dynamic property.
        EXPECT_EQ(form->mxFlatRadioButton2->property(FlatLookProperty).toBool(), flat);
        EXPECT_EQ(Str(form->mxFlatButtonOK->text()), "&Convert");
        EXPECT_EQ(Str(form->mxFlatButtonOption->text()), "&Options");
        EXPECT_EQ(Str(form->mxFlatRadioButton2->text()), "Use below :");
        ASSERT_EQ(form->mxFlatComboBoxAction->count(), 2);
        EXPECT_EQ(Str(form->mxFlatComboBoxAction->itemText(1)), "Audio To MP3");
    }
}

// Picks the item as the user does, by its text.
void ChoosePreset(TConvertDialog& form, const char* name) {
    const int i = form.ComboBoxPreset->findText(QString::fromUtf8(name));
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_GE(i, 0) << name;
    form.ComboBoxPreset->setCurrentIndex(i);
    // Qt sends activated only for a user's choice and not for setCurrentIndex, so it is sent by
    // hand.
    emit form.ComboBoxPreset->activated(i);
}

// The preset fields of the record, spelled out, so a mismatch shows which one.
std::string PresetFields(const TOptionRecord& o) {
    // Both sides of a comparison use the name "x", so only option values can differ. The VBR
    // quality and maximum are appended so that they are compared whatever the description
    // contains.
    return DescribePreset(PresetFromOptions("x", o)) + " vbrq" + std::to_string(o.VBRQuality) +
           " max" + std::to_string(o.VBRMaxBitrate);
}

TEST_F(ConvertDialogTest, ThePresetListNamesThePresetTheOptionsAreOrCustom) {
    // A user preset made from the default options with fixed 96 kbit/s. It must be saved before a
    // dialog opens to appear in its list.
    TPreset night = PresetFromOptions("Nächtlich", TOptionRecord{});
    night.Options.CurrentBitrate = 96;
    night.Options.DisableVBR = true;
    SaveUserPresets(dir / "tsln.ini", {night});
    const auto builtIn = [](size_t i) { return BuiltInPresets()[i].Options; };
    struct Case {
        std::function<TOptionRecord()> options;
        const char* shows;
    } cases[] = {
        {[&] { return builtIn(3); }, "Speech (mono, VBR 7)"},
        {[&] {
             // One changed field is enough to lose the match: quality 6 instead of the preset's 7
             // shows as Custom.
             TOptionRecord o = builtIn(3);
             o.VBRQuality = 6;
             return o;
         },
         "Custom"},
        // With VBR off, its quality does nothing: still the CBR preset.
        {[&] {
             TOptionRecord o = builtIn(2);
             o.VBRQuality = 1;
             return o;
         },
         "Portable (128 kbit/s)"},
        {[&] { return night.Options; }, "Nächtlich"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        AppOptions = c.options();
        auto form = Open();
        EXPECT_EQ(Str(form->ComboBoxPreset->currentText()), c.shows);
        QStringList items;
        for (int i = 0; i < form->ComboBoxPreset->count(); ++i)
            items << form->ComboBoxPreset->itemText(i);
        // The list is the same whichever entry is selected: Custom first, even when a preset
        // matches, then the built-in presets, then the user's own.
        EXPECT_EQ(items,
                  (QStringList{"Custom", "Archive (VBR 0)", "Transparent (VBR 2)",
                               "Portable (128 kbit/s)", "Speech (mono, VBR 7)", "Nächtlich"}));
        form->mxFlatButtonCancel->click();
    }
}

// A preset sets only the MP3 options; Custom brings back what was there. Leaving with Cancel (in
// any way) restores the options and writes nothing, Convert keeps the preset and stores it.
TEST_F(ConvertDialogTest, ChoosingAPresetSetsItsOptionsUntilCancelOrCustom) {
    // The folder and CopyTags lie outside a preset and must come through untouched. The other
    // fields form a mix that matches no preset, so the dialog opens on Custom.
    TOptionRecord before;
    before.DefaultDirectory = "/kept";
    before.CopyTags = false;
    before.DisableVBR = true;
    before.CurrentBitrate = 192;
    before.VBRQuality = 5;
    before.Mode = TChannelMode::Stereo;
    before.Quality = TQualityPreset::Low;
    before.SampleRate = 48000;
    const TOptionRecord speech = BuiltInPresets()[3].Options;
    const TOptionRecord archive = BuiltInPresets()[0].Options;
    struct Case {
        const char* way;
        std::function<void(TConvertDialog&)> leave;
        bool kept;
    } cases[] = {
        {"Cancel", [](TConvertDialog& f) { f.mxFlatButtonCancel->click(); }, false},
        {"Escape", [](TConvertDialog& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
        {"close box", [](TConvertDialog& f) { f.close(); }, false},
        {"Convert", [](TConvertDialog& f) { f.mxFlatButtonOK->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // Removes what an earlier case may have stored, so a value found afterwards was written by
        // this one.
        std::filesystem::remove(dir / "tsln.ini");
        AppOptions = before;
        auto form = Open();
        ASSERT_EQ(Str(form->ComboBoxPreset->currentText()), "Custom");

        ChoosePreset(*form, "Speech (mono, VBR 7)");
        EXPECT_EQ(PresetFields(AppOptions), PresetFields(speech));
        EXPECT_EQ(AppOptions.DefaultDirectory, "/kept");
        EXPECT_FALSE(AppOptions.CopyTags);
        // Custom returns to the options present when the dialog opened, not to the preset chosen
        // last.
        ChoosePreset(*form, "Custom");
        EXPECT_EQ(PresetFields(AppOptions), PresetFields(before));
        // Leaves a preset in force, so that each way out has something to undo or keep.
        ChoosePreset(*form, "Archive (VBR 0)");
        EXPECT_EQ(PresetFields(AppOptions), PresetFields(archive));

        c.leave(*form);

        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(PresetFields(AppOptions), PresetFields(c.kept ? archive : before));
        EXPECT_EQ(AppOptions.DefaultDirectory, "/kept");
        EXPECT_EQ(IniFile(dir / "tsln.ini").ReadString("Option", "VBRQuality", "<none>"),
                  c.kept ? "0" : "<none>");
    }
}

} // namespace

#include "convertdialog_test.moc"
#include "gui/common/AppState.h"
