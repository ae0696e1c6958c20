// The options dialog against a real settings file in a temporary program folder.
#include "core/encode/SplitEncoder.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "core/settings/Presets.h"
#include "gui/common/AppState.h"
#include "gui/common/DialogLook.h"
#include "gui/common/Seams.h"
#include "gui/dialogs/OptionsDialog.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <QGroupBox>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using tsln::test::ReadText;
using tsln::test::TempDir;
using tsln::test::WriteText;

// gtest prints a std::string as readable text when a comparison fails, so the tests compare
// QStrings in this form.
std::string Str(const QString& s) {
    return s.toStdString();
}

// Gives a test its own program folder and drives a real dialog in it: WriteOptions lays down the
// settings file, Open builds and shows the dialog, the test sets controls and clicks buttons, and
// Saved reads the result back from disk. The folder, name and confirm questions are answered by
// functions a test installs, so no window waits for a user. AppDir, FlatLook, AppOptions and
// PendingConversion are shared by the whole program, which is why state has to be put back around
// a test.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the two lines below overwrite these globals, as TearDown restores from
        // here.
        saved_ = {AppDir, FlatLook};
        AppDir = dir.path().string();
        FlatLook = true;
        // The record outlives a dialog, so a test would otherwise start with the options the
        // previous one loaded or stored.
        AppOptions = {};
        ResetConvertStruct();
    }
    void TearDown() override {
        AppDir = saved_.first;
        FlatLook = saved_.second;
        // The installed answers capture locals of the test body by reference and must not outlive
        // it. The tests that drive the real name window also count on no answer being left over
        // from an earlier test.
        SetFolderAnswer({});
        SetNameAnswer({});
        SetConfirmAnswer({});
    }
    std::filesystem::path Ini() const { return dir / "tsln.ini"; }
    // The file is replaced whole, so anything else in it is lost, user presets included. A test
    // that needs both must write the options first and save the presets after.
    void WriteOptions(const std::string& lines) const {
        WriteText(Ini(), "[Option]\n" + lines + "\n");
    }
    // Opens the file anew on each call, so it sees what is on disk now and not what the dialog
    // holds. A key that was not written comes back as "<missing>", which no expected value equals.
    std::string Saved(const std::string& key) const {
        return IniFile(Ini()).ReadString("Option", key, "<missing>");
    }
    // The page has to be in AppOptions before the dialog is built, as the constructor takes it
    // from there: 0 is General, 1 is MP3 Options. The dialog is shown without a modal loop, so a
    // test goes on at once, can click its buttons, and can tell by isVisible whether a click
    // closed it.
    std::unique_ptr<TOptionsDialog> Open(int32_t page = 0) const {
        AppOptions.OptionsPage = page;
        auto form = std::make_unique<TOptionsDialog>();
        form->show();
        return form;
    }

    TempDir dir;

private:
    // AppDir and FlatLook as they were before the test, in that order.
    std::pair<std::string, bool> saved_;
};

