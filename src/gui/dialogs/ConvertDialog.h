#pragma once
// The convert dialog: the user picks the conversion and the output folder, and leaves with
// Convert, Options or Cancel. It keeps nothing itself: it fills PendingConversion and closes, and
// RunConversion acts on the request. Closing it by its close box (or Escape) counts as Cancel.
#include "core/settings/Presets.h"
#include "gui/common/AppState.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QToolButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TConvertDialog : public QDialog {
    Q_OBJECT
public:
    explicit TConvertDialog(QWidget* owner = nullptr);

    // The two states of the folder group; both put the request's OutputDir into the edit box.
    void SelectRadio1(); // "Same as input directory": edit box and "..." disabled, greyed
    void SelectRadio2(); // "Use below :": edit box and "..." enabled

    // Cancel and the close box both end here.
    void reject() override;

    // Controls, named as in the form layout (also their object names).
    QGroupBox* mxFlatGroupBoxAction;
    QLabel* LabelPreset;
    // "Custom" (the options as they are), then every preset; choosing one sets its options for
    // this conversion and as the options from now on.
    QComboBox* ComboBoxPreset;
    QLabel* mxFlatLabel2;
    QComboBox* mxFlatComboBoxAction;
    // Shown when the chosen action would leave listed audio files unconverted: how many, and a
    // button that switches to the action that converts them.
    QLabel* mxFlatLabelLeftOut;
    QPushButton* mxFlatButtonOtherAction;
    QGroupBox* mxFlatGroupBoxDir;
    QRadioButton* mxFlatRadioButton1;
    QRadioButton* mxFlatRadioButton2;
    QLineEdit* mxFlatEditOutPath;
    QPushButton* mxFlatButtonPathSelect;
    QLabel* mxFlatLabel1;
    QCheckBox* mxFlatCheckBoxKeepStructure; // "Keep folder structure", with "Use below :"
    // Output names: after the source (the default) or by a pattern, with an example of the
    // first selected item's output.
    QGroupBox* mxFlatGroupBoxNames;
    QRadioButton* mxFlatRadioButtonNameSame;
    QRadioButton* mxFlatRadioButtonNamePattern;
    QComboBox* mxFlatComboBoxPattern; // editable: the last five patterns, then ready ones
    QToolButton* ButtonFields;        // a menu of the fields a pattern may name
    QCheckBox* mxFlatCheckBoxPortable;
    QLabel* mxFlatLabelExample;
    QCheckBox* mxFlatCheckBoxPlaylist; // one playlist per run in the output folder
    QPushButton* mxFlatButtonOption;
    QPushButton* mxFlatButtonOK;
    QPushButton* mxFlatButtonCancel;
    QPushButton* mxFlatButtonHelp;

private:
    std::vector<TPreset> presets_;
    TOptionRecord optionsBefore_; // what Cancel puts back
    void ComboBoxPresetChange();
    void FormCreate();
    void mxFlatRadioButton1Click();
    void mxFlatRadioButton2Click();
    void mxFlatButtonPathSelectClick();
    void mxFlatButtonOptionClick();
    void mxFlatButtonOKClick();
    void mxFlatButtonCancelClick();
    void mxFlatButtonHelpClick();
    // Enables the pattern's controls with its choice, shows the example or what is wrong with
    // the pattern, and lets Convert go only with a pattern that can be used.
    void UpdateNames();
    void UpdateLeftOut();
    void mxFlatButtonOtherActionClick();
};
