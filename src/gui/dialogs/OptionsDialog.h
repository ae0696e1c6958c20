#pragma once
// The options dialog: edits AppOptions. Every opening reloads the record from the settings
// file; OK writes the controls back and saves at once; Cancel and the close box store nothing.
#include "core/settings/Options.h"
#include "gui/common/AppState.h"

#include <QDialog>

#include <cstdint>
#include <string>

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;
class QWidget;

// The bitrate track bar's positions are BitrateSteps (core); position 11 (128) is where an
// unknown bitrate lands.
inline constexpr int BitrateFallbackPosition = 11;

class TOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsDialog(QWidget* owner = nullptr);

    // Controls, named as in the form layout (also their object names).
    QTabWidget* PageControl1;
    QWidget* TabSheetGeneral;
    QGroupBox* mxFlatGroupBox4;
    QLabel* mxFlatLabel6;
    QLineEdit* mxFlatEdit1;
    QLabel* mxFlatLabelExisting;       // "If the MP3 file exists"
    QComboBox* mxFlatComboBoxExisting; // the four rules, by TOptionRecord::Existing
    QPushButton* mxFlatButton1;
    QGroupBox* GroupBoxTags;
    QCheckBox* CheckBoxCopyTags;   // option "CopyTags"
    QCheckBox* CheckBoxID3v23;     // option "ID3v23"; only with CopyTags
    QCheckBox* CheckBoxCoverFiles; // option "CoverFiles"; only with CopyTags
    QLabel* LabelReplayGain;
    QComboBox* ComboBoxReplayGain; // option "ReplayGain": off, track, track and album
    QLabel* LabelApplyGain;
    QComboBox* ComboBoxApplyGain; // option "ApplyGain": off, track, album
    QGroupBox* GroupBoxRun;
    QLabel* LabelJobs;            // "Files at once :"
    QSpinBox* SpinEditJobs;       // option "Jobs"; 0 shows as one per core
    QCheckBox* CheckBoxSplitLong; // option "SplitLong"
    QGroupBox* GroupBoxSafety;
    QCheckBox* CheckBoxVerify;      // option "Verify"
    QCheckBox* CheckBoxVerifyFull;  // option "VerifyFull"; only with Verify
    QCheckBox* CheckBoxTrashSource; // option "TrashSource"; only with Verify
    QWidget* TabSheetMp3;
    QGroupBox* mxFlatGroupBoxBitrate;
    QLabel* mxFlatLabel1;
    QSlider* TrackBarBitrate;
    QLabel* mxFlatLabel2;
    QLabel* mxFlatLabel3;
    QLabel* mxFlatLabel4;
    QLabel* mxFlatLabel5;
    QLabel* mxFlatLabel9;
    QComboBox* mxFlatComboBox2;
    QGroupBox* mxFlatGroupBoxVBR;
    QCheckBox* mxFlatCheckBox1;
    QLabel* mxFlatLabelVBRQuality;
    QSpinBox* mxFlatSpinEditVBRQuality;
    QLabel* LabelVBRScale; // "0 = best, 9 = smallest": which end of the scale is which
    QGroupBox* mxFlatGroupBoxMode;
    QComboBox* mxFlatComboBoxMode;
    QGroupBox* mxFlatGroupBoxOther;
    QLabel* mxFlatLabel7;
    QComboBox* mxFlatComboBoxQuality;
    QLabel* mxFlatLabel8;
    QComboBox* mxFlatComboBox1;
    QCheckBox* mxFlatCheckBoxOriginal;
    QCheckBox* mxFlatCheckBoxCRC;
    QCheckBox* mxFlatCheckBoxPrivate;
    QCheckBox* mxFlatCheckBoxCopyRight;
    QCheckBox* mxFlatCheckBoxDisableVBR;
    QPushButton* mxFlatButtonOK;
    QPushButton* mxFlatButtonCancel;
    QPushButton* mxFlatButtonHelp;
    QPushButton* ButtonSavePreset;   // on the MP3 page: its settings as a preset of the user's
    QPushButton* ButtonDeletePreset; // only the user's presets; off while there are none
    // The page "General" is a column of group boxes; a new group is added to it here.
    QVBoxLayout* GeneralPageLayout = nullptr;

private:
    // The bar edits the constant bitrate with VBR off and the VBR minimum with it on; each keeps
    // its value while the other is shown.
    int32_t cbrKbit_ = 0;
    int32_t vbrMinKbit_ = 0;
    std::string loadedDirectory_; // to tell whether OK changes the output folder
    void ShowBitrate();
    void FormCreate();
    void TrackBarBitrateChange();
    void mxFlatCheckBox1Click();
    void CheckBoxCopyTagsClick();
    void CheckBoxVerifyClick();
    void mxFlatButton1Click();
    void mxFlatButtonOKClick();
    void mxFlatButtonCancelClick();
    void mxFlatButtonHelpClick();
    void ButtonSavePresetClick();
    void ButtonDeletePresetClick();
    void ReadMp3Controls(TOptionRecord& o) const;
    void ReadPresetControls(TOptionRecord& o) const; // the MP3 page and the loudness choices
    void ShowDeletePresetState();
};