// A round trip for one setting at a time: load it, check the controls, press OK with nothing
// changed, read the key back. The saved value differs from the loaded one where the control could
// not hold it, as with VBRQuality 12, which comes back as 9.
TEST_F(OptionsTest, ValuesFromTheFileShowAndSaveBackAsTheControlsHoldThem) {
    // `line` is the body of the [Option] section and may hold several keys, `shows` checks the
    // opened dialog, and `saved` is what `key` must read after OK. The key checked need not be one
    // of those in `line`.
    struct Case {
        const char* line;
        std::function<void(const TOptionsDialog&)> shows;
        const char* key;
        const char* saved;
    } cases[] = {
        {"DisableVBR=1\nCurentBitrate=112",
         [](const TOptionsDialog& f) {
             // The bar holds a position in the list of bitrates, not the bitrate itself: position
             // 10 stands for 112.
             EXPECT_EQ(f.TrackBarBitrate->value(), 10);
             EXPECT_EQ(Str(f.mxFlatLabel1->text()), "Current bitrate : 112 kbit/s");
         },
         "CurentBitrate", "112"},
        {"DisableVBR=1\nCurentBitrate=100",
         [](const TOptionsDialog& f) {
             // 100 is not a step of the bar. It shows as 128 at position 11, although 112 is
             // nearer, and OK then writes 128 over the 100.
             EXPECT_EQ(f.TrackBarBitrate->value(), 11);
             EXPECT_EQ(Str(f.mxFlatLabel1->text()), "Current bitrate : 128 kbit/s");
         },
         "CurentBitrate", "128"},
        {"DisableVBR=1\nCurentBitrate=8",
         [](const TOptionsDialog& f) {
             // 8 is the lowest step and so the left end of the bar.
             EXPECT_EQ(f.TrackBarBitrate->value(), 0);
             EXPECT_EQ(Str(f.mxFlatLabel1->text()), "Current bitrate : 8 kbit/s");
         },
         "CurentBitrate", "8"},
        // With VBR on the bar is the VBR minimum, which a file from before it had a key of its
        // own takes from the bitrate.
        {"CurentBitrate=112",
         [](const TOptionsDialog& f) {
             // DisableVBR is absent, so VBR is on, and 112 shows as the minimum because
             // VBRMinBitrate is absent too.
             EXPECT_EQ(f.TrackBarBitrate->value(), 10);
             EXPECT_EQ(Str(f.mxFlatLabel1->text()), "Minimum bitrate : 112 kbit/s");
         },
         "VBRMinBitrate", "112"},
        {"CurentBitrate=192\nVBRMinBitrate=32",
         [](const TOptionsDialog& f) {
             // With both keys present the bar shows 32, not 192. The saved key checked here is the
             // constant bitrate, which must survive OK although the dialog was not showing it.
             EXPECT_EQ(Str(f.mxFlatLabel1->text()), "Minimum bitrate : 32 kbit/s");
         },
         "CurentBitrate", "192"},
        {"SampleRate=0",
         [](const TOptionsDialog& f) {
             // 0 is the stored form of "Same as source", the first entry of the box.
             EXPECT_EQ(Str(f.mxFlatComboBox1->currentText()), "Same as source");
         },
         "SampleRate", "0"},
        {"MaxBitrate=16",
         [](const TOptionsDialog& f) {
             // MaxBitrate is stored as the index in its box, not as a rate: 16 is the last of the
             // 17 entries, 320 kbit/s. An index past the end, such as the 17 below, selects
             // nothing and is saved as -1.
             EXPECT_EQ(Str(f.mxFlatComboBox2->currentText()), "320 kbit/s");
         },
         "MaxBitrate", "16"},
        {"MaxBitrate=10",
         [](const TOptionsDialog& f) {
             // Index 10 is 128 in this box, while on the bar 128 is position 11; the two lists are
             // not interchangeable.
             EXPECT_EQ(Str(f.mxFlatComboBox2->currentText()), "128 kbit/s");
         },
         "MaxBitrate", "10"},
        {"MaxBitrate=17",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatComboBox2->currentIndex(), -1); },
         "MaxBitrate", "-1"},
        {"Mode=mono",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatComboBoxMode->currentIndex(), 0); },
         "Mode", "STEREO"},
        {"Mode=MONO",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatComboBoxMode->currentIndex(), 3); },
         "Mode", "MONO"},
        // An older file's plain stereo stays; a file without the key starts at joint stereo.
        {"Mode=STEREO",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatComboBoxMode->currentIndex(), 0); },
         "Mode", "STEREO"},
        {"CRC=0",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatComboBoxMode->currentIndex(), 1); },
         "Mode", "JOINT_STEREO"},
        {"Quality=low_quality",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatComboBoxQuality->currentIndex(), 0); },
         "Quality", "HIGH_QUALITY"},
        {"SampleRate=8000",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatComboBox1->currentIndex(), -1); },
         "SampleRate", "8000"},
        {"SampleRate=22050",
         [](const TOptionsDialog& f) { EXPECT_EQ(Str(f.mxFlatComboBox1->currentText()), "22050"); },
         "SampleRate", "22050"},
        // The encoder knows qualities 0 to 9 only; a hand-edited value is held to that range.
        {"VBRQuality=12",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatSpinEditVBRQuality->value(), 9); },
         "VBRQuality", "9"},
        {"DefaultDirectory=/no/such/folder",
         [](const TOptionsDialog& f) { EXPECT_EQ(Str(f.mxFlatEdit1->text()), "/no/such/folder"); },
         "DefaultDirectory", "/no/such/folder"},
        {"Existing=2",
         [](const TOptionsDialog& f) {
             // The rule is stored as the index in the box, so reordering the entries would change
             // what existing files mean.
             EXPECT_EQ(Str(f.mxFlatComboBoxExisting->currentText()),
                       "Skip if newer than the source");
         },
         "Existing", "2"},
        // Without copying there is no tag, so no version to choose.
        {"CopyTags=0",
         [](const TOptionsDialog& f) {
             // The version box depends on this one, and the state must be right on opening, before
             // the user has clicked anything.
             EXPECT_FALSE(f.CheckBoxCopyTags->isChecked());
             EXPECT_FALSE(f.CheckBoxID3v23->isEnabled());
         },
         "CopyTags", "0"},
        {"ID3v23=1",
         [](const TOptionsDialog& f) {
             EXPECT_TRUE(f.CheckBoxID3v23->isChecked());
             EXPECT_TRUE(f.CheckBoxID3v23->isEnabled());
         },
         "ID3v23", "1"},
        {"SplitLong=1",
         [](const TOptionsDialog& f) { EXPECT_TRUE(f.CheckBoxSplitLong->isChecked()); },
         "SplitLong", "1"},
        {"SplitLong=0",
         [](const TOptionsDialog& f) { EXPECT_FALSE(f.CheckBoxSplitLong->isChecked()); },
         "SplitLong", "0"},
        // A rule this version does not know falls back to the default: replace.
        {"Existing=7",
         [](const TOptionsDialog& f) { EXPECT_EQ(f.mxFlatComboBoxExisting->currentIndex(), 0); },
         "Existing", "0"},
    };
    // AppOptions is not cleared between cases, so the run also shows that a key missing from the
    // file goes back to its default: the CRC=0 case follows Mode=STEREO and still finds joint
    // stereo.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteOptions(c.line);
        auto form = Open(1);
        c.shows(*form);
        form->mxFlatButtonOK->click();
        // A hidden dialog means OK accepted the values; after a refused or failed save it would
        // still be open.
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(Saved(c.key), c.saved);
    }
}

