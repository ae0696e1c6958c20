/*
 * Builds the options dialog in code and moves the settings between the shared record TOptionStruct
 * and the controls. The constructor lays out two pages, connects the signals and then calls
 * FormCreate, which loads the record and fills the controls from it. While the dialog is open,
 * edits live in the controls alone; the OK handler copies them back to the record and saves it,
 * and Cancel just closes. Several controls hold a position in a table rather than a value, so the
 * tables' order has to match between filling and reading back.
 */
#include "gui/settings/Unit_Option.h"

#include "core/Errors.h"
#include "core/settings/IniFile.h"
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/settings/DialogLook.h"
#include "gui/settings/ShellUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <iterator>

namespace {

// The parent owns the control, so nothing here needs deleting. The geometry is relative to that
// parent: a group box's children count from the group's corner, not the dialog's.
template <class T> T* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, w, h);
    return control;
}

// The layout's widths were measured for a narrower font than the desktop gives; a caption is
// shown whole, as a label that sizes itself to its text would show it.
void FitWidthToText(QWidget* control) {
    // Only ever widens, and only works after the text is set, because the size hint comes from the
    // text. A label laid out at 181 whose text needs less stays at 181.
    control->resize(std::max(control->width(), control->sizeHint().width()), control->height());
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
    auto* label = Make<QLabel>(parent, name, x, y, w, h);
    label->setText(QString::fromLatin1(text));
    FitWidthToText(label);
    return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, int x, int y, int w, int h,
                     const char* text) {
    auto* box = Make<QCheckBox>(parent, name, x, y, w, h);
    box->setText(QString::fromLatin1(text));
    FitWidthToText(box);
    return box;
}

// Not editable, so the current text is one of the items, or empty when no item is selected. The
// popup is allowed as many rows as there are items, to show the list without scrolling.
QComboBox* MakeList(QWidget* parent, const char* name, int x, int y, int w, int h,
                    const QStringList& items) {
    auto* box = Make<QComboBox>(parent, name, x, y, w, h);
    box->setEditable(false);
    box->addItems(items);
    box->setMaxVisibleItems(static_cast<int>(items.size()));
    return box;
}

// These texts are both what the user sees and what the record stores and is matched against.
// Translating or renaming one would make saved settings fall back to the first entry.
const QStringList ModeItems = {"STEREO", "JOINT_STEREO", "DUAL_CHANNEL", "MONO"};
const QStringList QualityItems = {"HIGH_QUALITY", "NORMAL_QUALITY", "LOW_QUALITY", "VOICE_QUALITY"};
// The box is filled in this order and read back by position, so entry 1 of the box is 44100 here.
constexpr std::array<int32_t, 8> SampleRates = {48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025};

QString BitrateText(int32_t kbit) {
    return QStringLiteral("Current bitrate : %1 kbit").arg(kbit);
}

// The settings file's integer rule without a default: a text that is not a number is an error.
int32_t StrToInt(const QString& text) {
    const std::string s = text.toStdString();
    // A text that cannot be read returns whichever default it is given, so two calls with
    // different defaults tell it from a real number. "7" gives 7 both times and passes; "abc"
    // gives 0 and then 1, which differ, and throws. A genuine "0" gives 0 twice and is accepted.
    const int32_t a = IniFile::StrToIntDef(s, 0);
    if (a != IniFile::StrToIntDef(s, 1))
        throw EConvertError("'" + s + "' is not a valid integer value");
    return a;
}

// Gives the position of the first match, or -1 when the value is absent: 32000 in SampleRates
// gives 2, 8000 gives -1. Callers must deal with the -1 before using it as an index.
template <class List, class T> int IndexOf(const List& list, const T& value) {
    const auto it = std::find(std::begin(list), std::end(list), value);
    return it == std::end(list) ? -1 : static_cast<int>(std::distance(std::begin(list), it));
}

} // namespace

