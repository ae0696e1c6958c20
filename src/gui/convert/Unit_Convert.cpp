/*
 * Asks for the conversion and its output folder, and answers through the shared TConvertStruct
 * instead of a return value. The constructor builds and connects the controls, then FormCreate
 * fills them from the settings file and the pending request. Convert stores the action and folder;
 * Options stores the action and raises ShowOptions, on which RunConversion shows the options and
 * then this form again. Other ways out pass through reject(), which resets the request.
 */
#include "gui/convert/Unit_Convert.h"

#include "core/settings/DataPaths.h"
#include "core/settings/IniFile.h"
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/settings/DialogLook.h"
#include "gui/settings/ShellUtil.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The parent owns the control, and x and y count from the parent's corner: the action box sits at
// 8, 8, so its combo box at 80, 24 lands at 88, 32 in the dialog. T needs a constructor that takes
// just the parent.
template <class T> T* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, w, h);
    return control;
}

} // namespace

TFormConvert::TFormConvert(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormConvert"));
    SetFixedDialogFrame(this, QStringLiteral("Convert"), 432, 273);

    mxFlatGroupBoxAction = Make<QGroupBox>(this, "mxFlatGroupBoxAction", 8, 8, 417, 57);
    mxFlatGroupBoxAction->setTitle(QStringLiteral(" Action setting "));
    mxFlatLabel2 = Make<QLabel>(mxFlatGroupBoxAction, "mxFlatLabel2", 16, 28, 49, 13);
    mxFlatLabel2->setText(QStringLiteral("Select : "));
    mxFlatComboBoxAction =
        Make<QComboBox>(mxFlatGroupBoxAction, "mxFlatComboBoxAction", 80, 24, 321, 21);
    // The position in this list is the Action number stored in TConvertStruct; WAVtoMP31Click sets
    // 0 for this entry. New entries must keep the existing positions.
    mxFlatComboBoxAction->addItem(QStringLiteral("WAV To MP3"));

    mxFlatGroupBoxDir = Make<QGroupBox>(this, "mxFlatGroupBoxDir", 8, 72, 417, 161);
    mxFlatGroupBoxDir->setTitle(QStringLiteral(" Output directory "));
    mxFlatRadioButton1 =
        Make<QRadioButton>(mxFlatGroupBoxDir, "mxFlatRadioButton1", 16, 24, 385, 17);
    mxFlatRadioButton1->setText(QStringLiteral("Same as input directory"));
    mxFlatRadioButton2 =
        Make<QRadioButton>(mxFlatGroupBoxDir, "mxFlatRadioButton2", 16, 48, 385, 17);
    mxFlatRadioButton2->setText(QStringLiteral("Use below :"));
    mxFlatEditOutPath = Make<QLineEdit>(mxFlatGroupBoxDir, "mxFlatEditOutPath", 32, 72, 345, 21);
    mxFlatButtonPathSelect =
        Make<QPushButton>(mxFlatGroupBoxDir, "mxFlatButtonPathSelect", 384, 72, 22, 22);
    mxFlatButtonPathSelect->setText(QStringLiteral("..."));
    mxFlatLabel1 = Make<QLabel>(mxFlatGroupBoxDir, "mxFlatLabel1", 16, 104, 385, 13);

    mxFlatButtonOption = Make<QPushButton>(this, "mxFlatButtonOption", 88, 240, 75, 25);
    mxFlatButtonOption->setText(QStringLiteral("&Options"));
    mxFlatButtonOK = Make<QPushButton>(this, "mxFlatButtonOK", 176, 240, 75, 25);
    mxFlatButtonOK->setText(QStringLiteral("&Convert"));
    mxFlatButtonOK->setDefault(true);
    mxFlatButtonCancel = Make<QPushButton>(this, "mxFlatButtonCancel", 264, 240, 75, 25);
    mxFlatButtonCancel->setText(QStringLiteral("Cacnel"));
    mxFlatButtonHelp = Make<QPushButton>(this, "mxFlatButtonHelp", 352, 240, 75, 25);
    mxFlatButtonHelp->setText(QStringLiteral("&Help"));

    // The radio buttons use clicked, which setChecked() does not emit, so SelectRadio1 and
    // SelectRadio2 can set both buttons without calling these handlers again.
    connect(mxFlatRadioButton1, &QRadioButton::clicked, this,
            Guarded(this, &TFormConvert::mxFlatRadioButton1Click));
    connect(mxFlatRadioButton2, &QRadioButton::clicked, this,
            Guarded(this, &TFormConvert::mxFlatRadioButton2Click));
    connect(mxFlatButtonPathSelect, &QPushButton::clicked, this,
            Guarded(this, &TFormConvert::mxFlatButtonPathSelectClick));
    connect(mxFlatButtonOption, &QPushButton::clicked, this,
            Guarded(this, &TFormConvert::mxFlatButtonOptionClick));
    connect(mxFlatButtonOK, &QPushButton::clicked, this,
            Guarded(this, &TFormConvert::mxFlatButtonOKClick));
    connect(mxFlatButtonCancel, &QPushButton::clicked, this,
            Guarded(this, &TFormConvert::mxFlatButtonCancelClick));
    connect(mxFlatButtonHelp, &QPushButton::clicked, this,
            Guarded(this, &TFormConvert::mxFlatButtonHelpClick));

    // Must stay last, since it touches nearly every control made above.
    FormCreate();
}