// Checks the defaults as the controls present them, and that merely opening the dialog leaves no
// settings file behind.
TEST_F(OptionsTest, WithoutASettingsFileTheDefaultsShow) {
    auto form = Open();
    // The default output folder is derived from the program folder, here the temporary one.
    EXPECT_EQ(Str(form->mxFlatEdit1->text()), AppDir + "/output");
    // VBR with no floor of its own above the lowest step: the quality decides.
    EXPECT_EQ(form->TrackBarBitrate->value(), 0);
    EXPECT_EQ(Str(form->mxFlatLabel1->text()), "Minimum bitrate : 8 kbit/s");
    EXPECT_EQ(Str(form->mxFlatComboBox2->currentText()), "320 kbit/s");
    // This box turns VBR itself off, so unchecked means VBR is on. mxFlatCheckBoxDisableVBR is a
    // different setting: it stops the writing of the VBR tag.
    EXPECT_FALSE(form->mxFlatCheckBox1->isChecked());
    EXPECT_EQ(form->mxFlatSpinEditVBRQuality->value(), 4);
    // The boxes show words; the stored values stay the settings file's words.
    // New settings start at joint stereo (plain stereo before), as LAME does.
    EXPECT_EQ(Str(form->mxFlatComboBoxMode->currentText()), "Joint stereo");
    EXPECT_EQ(Str(form->mxFlatComboBoxMode->currentData().toString()), "JOINT_STEREO");
    EXPECT_EQ(Str(form->mxFlatComboBoxQuality->currentText()), "Normal quality");
    EXPECT_EQ(Str(form->mxFlatComboBoxQuality->currentData().toString()), "NORMAL_QUALITY");
    EXPECT_EQ(Str(form->mxFlatComboBox1->currentText()), "Same as source");
    // The order matters as well as the rates, since other tests pick entries by index: 0 is "Same
    // as source" and 8 is 11025. 8000 is not offered, which is why a file holding it opens with
    // nothing selected.
    QStringList rates;
    for (int i = 0; i < form->mxFlatComboBox1->count(); ++i)
        rates << form->mxFlatComboBox1->itemText(i);
    EXPECT_EQ(Str(rates.join(',')),
              "Same as source,48000,44100,32000,24000,22050,16000,12000,11025");
    EXPECT_TRUE(form->mxFlatCheckBoxCRC->isChecked());
    EXPECT_FALSE(form->mxFlatCheckBoxOriginal->isChecked());
    EXPECT_TRUE(form->CheckBoxCopyTags->isChecked());
    EXPECT_FALSE(form->CheckBoxID3v23->isChecked());
    EXPECT_TRUE(form->CheckBoxID3v23->isEnabled());
    EXPECT_EQ(form->CheckBoxSplitLong->isChecked(), kSplitLongByDefault);
    EXPECT_EQ(form->mxFlatComboBoxExisting->currentIndex(), 0);
    // Reading the defaults must not write them; the file first appears with a save.
    EXPECT_FALSE(std::filesystem::exists(Ini()));
}

TEST_F(OptionsTest, OpensOnThePageTheCallerNamed) {
    // Page 7 does not exist and falls back to General, so a bad page number still opens a usable
    // dialog.
    for (auto [page, expected] : {std::pair{1, "TabSheetMp3"}, std::pair{0, "TabSheetGeneral"},
                                  std::pair{7, "TabSheetGeneral"}}) {
        auto form = Open(page);
        EXPECT_EQ(Str(form->PageControl1->currentWidget()->objectName()), expected)
            << "page " << page;
    }
}

// The VBR switch also decides what the bar means: the constant bitrate with VBR off, the VBR
// minimum with it on, each kept while the other shows; the maximum counts only with VBR.
TEST_F(OptionsTest, DisableVBRSwitchesTheQualityControls) {
    // Three different facts in one file: VBR off, a constant bitrate of 192 and a VBR minimum of
    // 32. The two rates differ so that the label tells which of them the bar is showing.
    WriteOptions("DisableVBR=1\nCurentBitrate=192\nVBRMinBitrate=32");
    auto form = Open(1);
    const QColor light = QApplication::palette().color(QPalette::Midlight);
    // The field's background shows its state as well: the palette's Midlight colour while it is
    // off, the normal Base colour while it can be edited.
    const QColor window = QApplication::palette().color(QPalette::Base);
    EXPECT_FALSE(form->mxFlatLabelVBRQuality->isEnabled());
    EXPECT_FALSE(form->mxFlatSpinEditVBRQuality->isEnabled());
    EXPECT_EQ(form->mxFlatSpinEditVBRQuality->palette().color(QPalette::Base), light);
    EXPECT_FALSE(form->mxFlatComboBox2->isEnabled());
    EXPECT_FALSE(form->mxFlatLabel9->isEnabled());
    EXPECT_EQ(Str(form->mxFlatLabel1->text()), "Current bitrate : 192 kbit/s");

    // Unticks the box and so turns VBR on. The bar now shows the minimum from the file, 32, and
    // the 192 is put aside.
    form->mxFlatCheckBox1->click();
    EXPECT_TRUE(form->mxFlatLabelVBRQuality->isEnabled());
    EXPECT_TRUE(form->mxFlatSpinEditVBRQuality->isEnabled());
    EXPECT_EQ(form->mxFlatSpinEditVBRQuality->palette().color(QPalette::Base), window);
    EXPECT_TRUE(form->mxFlatComboBox2->isEnabled());
    EXPECT_EQ(Str(form->mxFlatLabel1->text()), "Minimum bitrate : 32 kbit/s");
    // Position 7 is 64. As VBR is on, the move changes the minimum and must leave the constant
    // bitrate alone.
    form->TrackBarBitrate->setValue(7);
    EXPECT_EQ(Str(form->mxFlatLabel1->text()), "Minimum bitrate : 64 kbit/s");

    // Back to constant bitrate: the label has to return to the 192 that was put aside, not stay at
    // the 64 just set.
    form->mxFlatCheckBox1->click();
    EXPECT_FALSE(form->mxFlatSpinEditVBRQuality->isEnabled());
    EXPECT_FALSE(form->mxFlatComboBox2->isEnabled());
    EXPECT_EQ(Str(form->mxFlatLabel1->text()), "Current bitrate : 192 kbit/s");
    // OK stores both rates, whichever of them the bar is showing at the time.
    form->mxFlatButtonOK->click();
    EXPECT_EQ(Saved("CurentBitrate"), "192");
    EXPECT_EQ(Saved("VBRMinBitrate"), "64");
}