// The order matters: controls first, then connections, then FormCreate, whose changes to the
// controls are meant to reach the connected handlers.
TFormOptions::TFormOptions(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormOptions"));
    SetFixedDialogFrame(this, QStringLiteral("Options"), 432, 273);

    PageControl1 = Make<QTabWidget>(this, "PageControl1", 8, 8, 417, 225);
    // Made without a parent, because addTab below hands the pages over to the tab widget.
    TabSheetGeneral = new QWidget;
    TabSheetGeneral->setObjectName(QStringLiteral("TabSheetGeneral"));
    TabSheetMp3 = new QWidget;
    TabSheetMp3->setObjectName(QStringLiteral("TabSheetMp3"));
    PageControl1->addTab(TabSheetGeneral, QStringLiteral("General"));
    PageControl1->addTab(TabSheetMp3, QStringLiteral("MP3 Options"));

    // Page "General"
    mxFlatGroupBox4 = Make<QGroupBox>(TabSheetGeneral, "mxFlatGroupBox4", 8, 8, 393, 185);
    mxFlatGroupBox4->setTitle(QStringLiteral(" Default "));
    mxFlatLabel6 = MakeLabel(mxFlatGroupBox4, "mxFlatLabel6", 8, 32, 86, 13, "Output Directory : ");
    mxFlatEdit1 = Make<QLineEdit>(mxFlatGroupBox4, "mxFlatEdit1", 104, 24, 249, 21);
    mxFlatButton1 = Make<QPushButton>(mxFlatGroupBox4, "mxFlatButton1", 360, 24, 22, 22);
    mxFlatButton1->setText(QStringLiteral("..."));

    // Page "MP3 Options"
    mxFlatGroupBoxBitrate = Make<QGroupBox>(TabSheetMp3, "mxFlatGroupBoxBitrate", 4, 0, 197, 121);
    mxFlatGroupBoxBitrate->setTitle(QStringLiteral(" Bitrate "));
    mxFlatLabel1 =
        MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel1", 8, 16, 181, 13, "Current bitrate:");
    TrackBarBitrate = Make<QSlider>(mxFlatGroupBoxBitrate, "TrackBarBitrate", 8, 32, 185, 25);
    TrackBarBitrate->setOrientation(Qt::Horizontal);
    // The bar moves over positions in BitrateSteps, not over kbit. This range is what keeps the
    // unchecked lookups by value() inside the table, so it must follow the table's size.
    TrackBarBitrate->setRange(0, static_cast<int>(BitrateSteps.size()) - 1);
    TrackBarBitrate->setTickPosition(QSlider::TicksBelow);
    TrackBarBitrate->setTickInterval(1);
    TrackBarBitrate->setPageStep(2);
    TrackBarBitrate->setValue(0);
    mxFlatLabel2 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel2", 8, 64, 54, 13, "poor quality");
    mxFlatLabel3 =
        MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel3", 128, 64, 57, 13, "good quality");
    mxFlatLabel4 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel4", 8, 80, 39, 13, "small file");
    mxFlatLabel5 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel5", 152, 80, 30, 13, "big file");
    mxFlatLabel9 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel9", 8, 104, 53, 13, "Max Bitrate");
    // The box lists MaxBitrateList in its own order, and the record's MaxBitrate is a position in
    // this list.
    QStringList maxItems;
    for (int32_t kbit : MaxBitrateList)
        maxItems << QString::number(kbit);
    mxFlatComboBox2 = MakeList(mxFlatGroupBoxBitrate, "mxFlatComboBox2", 80, 96, 105, 21, maxItems);

    mxFlatGroupBoxVBR = Make<QGroupBox>(TabSheetMp3, "mxFlatGroupBoxVBR", 4, 128, 197, 65);
    mxFlatGroupBoxVBR->setTitle(QStringLiteral(" VBR "));
    mxFlatCheckBox1 = MakeCheck(mxFlatGroupBoxVBR, "mxFlatCheckBox1", 8, 16, 97, 17, "Disable VBR");
    mxFlatLabelVBRQuality =
        MakeLabel(mxFlatGroupBoxVBR, "mxFlatLabelVBRQuality", 8, 45, 57, 13, "VBR Quality");
    mxFlatSpinEditVBRQuality =
        Make<QSpinBox>(mxFlatGroupBoxVBR, "mxFlatSpinEditVBRQuality", 80, 37, 105, 22);
    // The range also limits what loading can show: a stored quality of 12 would appear as 9.
    mxFlatSpinEditVBRQuality->setRange(0, 9);
    mxFlatSpinEditVBRQuality->setSingleStep(1);
    mxFlatSpinEditVBRQuality->setValue(0);

    mxFlatGroupBoxMode = Make<QGroupBox>(TabSheetMp3, "mxFlatGroupBoxMode", 208, 0, 195, 49);
    mxFlatGroupBoxMode->setTitle(QStringLiteral(" Mode "));
    mxFlatComboBoxMode =
        MakeList(mxFlatGroupBoxMode, "mxFlatComboBoxMode", 8, 16, 177, 21, ModeItems);

    mxFlatGroupBoxOther = Make<QGroupBox>(TabSheetMp3, "mxFlatGroupBoxOther", 208, 56, 195, 137);
    mxFlatGroupBoxOther->setTitle(QStringLiteral(" Other "));
    mxFlatLabel7 = MakeLabel(mxFlatGroupBoxOther, "mxFlatLabel7", 8, 22, 32, 13, "Quality");
    mxFlatComboBoxQuality =
        MakeList(mxFlatGroupBoxOther, "mxFlatComboBoxQuality", 56, 13, 129, 21, QualityItems);
    mxFlatLabel8 = MakeLabel(mxFlatGroupBoxOther, "mxFlatLabel8", 8, 48, 61, 13, "Sample Rate");
    QStringList rateItems;
    for (int32_t rate : SampleRates)
        rateItems << QString::number(rate);
    mxFlatComboBox1 = MakeList(mxFlatGroupBoxOther, "mxFlatComboBox1", 88, 40, 97, 21, rateItems);
    mxFlatCheckBoxOriginal =
        MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxOriginal", 8, 72, 81, 17, "Original");
    mxFlatCheckBoxCRC = MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxCRC", 104, 72, 81, 17, "CRC");
    // Just a starting state; FormCreate replaces it with the record's CRC setting.
    mxFlatCheckBoxCRC->setChecked(true);
    mxFlatCheckBoxPrivate =
        MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxPrivate", 8, 93, 81, 17, "Private");
    mxFlatCheckBoxCopyRight =
        MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxCopyRight", 104, 93, 81, 17, "Copyright");
    mxFlatCheckBoxDisableVBR = MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxDisableVBR", 8, 112,
                                         161, 17, "Disable writing of VBR Tag");

    mxFlatButtonOK = Make<QPushButton>(this, "mxFlatButtonOK", 176, 244, 75, 25);
    mxFlatButtonOK->setText(QStringLiteral("&OK"));
    mxFlatButtonOK->setDefault(true);
    mxFlatButtonCancel = Make<QPushButton>(this, "mxFlatButtonCancel", 264, 244, 75, 25);
    mxFlatButtonCancel->setText(QStringLiteral("&Cancel"));
    mxFlatButtonHelp = Make<QPushButton>(this, "mxFlatButtonHelp", 352, 244, 75, 25);
    mxFlatButtonHelp->setText(QStringLiteral("&Help"));

    // valueChanged fires only when the position really changes. The bar stands at 0 by now, so
    // loading a bitrate that sits at step 0 fires nothing and the caption written from the record
    // stays.
    connect(TrackBarBitrate, &QSlider::valueChanged, this,
            Guarded(this, &TFormOptions::TrackBarBitrateChange));
    // toggled, not clicked: the quality controls follow the box also when creation sets it.
    connect(mxFlatCheckBox1, &QCheckBox::toggled, this,
            Guarded(this, &TFormOptions::mxFlatCheckBox1Click));
    connect(mxFlatButton1, &QPushButton::clicked, this,
            Guarded(this, &TFormOptions::mxFlatButton1Click));
    connect(mxFlatButtonOK, &QPushButton::clicked, this,
            Guarded(this, &TFormOptions::mxFlatButtonOKClick));
    connect(mxFlatButtonCancel, &QPushButton::clicked, this,
            Guarded(this, &TFormOptions::mxFlatButtonCancelClick));
    connect(mxFlatButtonHelp, &QPushButton::clicked, this,
            Guarded(this, &TFormOptions::mxFlatButtonHelpClick));

    // Last, because it touches nearly every control made above and relies on the handlers being
    // connected.
    FormCreate();
}