void TFormConvert::FormCreate() {
    for (QWidget* control : std::initializer_list<QWidget*>{
             mxFlatButtonOption, mxFlatButtonOK, mxFlatButtonCancel, mxFlatButtonHelp,
             mxFlatGroupBoxAction, mxFlatGroupBoxDir, mxFlatComboBoxAction, mxFlatRadioButton1,
             mxFlatRadioButton2, mxFlatEditOutPath, mxFlatButtonPathSelect})
        ApplyFlatLook(control, FlatLook);

    // The folder comes from the "Normal" section, which only a hand edit ever writes.
    const IniFile ini(SettingsFile());
    // Read anew each time the form is created, with the default folder for AppDir as the fallback,
    // so it replaces whatever OutputDir held before.
    TConvertStruct.OutputDir = ini.ReadString("Normal", "Directory", DefaultOutputDirFor(AppDir));

    // Has to follow the line that loads OutputDir, because it copies that folder into the edit
    // field.
    SelectRadio1();
    // A negative Action means none was chosen yet. It selects the first entry, as an index of -1
    // would leave the combo box blank.
    mxFlatComboBoxAction->setCurrentIndex(TConvertStruct.Action < 0 ? 0 : TConvertStruct.Action);
}

// The folder stays visible but greyed out. It is not used in this state: Convert clears OutputDir
// while this button is checked.
void TFormConvert::SelectRadio1() {
    mxFlatRadioButton1->setChecked(true);
    mxFlatRadioButton2->setChecked(false);
    mxFlatEditOutPath->setText(QString::fromStdString(TConvertStruct.OutputDir));
    SetEditBackground(mxFlatEditOutPath, QPalette::Midlight);
    mxFlatEditOutPath->setEnabled(false);
    mxFlatButtonPathSelect->setEnabled(false);
}

// Refills the field from TConvertStruct.OutputDir, which typing does not change; only Convert
// stores the edited text.
void TFormConvert::SelectRadio2() {
    mxFlatRadioButton1->setChecked(false);
    // This call is what unchecks the first button. Qt ignores setChecked(false) on the checked
    // button of an auto-exclusive group, so the line before it has no effect when the first button
    // is still checked.
    mxFlatRadioButton2->setChecked(true);
    mxFlatEditOutPath->setText(QString::fromStdString(TConvertStruct.OutputDir));
    SetEditBackground(mxFlatEditOutPath, QPalette::Base);
    mxFlatEditOutPath->setEnabled(true);
    mxFlatButtonPathSelect->setEnabled(true);
}

void TFormConvert::mxFlatRadioButton1Click() {
    SelectRadio1();
}

void TFormConvert::mxFlatRadioButton2Click() {
    SelectRadio2();
}

void TFormConvert::mxFlatButtonPathSelectClick() {
    QString folder;
    BrowseForFolder(folder);
    mxFlatEditOutPath->setText(folder);
}

// Closes with accept() because reject() would reset the request and lose the ShowOptions flag that
// RunConversion tests in its loop.
void TFormConvert::mxFlatButtonOptionClick() {
    TOptionStruct.OptionsPage = 1;
    TConvertStruct.ShowOptions = true;
    TConvertStruct.Action = mxFlatComboBoxAction->currentIndex();
    accept();
}

// ShowOptions has to be cleared here: after a detour through Options it is still true, and
// RunConversion would open the options again instead of starting the run.
void TFormConvert::mxFlatButtonOKClick() {
    TConvertStruct.ShowOptions = false;
    TConvertStruct.Action = mxFlatComboBoxAction->currentIndex();
    // An empty OutputDir is how the request says "same as input directory", so the folder shown in
    // the greyed field must not be passed on.
    if (mxFlatRadioButton1->isChecked())
        TConvertStruct.OutputDir.clear();
    else
        TConvertStruct.OutputDir = mxFlatEditOutPath->text().toStdString();
    accept();
}

// Needs no reset of its own: the call reaches the override below, which QDialog's handling of
// Escape and the close box calls as well.
void TFormConvert::mxFlatButtonCancelClick() {
    reject();
}

void TFormConvert::reject() {
    // The close box and Escape end here too: leaving the dialog any way but Convert or Options
    // must leave the request idle, or a stale Action/ShowOptions would start a run nobody asked
    // for.
    ResetConvertStruct();
    QDialog::reject();
}

void TFormConvert::mxFlatButtonHelpClick() {
    ShowHelp(QCoreApplication::applicationFilePath());
}