// Moves the controls off their defaults, so a setting that is not stored shows up as a wrong line
// in the file, and one that is not loaded shows up in the second dialog.
TEST_F(OptionsTest, OKStoresEveryControlAndTheNextOpeningShowsIt) {
    // Set so that the test can see a successful OK clear it.
    PendingConversion.ShowOptions = true;
    auto form = Open(1);
    form->mxFlatEdit1->setText("/music/out");
    form->mxFlatComboBox2->setCurrentIndex(0);
    // Must come before the bar is moved. With VBR off the 320 goes to the constant bitrate and the
    // file keeps VBRMinBitrate=8; in the other order 320 would become the minimum.
    form->mxFlatCheckBox1->setChecked(true);
    form->TrackBarBitrate->setValue(17);
    form->mxFlatSpinEditVBRQuality->setValue(7);
    form->mxFlatComboBoxMode->setCurrentIndex(1);
    form->mxFlatComboBoxQuality->setCurrentIndex(2);
    form->mxFlatComboBox1->setCurrentIndex(8);
    form->mxFlatCheckBoxOriginal->setChecked(true);
    form->mxFlatCheckBoxCRC->setChecked(false);
    form->mxFlatCheckBoxPrivate->setChecked(true);
    form->mxFlatCheckBoxCopyRight->setChecked(true);
    form->mxFlatCheckBoxDisableVBR->setChecked(true);
    form->mxFlatComboBoxExisting->setCurrentIndex(3);
    form->CheckBoxCopyTags->setChecked(false);
    // Copying tags was switched off on the line before, so this box is disabled by now; its value
    // is still expected in the file and in the next dialog.
    form->CheckBoxID3v23->setChecked(true);
    // The opposite of the default, whichever that is, so the test holds if the constant changes.
    form->CheckBoxSplitLong->setChecked(!kSplitLongByDefault);
    // The Trash needs the check: without it the box is off limits, and stored off.
    EXPECT_TRUE(form->CheckBoxVerify->isChecked());
    EXPECT_FALSE(form->CheckBoxTrashSource->isChecked());
    EXPECT_FALSE(form->CheckBoxVerifyFull->isChecked()); // the quick check, the default
    // Both boxes are ticked while the check is still on, and then the check goes off. The two
    // dependents differ in the file: TrashSource is stored as 0, while VerifyFull keeps its 1.
    form->CheckBoxVerifyFull->setChecked(true);
    form->CheckBoxTrashSource->setChecked(true);
    form->CheckBoxVerify->setChecked(false);
    EXPECT_FALSE(form->CheckBoxTrashSource->isEnabled());
    EXPECT_FALSE(form->CheckBoxVerifyFull->isEnabled());
    EXPECT_EQ(Str(form->mxFlatLabel1->text()), "Current bitrate : 320 kbit/s");
    // At 0 the field shows words instead of the number.
    EXPECT_EQ(Str(form->SpinEditJobs->text()), "One per core"); // 0, the default
    form->SpinEditJobs->setValue(3);
    EXPECT_EQ(form->ComboBoxReplayGain->currentIndex(), 2); // track and album, the default
    form->ComboBoxReplayGain->setCurrentIndex(1);
    EXPECT_EQ(form->ComboBoxApplyGain->currentIndex(), 0); // off, the default
    form->ComboBoxApplyGain->setCurrentIndex(2);
    form->mxFlatButtonOK->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(PendingConversion.ShowOptions);

    // The whole file is compared, so the order of the keys and their spelling count, CurentBitrate
    // and DisableVRETag included. Renaming a key would leave the value in existing files unread.
    // MaxBitrate=0 is an index, the first entry of its box, not a rate.
    EXPECT_EQ(ReadText(Ini()),
              "[Option]\n"
              "DefaultDirectory=/music/out\n"
              "CurentBitrate=320\n"
              "MaxBitrate=0\n"
              "DisableVBR=1\n"
              "VBRQuality=7\n"
              "Mode=JOINT_STEREO\n"
              "Quality=LOW_QUALITY\n"
              "SampleRate=11025\n"
              "Original=1\n"
              "CRC=0\n"
              "FPrivate=1\n"
              "Copyright=1\n"
              "DisableVRETag=1\n"
              "CopyTags=0\n"
              "ID3v23=1\n"
              "CoverFiles=1\n" +
                  std::string("SplitLong=") + (kSplitLongByDefault ? "0" : "1") +
                  "\nExisting=3\nJobs=3\nVerify=0\nTrashSource=0\nVBRMinBitrate=8\n"
                  "ReplayGain=1\nApplyGain=2\nVerifyFull=1\n"
                  // A new output folder is the convert dialog's next one too.
                  "\n[Normal]\nDirectory=/music/out\n");

    // Empties the record so that what the second dialog shows can come from nowhere but the file.
    AppOptions = {};
    auto again = Open(1);
    EXPECT_EQ(Str(again->mxFlatComboBoxQuality->currentData().toString()), "LOW_QUALITY");
    EXPECT_EQ(again->TrackBarBitrate->value(), 17);
    EXPECT_TRUE(again->mxFlatCheckBox1->isChecked());
    // Nothing was clicked in this dialog: the fields that depend on a box, here and below, must be
    // switched off by loading alone.
    EXPECT_FALSE(again->mxFlatSpinEditVBRQuality->isEnabled());
    EXPECT_TRUE(again->mxFlatCheckBoxDisableVBR->isChecked());
    EXPECT_EQ(again->mxFlatComboBoxExisting->currentIndex(), 3);
    EXPECT_EQ(again->ComboBoxReplayGain->currentIndex(), 1);
    EXPECT_EQ(again->ComboBoxApplyGain->currentIndex(), 2);
    EXPECT_FALSE(again->CheckBoxCopyTags->isChecked());
    EXPECT_TRUE(again->CheckBoxID3v23->isChecked());
    EXPECT_EQ(again->CheckBoxSplitLong->isChecked(), !kSplitLongByDefault);
    EXPECT_EQ(again->SpinEditJobs->value(), 3);
    EXPECT_FALSE(again->CheckBoxVerify->isChecked());
    EXPECT_FALSE(again->CheckBoxTrashSource->isEnabled());
    EXPECT_TRUE(again->CheckBoxVerifyFull->isChecked());
    EXPECT_FALSE(again->CheckBoxVerifyFull->isEnabled());
}