// Carries the record into the controls. It has to load first: the reference below looks at the
// shared record itself, not at a copy.
void TFormOptions::FormCreate() {
    LoadOptions();
    const TOptionRecord& o = TOptionStruct;

    // The tab widget is handled apart from the list below, since ApplyFlatLook switches the frame
    // of buttons and group boxes only; for tabs, document mode does that job.
    PageControl1->setDocumentMode(FlatLook);
    PageControl1->setProperty(FlatLookProperty, FlatLook);
    for (QWidget* control : std::initializer_list<QWidget*>{mxFlatButtonOK,
                                                            mxFlatButtonCancel,
                                                            mxFlatButtonHelp,
                                                            mxFlatButton1,
                                                            mxFlatEdit1,
                                                            mxFlatGroupBox4,
                                                            mxFlatGroupBoxBitrate,
                                                            mxFlatGroupBoxVBR,
                                                            mxFlatGroupBoxMode,
                                                            mxFlatGroupBoxOther,
                                                            mxFlatComboBox2,
                                                            mxFlatComboBoxMode,
                                                            mxFlatComboBoxQuality,
                                                            mxFlatComboBox1,
                                                            mxFlatSpinEditVBRQuality,
                                                            mxFlatCheckBox1,
                                                            mxFlatCheckBoxOriginal,
                                                            mxFlatCheckBoxCRC,
                                                            mxFlatCheckBoxPrivate,
                                                            mxFlatCheckBoxCopyRight,
                                                            mxFlatCheckBoxDisableVBR})
        ApplyFlatLook(control, FlatLook);
    // The raised look draws its labels greyed.
    for (QLabel* label :
         {mxFlatLabel6, mxFlatLabel1, mxFlatLabel2, mxFlatLabel3, mxFlatLabel4, mxFlatLabel5,
          mxFlatLabel9, mxFlatLabelVBRQuality, mxFlatLabel7, mxFlatLabel8})
        label->setEnabled(FlatLook);

    // Page 1 opens the MP3 options; any other number opens the general page.
    if (o.OptionsPage == 1)
        PageControl1->setCurrentWidget(TabSheetMp3);
    else
        PageControl1->setCurrentWidget(TabSheetGeneral);

    mxFlatEdit1->setText(QString::fromStdString(o.DefaultDirectory));

    // The text is set from the record first; moving the bar then rewrites it from the step, so a
    // bitrate off the steps shows the fallback's 128.
    mxFlatLabel1->setText(BitrateText(o.CurrentBitrate));
    // A bitrate missing from the steps gives -1, which the bar would clamp to 0 and so show the
    // lowest position. The fallback position is used instead.
    const int position = IndexOf(BitrateSteps, o.CurrentBitrate);
    TrackBarBitrate->setValue(position < 0 ? BitrateFallbackPosition : position);

    // MaxBitrate is a position, not a bitrate. One outside the list, for example left by a longer
    // list, selects nothing rather than a wrong entry.
    mxFlatComboBox2->setCurrentIndex(
        o.MaxBitrate >= 0 && o.MaxBitrate < mxFlatComboBox2->count() ? o.MaxBitrate : -1);

    // The box starts unticked, so loading false fires no toggled signal; the quality controls are
    // then already enabled, as they were created. Loading true runs mxFlatCheckBox1Click and
    // disables them.
    mxFlatCheckBox1->setChecked(o.DisableVBR);
    mxFlatSpinEditVBRQuality->setValue(o.VBRQuality);

    // An unknown text gives -1, which max turns into 0, so the first entry is chosen: STEREO here,
    // HIGH_QUALITY below. "MONO" gives 3.
    mxFlatComboBoxMode->setCurrentIndex(
        std::max(0, static_cast<int>(ModeItems.indexOf(QString::fromStdString(o.Mode)))));
    mxFlatComboBoxQuality->setCurrentIndex(
        std::max(0, static_cast<int>(QualityItems.indexOf(QString::fromStdString(o.Quality)))));
    // Unlike the two boxes above, an unlisted rate is not replaced by the first entry. The box
    // stays empty, and the OK handler then leaves the record's rate as it was.
    mxFlatComboBox1->setCurrentIndex(IndexOf(SampleRates, o.SampleRate));

    mxFlatCheckBoxOriginal->setChecked(o.Original);
    mxFlatCheckBoxCRC->setChecked(o.CRC);
    mxFlatCheckBoxPrivate->setChecked(o.Private);
    mxFlatCheckBoxCopyRight->setChecked(o.Copyright);
    mxFlatCheckBoxDisableVBR->setChecked(o.DisableVBRTag);
}