// The two ways out without saving have to behave alike. The controls are changed first, so that a
// dialog writing them back on closing would be noticed.
TEST_F(OptionsTest, CancelAndTheCloseBoxLeaveTheFileAndTheRequestAlone) {
    const std::string before = "[Option]\nCurentBitrate=64\nMode=MONO\n";
    for (bool byCloseBox : {false, true}) {
        WriteText(Ini(), before);
        PendingConversion.ShowOptions = true;
        auto form = Open(1);
        form->TrackBarBitrate->setValue(3);
        form->mxFlatComboBoxMode->setCurrentIndex(0);
        if (byCloseBox)
            form->close();
        else
            form->mxFlatButtonCancel->click();
        EXPECT_FALSE(form->isVisible());
        // The text is compared unparsed, so even a rewrite with the same values but added keys
        // would fail.
        EXPECT_EQ(ReadText(Ini()), before);
        // The flag is cleared by a successful OK and by neither way of leaving without saving.
        EXPECT_TRUE(PendingConversion.ShowOptions);
        // The record holds what the opening loaded.
        EXPECT_EQ(AppOptions.CurrentBitrate, 64);
        EXPECT_EQ(AppOptions.Mode, TChannelMode::Mono);
    }
}

// OK stops at the first field it cannot read: it reports the text, keeps the dialog open and
// writes nothing, so the user can correct the field and press OK again.
TEST_F(OptionsTest, ANonNumericQualityIsReportedAndTheDialogStaysOpen) {
    WriteOptions("CurentBitrate=64");
    const std::string before = ReadText(Ini());
    RecordMessageBoxes boxes;
    auto form = Open(1);
    form->mxFlatEdit1->setText("/changed");
    // The text goes into the line edit inside the spin box, because setValue on the box itself
    // could not leave the field empty.
    form->mxFlatSpinEditVBRQuality->findChild<QLineEdit*>()->setText("");
    form->mxFlatButtonOK->click();

    ASSERT_EQ(boxes.Texts(MessageKind::Error).size(), 1u);
    EXPECT_EQ(Str(boxes.Texts(MessageKind::Error)[0]), "'' is not a valid integer value.");
    EXPECT_TRUE(form->isVisible());
    // Although the new folder had already reached AppOptions, none of it may be in the file.
    EXPECT_EQ(ReadText(Ini()), before);
    // The fields before the quality were already taken.
    EXPECT_EQ(AppOptions.DefaultDirectory, "/changed");

    // The same dialog is used again, to show that a refused OK leaves it in working order.
    form->mxFlatSpinEditVBRQuality->findChild<QLineEdit*>()->setText("5");
    form->mxFlatButtonOK->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Saved("VBRQuality"), "5");
}

TEST_F(OptionsTest, AFailedSaveIsReportedAndTheRequestKeepsAskingForOptions) {
    std::filesystem::create_directory(Ini()); // nothing can replace a folder by a file
    PendingConversion.ShowOptions = true;
    RecordMessageBoxes boxes;
    auto form = Open(1);
    form->mxFlatButtonOK->click();
    // One failure gives one message, though several sections of the file may have been due to
    // change.
    ASSERT_EQ(boxes.Texts(MessageKind::Error).size(), 1u);
    // The message names the file and ends with the system's own reason, so the expected text holds
    // on systems that word this error as "Is a directory".
    EXPECT_EQ(Str(boxes.Texts(MessageKind::Error)[0]),
              "Unable to write to " + Ini().string() + ": Is a directory.");
    EXPECT_TRUE(form->isVisible());
    // The request must stay set, as nothing was stored.
    EXPECT_TRUE(PendingConversion.ShowOptions);
}

// The folder chooser may return a path that does not exist yet. The button creates it when its
// parent exists; otherwise the edit field keeps its text.
TEST_F(OptionsTest, FolderButtonTakesAnExistingOrNewFolderOnly) {
    std::filesystem::create_directory(dir / "exists");
    struct Case {
        std::string answer;
        std::string shown;
    } cases[] = {
        {(dir / "exists").string(), (dir / "exists").string()},
        {(dir / "made").string(), (dir / "made").string()},
        {(dir / "missing/deeper").string(), "/kept"}, // one level is made, no more
        {"", "/kept"},                                // cancelled
    };
    for (const Case& c : cases) {
        SetFolderAnswer([&](const QString&) { return QString::fromStdString(c.answer); });
        auto form = Open();
        // A recognisable text in place beforehand: if the answer is refused or empty, "/kept" has
        // to be still there.
        form->mxFlatEdit1->setText("/kept");
        form->mxFlatButton1->click();
        EXPECT_EQ(Str(form->mxFlatEdit1->text()), c.shown) << c.answer;
    }
    // "made" did not exist before, so the button created it while the dialog was open, without
    // waiting for OK.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made"));
    // Not even the upper level may be left behind when the deeper folder is refused.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The look is read when a dialog is built, so the flag is set before each opening.
TEST_F(OptionsTest, FlatAndRaisedLooks) {
    for (bool flat : {true, false}) {
        FlatLook = flat;
        auto form = Open();
        EXPECT_EQ(form->PageControl1->documentMode(), flat);
        EXPECT_EQ(form->mxFlatButtonOK->isFlat(), flat);
        EXPECT_EQ(form->mxFlatCheckBoxCRC->property(FlatLookProperty).toBool(), flat);
        // In the raised look these three labels are disabled.
        EXPECT_EQ(form->mxFlatLabel6->isEnabled(), flat);
        EXPECT_EQ(form->mxFlatLabel1->isEnabled(), flat);
        EXPECT_EQ(form->mxFlatLabel8->isEnabled(), flat);
        // The bar must stay usable in both looks, even where its caption, mxFlatLabel1, is
        // disabled.
        EXPECT_TRUE(form->TrackBarBitrate->isEnabled());
    }
}

TEST_F(OptionsTest, FrameAndCaptions) {
    auto form = Open();
    EXPECT_EQ(Str(form->windowTitle()), "Options");
    // The dialog's fixed size, taller by the check and Trash boxes and the apply-gain row on the
    // General page, and a little wider where "Skip if newer than the source" needs it.
    EXPECT_GE(form->width(), 432);
    EXPECT_LE(form->width(), 432 + 16);
    EXPECT_GE(form->height(), 273);
    // The allowance follows the size hints, so it moves with font and style. With hints of 50 and
    // 24 pixels, for example, the limit would be 273 + 100 + 24 + 2 = 399.
    EXPECT_LE(form->height(), 273 + 2 * form->GroupBoxSafety->sizeHint().height() +
                                  form->ComboBoxApplyGain->sizeHint().height() + 2);
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Str(form->PageControl1->tabText(0)), "General");
    EXPECT_EQ(Str(form->PageControl1->tabText(1)), "MP3 Options");
    // 17 entries here against 18 positions on the bar, 0 to 17. So 128 is index 10 here and
    // position 11 there, and 320 is 16 here and 17 there.
    EXPECT_EQ(form->mxFlatComboBox2->count(), 17);
    EXPECT_EQ(Str(form->mxFlatComboBox2->itemText(10)), "128 kbit/s");
    EXPECT_EQ(form->TrackBarBitrate->maximum(), 17);
    // Looked up by object name instead of through the member, so the name is checked along with
    // the caption.
    EXPECT_EQ(form->findChild<QCheckBox*>("mxFlatCheckBoxDisableVBR")->text().toStdString(),
              "Disable writing of VBR Tag");
    // No caption is cut short by a control narrower than its text, on either page.
    for (int page : {0, 1}) {
        form->PageControl1->setCurrentIndex(page);
        // The page's layout runs on queued events; without this the widths below could be those
        // from before the switch.
        QCoreApplication::processEvents();
        for (QWidget* control : form->findChildren<QWidget*>())
            if ((qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control)) &&
                control->isVisible()) {
                // A width below the size hint means the text does not fit. Controls of the page
                // not showing are left out by isVisible, which is why the loop visits both pages.
                EXPECT_GE(control->width(), control->sizeHint().width())
                    << Str(control->objectName());
            }
    }
}