// Turns the bar's position into kbit for the caption. The bar's range keeps the index valid.
void TFormOptions::TrackBarBitrateChange() {
    mxFlatLabel1->setText(BitrateText(BitrateSteps[TrackBarBitrate->value()]));
}

// Disabling VBR only greys the quality controls. The number stays in the spin box and is still
// stored on OK, so it is there when VBR is enabled again.
void TFormOptions::mxFlatCheckBox1Click() {
    const bool vbrOff = mxFlatCheckBox1->isChecked();
    mxFlatLabelVBRQuality->setEnabled(!vbrOff);
    mxFlatSpinEditVBRQuality->setEnabled(!vbrOff);
    // SetEditBackground paints every state alike, so disabling the box would not change its
    // background; the colour has to be switched here in both directions.
    SetEditBackground(mxFlatSpinEditVBRQuality, vbrOff ? QPalette::Midlight : QPalette::Base);
}

// Puts the chosen folder into the edit only; the record changes when OK is pressed. An empty
// result leaves the edit as it was.
void TFormOptions::mxFlatButton1Click() {
    QString folder;
    BrowseForFolder(folder);
    if (folder.isEmpty()) return;
    // Only one level is made: a chosen folder whose parent has gone is refused.
    if (QDir(folder).exists() || QDir().mkdir(folder)) mxFlatEdit1->setText(folder);
}

// Reads each control back by the same rule FormCreate used to fill it, so a new option needs a
// line in both places. A field without a line here, such as OptionsPage, keeps its loaded value.
void TFormOptions::mxFlatButtonOKClick() {
    TOptionRecord& o = TOptionStruct;
    o.DefaultDirectory = mxFlatEdit1->text().toStdString();
    o.CurrentBitrate = BitrateSteps[TrackBarBitrate->value()];
    o.MaxBitrate = mxFlatComboBox2->currentIndex();
    o.DisableVBR = mxFlatCheckBox1->isChecked();
    // Throws when the text is not a number; the save and the accept below are then not reached.
    o.VBRQuality = StrToInt(mxFlatSpinEditVBRQuality->text());
    o.Mode = mxFlatComboBoxMode->currentText().toStdString();
    // No selection gives -1, which must not be used as an index; the record's old value is kept in
    // that case.
    if (const int q = mxFlatComboBoxQuality->currentIndex(); q >= 0)
        o.Quality = QualityItems[q].toStdString();
    if (const int r = mxFlatComboBox1->currentIndex(); r >= 0)
        o.SampleRate = SampleRates[static_cast<size_t>(r)];
    o.Original = mxFlatCheckBoxOriginal->isChecked();
    o.CRC = mxFlatCheckBoxCRC->isChecked();
    o.Private = mxFlatCheckBoxPrivate->isChecked();
    o.Copyright = mxFlatCheckBoxCopyRight->isChecked();
    o.DisableVBRTag = mxFlatCheckBoxDisableVBR->isChecked();
    // Saved only after the last field is copied, so the stored settings match what the dialog
    // showed.
    SaveOptions();
    TConvertStruct.ShowOptions = false;
    accept();
}

// Nothing to undo: the handlers for the bar, the VBR box and the folder button change controls,
// not the record.
void TFormOptions::mxFlatButtonCancelClick() {
    reject();
}

// Neither accepts nor rejects, so the dialog stays open with the edits in place.
void TFormOptions::mxFlatButtonHelpClick() {
    ShowHelp(QCoreApplication::applicationFilePath());
}