// The user's presets by name, in the order stored.
std::vector<std::string> UserPresetNames(const std::filesystem::path& ini) {
    std::vector<std::string> names;
    for (const TPreset& p : LoadUserPresets(ini))
        names.push_back(p.Name);
    return names;
}

// A preset is written at once to the same settings file, while the options beside it wait for OK.
TEST_F(OptionsTest, SaveAsPresetStoresTheMp3PageAsItStandsWithoutPressingOK) {
    WriteOptions("DefaultDirectory=/music\nVBRQuality=4");
    auto form = Open(1);
    form->mxFlatCheckBox1->setChecked(false); // VBR on
    form->mxFlatSpinEditVBRQuality->setValue(6);
    form->mxFlatComboBoxMode->setCurrentIndex(3);
    // Found by its text, so the test does not depend on where 32000 stands in the list.
    form->mxFlatComboBox1->setCurrentIndex(form->mxFlatComboBox1->findText("32000"));
    form->mxFlatCheckBoxCRC->setChecked(false);
    EXPECT_FALSE(form->ButtonDeletePreset->isEnabled()); // nothing of the user's to delete yet
    std::vector<NameRequest> asked;
    SetNameAnswer([&](const NameRequest& r) {
        asked.push_back(r);
        // The spaces around the name are there to be trimmed: the preset must be stored as "Audio
        // books".
        return QStringLiteral("  Audio books  ");
    });
    RecordMessageBoxes boxes;

    form->ButtonSavePreset->click();

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Str(asked[0].Label), "Name of the preset :");
    // An empty list of choices makes this a question for free text; the delete question uses the
    // same request with the presets' names in it.
    EXPECT_TRUE(asked[0].Choices.isEmpty());
    EXPECT_TRUE(boxes.Messages().empty());
    const std::vector<TPreset> saved = LoadUserPresets(Ini());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Name, "Audio books");
    EXPECT_FALSE(saved[0].Options.DisableVBR);
    EXPECT_EQ(saved[0].Options.VBRQuality, 6);
    EXPECT_EQ(saved[0].Options.Mode, TChannelMode::Mono);
    EXPECT_EQ(saved[0].Options.SampleRate, 32000);
    EXPECT_FALSE(saved[0].Options.CRC);
    // The button has to follow the presets while the dialog is open, not just at the next opening.
    EXPECT_TRUE(form->ButtonDeletePreset->isEnabled());
    // The options themselves wait for OK; Cancel leaves them, and the preset stays saved.
    EXPECT_EQ(Saved("VBRQuality"), "4");
    form->mxFlatButtonCancel->click();
    EXPECT_EQ(Saved("VBRQuality"), "4");
    EXPECT_EQ(Saved("DefaultDirectory"), "/music");
    EXPECT_EQ(UserPresetNames(Ini()), (std::vector<std::string>{"Audio books"}));
}

// Tries what can be typed as a name. Both built-in and user names are matched without regard to
// case, and a replaced preset takes the new spelling.
TEST_F(OptionsTest, SaveAsPresetRefusesBuiltInNamesAndAsksBeforeReplacingOneOfTheUsers) {
    TPreset talk = PresetFromOptions("Talk", TOptionRecord{});
    // 9 marks the old preset, while the file written for each case puts 2 on the page. The quality
    // found afterwards tells which one survived: 9 if it was kept, 2 if it was replaced.
    talk.Options.VBRQuality = 9;
    // An empty `question` or `warning` means that none may appear. `names` is the full list
    // expected afterwards, in stored order.
    struct Case {
        const char* typed;
        bool replace; // the answer to the question, if one is asked
        const char* question;
        const char* warning;
        std::vector<std::string> names;
        int talkQuality; // of the preset named talk in any case, afterwards
    } cases[] = {
        {"", true, "", "", {"Talk"}, 9}, // the name window cancelled
        {"   ", true, "", "", {"Talk"}, 9},
        {"Music", true, "", "", {"Talk", "Music"}, 9},
        {"archive (vbr 0)",
         true,
         "",
         "A built-in preset is named archive (vbr 0); choose another name.",
         {"Talk"},
         9},
        {"TALK", false, "A preset named Talk exists already. Replace it?", "", {"Talk"}, 9},
        {"TALK", true, "A preset named Talk exists already. Replace it?", "", {"TALK"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + std::string(c.replace ? " yes" : " no"));
        // The options come first: WriteOptions replaces the whole file and would wipe the preset
        // if the two lines were swapped.
        WriteOptions("VBRQuality=2");
        SaveUserPresets(Ini(), {talk});
        auto form = Open(1);
        // A refused name is asked for again; the second answer cancels.
        int asked = 0;
        // The first call gives the typed name and later ones an empty string, which counts as
        // cancel. Without that, a refused name would be asked for without end.
        SetNameAnswer([&](const NameRequest&) {
            return asked++ == 0 ? QString::fromUtf8(c.typed) : QString();
        });
        std::vector<std::string> questions;
        SetConfirmAnswer([&](const QString& q) {
            questions.push_back(Str(q));
            return c.replace;
        });
        RecordMessageBoxes boxes;

        form->ButtonSavePreset->click();

        EXPECT_EQ(questions,
                  *c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
        std::vector<std::string> warnings;
        for (const QString& w : boxes.Texts(MessageKind::Warning))
            warnings.push_back(Str(w));
        EXPECT_EQ(warnings,
                  *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
        EXPECT_TRUE(boxes.Texts(MessageKind::Error).empty());
        EXPECT_EQ(UserPresetNames(Ini()), c.names);
        const std::vector<TPreset> presets = LoadUserPresets(Ini());
        // The lookup ignores case, so "talk" finds the preset under either spelling, Talk or TALK.
        const TPreset* found = FindPreset(presets, "talk");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Options.VBRQuality, c.talkQuality);
    }
}

TEST_F(OptionsTest, ARefusedPresetNameIsAskedForAgainForTheUserToEdit) {
    auto form = Open(1);
    std::vector<NameRequest> asked;
    // The request is recorded before its answer is chosen, so a size of 1 means this is the first
    // time of asking.
    SetNameAnswer([&](const NameRequest& r) {
        asked.push_back(r);
        return asked.size() == 1 ? QStringLiteral(" Transparent (VBR 2) ")
                                 : QStringLiteral("Transparent, quieter");
    });
    RecordMessageBoxes boxes;

    form->ButtonSavePreset->click();

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].Text.isEmpty());
    // Asked again with what was typed, not an empty field.
    EXPECT_EQ(Str(asked[1].Text), " Transparent (VBR 2) ");
    EXPECT_EQ(asked[1].Title, asked[0].Title);
    EXPECT_EQ(boxes.Texts(MessageKind::Warning),
              std::vector<QString>{
                  "A built-in preset is named Transparent (VBR 2); choose another name."});
    EXPECT_EQ(UserPresetNames(Ini()), std::vector<std::string>{"Transparent, quieter"});
}

// Runs `step` on the real name window from inside its modal loop, once the window is open.
void WhenTheNameWindowOpens(std::function<void(QInputDialog*)> step) {
    // A zero timer fires as soon as an event loop runs, here the window's own modal loop.
    QTimer::singleShot(0, [step = std::move(step)]() mutable {
        if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            step(dialog);
            if (dialog->isVisible()) dialog->reject(); // never left waiting, whatever went wrong
        } else {
            // The timer came round before the name window was up, so the step is handed on to a
            // new timer and tried again.
            WhenTheNameWindowOpens(std::move(step));
        }
    });
}

// The real name window, driven from inside its own modal loop.
TEST_F(OptionsTest, TheNameWindowStaysOpenOnARefusalWithTheNameSelected) {
    auto form = Open(1);
    RecordMessageBoxes boxes;
    bool stayed = false;
    QString selected;
    WhenTheNameWindowOpens([&](QInputDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        edit->setText(QStringLiteral("archive (vbr 0)"));
        // The name differs from a built-in one in case alone and must be refused without closing
        // the window.
        ok->click();
        stayed = dialog->isVisible();
        // With the whole text selected, the user's next key replaces the refused name.
        selected = edit->selectedText();
        edit->setText(QStringLiteral("Archive, mine"));
        // The second name is accepted, which closes the window and lets the click on the save
        // button return.
        ok->click();
    });

    form->ButtonSavePreset->click();

    EXPECT_TRUE(stayed);
    EXPECT_EQ(Str(selected), "archive (vbr 0)");
    EXPECT_EQ(boxes.Texts(MessageKind::Warning).size(), 1u);
    EXPECT_EQ(UserPresetNames(Ini()), std::vector<std::string>{"Archive, mine"});
}

TEST_F(OptionsTest, TheNameWindowIsWideEnoughForItsCaptionInEveryLanguage) {
    // The test run has to set TSLN_SOURCE_DIR to the source tree, where the language files are
    // taken from.
    const std::filesystem::path source =
        std::filesystem::path(std::getenv("TSLN_SOURCE_DIR")) / "data" / "language";
    // The dialog looks for its languages under AppDir, which is the temporary folder here, so the
    // files have to be copied in before a dialog opens.
    std::filesystem::create_directories(dir / "language");
    for (const auto& entry : std::filesystem::directory_iterator(source))
        std::filesystem::copy_file(entry.path(), dir / "language" / entry.path().filename());
    // TearDown does not restore the language, so the test does it itself at the end.
    const std::string savedLanguage = CurrentLanguage;
    for (const char* language : {"English", "German", "French", "Spanish", "Russian"}) {
        SCOPED_TRACE(language);
        // Set before the dialog is built, so its texts come out in this language.
        CurrentLanguage = language;
        auto form = Open(1);
        QString caption;
        int width = 0;
        int captionWidth = 0;
        // The step just measures and leaves the window open; WhenTheNameWindowOpens then closes it
        // as cancelled, so no preset is saved.
        WhenTheNameWindowOpens([&](QInputDialog* dialog) {
            caption = dialog->windowTitle();
            width = dialog->width();
            // Measured in bold, which a title bar may use and which usually runs wider than the
            // plain font.
            QFont bold = dialog->font();
            bold.setBold(true);
            captionWidth = QFontMetrics(bold).horizontalAdvance(caption);
        });
        form->ButtonSavePreset->click();
        EXPECT_FALSE(caption.isEmpty());
        EXPECT_FALSE(caption.endsWith('.')) << Str(caption);
        // The caption, and room for the title bar's icon and buttons beside it.
        EXPECT_GE(width, captionWidth + 60) << Str(caption);
    }
    CurrentLanguage = savedLanguage;
}

// The file says 2 and 0, the boxes are then set to 0 and 1, and the preset must hold the latter
// pair. It also shows that saving from the MP3 page takes in choices made on the General page.
TEST_F(OptionsTest, ASavedPresetHoldsTheLoudnessChoicesAsTheGeneralPageShowsThem) {
    WriteOptions("ReplayGain=2\nApplyGain=0");
    auto form = Open(1);
    // Chosen but not yet stored with OK.
    form->ComboBoxReplayGain->setCurrentIndex(0);
    form->ComboBoxApplyGain->setCurrentIndex(1);
    SetNameAnswer([](const NameRequest&) { return QStringLiteral("Even"); });
    form->ButtonSavePreset->click();
    const std::vector<TPreset> presets = LoadUserPresets(Ini());
    ASSERT_EQ(presets.size(), 1u);
    // Marks the preset as one that carries loudness choices, next to the two values themselves.
    EXPECT_TRUE(presets[0].Loudness);
    EXPECT_EQ(presets[0].Options.ReplayGain, TReplayGainScope::Off);
    EXPECT_EQ(presets[0].Options.ApplyGain, TApplyGain::Track);
}

// The button asks which preset, then asks for a yes, and changes the file after both. A cancelled
// choice ends it before the second question.
TEST_F(OptionsTest, DeletePresetOffersOnlyTheUsersAndDeletesAfterAYes) {
    // Both made of what the page shows for the file below, but the bitrate.
    WriteOptions("DisableVBR=1\nCurentBitrate=64");
    // Fills AppOptions from the file just written, so that the presets made from it match what the
    // page will show.
    LoadOptions();
    TPreset loud = PresetFromOptions("Loud", AppOptions);
    // The one difference between the two presets: with 64 in the file, the page matches Quiet and
    // not Loud.
    loud.Options.CurrentBitrate = 320;
    const TPreset quiet = PresetFromOptions("Quiet", AppOptions);
    struct Case {
        const char* picked; // "" = the window cancelled
        bool yes;
        std::vector<std::string> left;
    } cases[] = {
        {"", true, {"Loud", "Quiet"}},
        {"Quiet", false, {"Loud", "Quiet"}},
        {"Quiet", true, {"Loud"}},
        {"Loud", true, {"Quiet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picked) + (c.yes ? " yes" : " no"));
        // The page shows Quiet's settings, so Quiet is offered first.
        WriteOptions("DisableVBR=1\nCurentBitrate=64");
        // Saved after WriteOptions, which would otherwise remove them, and renewed for each case
        // because an earlier one may have deleted a preset.
        SaveUserPresets(Ini(), {loud, quiet});
        auto form = Open(1);
        std::vector<NameRequest> asked;
        SetNameAnswer([&](const NameRequest& r) {
            asked.push_back(r);
            return QString::fromUtf8(c.picked);
        });
        std::vector<std::string> questions;
        SetConfirmAnswer([&](const QString& q) {
            questions.push_back(Str(q));
            return c.yes;
        });

        form->ButtonDeletePreset->click();

        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Choices, (QStringList{"Loud", "Quiet"}));
        // Quiet stands second in the list, so this proves that the suggestion follows the settings
        // on the page and is not simply the first entry.
        EXPECT_EQ(Str(asked[0].Text), "Quiet");
        EXPECT_EQ(Str(asked[0].Label), "Preset to delete :");
        // With nothing picked there must be no question at all, even though the answer would have
        // been yes.
        EXPECT_EQ(questions, *c.picked ? std::vector<std::string>{"Delete the preset " +
                                                                  std::string(c.picked) + "?"}
                                       : std::vector<std::string>{});
        EXPECT_EQ(UserPresetNames(Ini()), c.left);
        // The settings themselves are not touched.
        EXPECT_EQ(Saved("CurentBitrate"), "64");
    }
}

TEST_F(OptionsTest, DeletingTheLastPresetTurnsDeleteOff) {
    // No options are written here; the file holds the preset alone, and the dialog must still find
    // it.
    SaveUserPresets(Ini(), {PresetFromOptions("Only", TOptionRecord{})});
    auto form = Open();
    // Stops here if the button is off, since a click on a disabled button does nothing and the
    // checks below would then mislead.
    ASSERT_TRUE(form->ButtonDeletePreset->isEnabled());
    // Picks the first choice offered, or an empty string if the list is empty, which counts as
    // cancel.
    SetNameAnswer([](const NameRequest& r) { return r.Choices.value(0); });
    SetConfirmAnswer([](const QString&) { return true; });

    form->ButtonDeletePreset->click();

    EXPECT_TRUE(LoadUserPresets(Ini()).empty());
    // The same dialog is still open, so the button has to be switched off by the deletion itself.
    EXPECT_FALSE(form->ButtonDeletePreset->isEnabled());
}

} // namespace
