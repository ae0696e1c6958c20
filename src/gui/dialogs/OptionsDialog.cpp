/*
 * Builds the two-page options dialog, fills it from the stored settings and writes the choices
 * back when the user presses OK. The constructor makes and connects the controls, then FormCreate
 * loads AppOptions and copies it into them; from there the controls hold the user's edits until
 * the OK handler reads them back and saves. One slider serves two bitrates, so the members
 * cbrKbit_ and vbrMinKbit_ hold the real values and the slider shows whichever belongs to the
 * current VBR state. Presets take another path: they are built from a copy of AppOptions overlaid
 * with the controls and go to the settings file at once, so Cancel does not take them back.
 */
#include "gui/dialogs/OptionsDialog.h"

#include "core/Errors.h"
#include "core/identify/MpegTables.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "core/settings/Presets.h"
#include "core/settings/SettingsKeys.h"
#include "gui/common/AppState.h"
#include "gui/common/DialogLook.h"
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"
#include "gui/dialogs/DesktopShell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// Makes a control as a child of `parent`, which deletes it along with itself, so nobody else has
// to. T needs a constructor that takes just the parent widget. The object name is what findChild
// and style sheets use to reach the control.
template <class T> T* Make(QWidget* parent, const char* name) {
    auto* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QLabel* MakeLabel(QWidget* parent, const char* name, TextId text) {
    auto* label = Make<QLabel>(parent, name);
    label->setText(Tx(text));
    return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, TextId text) {
    auto* box = Make<QCheckBox>(parent, name);
    box->setText(Tx(text));
    return box;
}

// With an empty `items` the box is left for ShowChoices to fill, which then also sets how many
// rows open at once. Otherwise the drop-down opens tall enough for the whole list, where Qt's own
// default would start to scroll past ten rows.
QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = Make<QComboBox>(parent, name);
    box->setEditable(false);
    box->addItems(items);
    if (!items.isEmpty()) box->setMaxVisibleItems(static_cast<int>(items.size()));
    return box;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, TextId title) {
    auto* group = Make<QGroupBox>(parent, name);
    group->setTitle(Tx(title));
    return group;
}

// The pages are dense: the group boxes keep their insides close to the frame, so at the default
// 8-point font the dialog keeps the size it is laid out for.
template <class L> L* Tight(L* layout) {
    // Works on any layout class and hands the same pointer back, so a call can wrap the `new`
    // expression and keep its exact type.
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    return layout;
}

// A choice's items, in its table's order (core/settings/OptionWords.h): each shows its text in
// the user's language and carries the value as the settings file stores it.
template <class E, size_t N> void ShowChoices(QComboBox* box, const TOptionWord<E> (&table)[N]) {
    // Item i of the box has to be entry i of the table, because ChosenValue turns the selected
    // index straight back into a table entry. Sorting the box or putting an extra item in it would
    // make OK store the wrong value.
    box->clear();
    for (const TOptionWord<E>& w : table)
        box->addItem(Tx(w.Display), QString::fromLatin1(w.Stored));
    box->setMaxVisibleItems(static_cast<int>(N));
}

// The value of the box's item, or `kept` when none is selected.
template <class E, size_t N>
E ChosenValue(const QComboBox* box, const TOptionWord<E> (&table)[N], E kept) {
    // Qt reports -1 for a box with nothing selected, and that case returns `kept`, so the option
    // stays as it was. The upper bound keeps the index inside the table should the box hold more
    // items than the table.
    const int i = box->currentIndex();
    return i >= 0 && i < static_cast<int>(N) ? table[i].Value : kept;
}
// The MP3 rates highest first, all but the lowest: the box has no 8000 Hz item, and a settings
// file that holds 8000 keeps it through OK.
constexpr std::array<int32_t, kMp3SampleRates.size() - 1> SampleRates = [] {
    // Walking backwards and stopping one short of rend() leaves out the table's first entry, which
    // is its lowest rate. A table of 8000, 11025, 12000 would come out as 12000, 11025. The array
    // is sized one smaller than the table to match, so both have to change together.
    std::array<int32_t, kMp3SampleRates.size() - 1> rates{};
    std::transform(kMp3SampleRates.rbegin(), kMp3SampleRates.rend() - 1, rates.begin(),
                   [](uint32_t rate) { return static_cast<int32_t>(rate); });
    return rates;
}();

QString BitrateText(int32_t kbit, bool vbr = false) {
    return Tx(vbr ? TextId::OptMinBitrate : TextId::OptCurrentBitrate).arg(kbit);
}

// The settings file's integer rule without a default: a text that is not a number is an error.
int32_t StrToInt(const QString& text) {
    // The text is parsed twice with different defaults, which shows whether a default was used.
    // "12" gives 12 both times and is returned, and "0" gives 0 both times and is just as valid;
    // "x" gives 0 and then 1, so the two differ and the function throws.
    const std::string s = text.toStdString();
    const int32_t a = IniFile::StrToIntDef(s, 0);
    if (a != IniFile::StrToIntDef(s, 1))
        throw EConvertError("'" + s + "' is not a valid integer value");
    return a;
}

// Gives the position of the first equal element, or -1 when there is none. The -1 is also Qt's
// index for "nothing selected", but callers that shift the position have to test for it first.
template <class List, class T> int IndexOf(const List& list, const T& value) {
    const auto it = std::find(std::begin(list), std::end(list), value);
    return it == std::end(list) ? -1 : static_cast<int>(std::distance(std::begin(list), it));
}

} // namespace

// The controls are made first, then connected, and FormCreate comes last. Values set while
// building, before the connects, reach no handler of this dialog.
TOptionsDialog::TOptionsDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormOptions"));
    SetDialogFrame(this, Tx(TextId::OptTitle));

    PageControl1 = Make<QTabWidget>(this, "PageControl1");
    // The pages are made without a parent; addTab below gives them one, and from then on the tab
    // widget owns them.
    TabSheetGeneral = new QWidget;
    TabSheetGeneral->setObjectName(QStringLiteral("TabSheetGeneral"));
    TabSheetMp3 = new QWidget;
    TabSheetMp3->setObjectName(QStringLiteral("TabSheetMp3"));
    PageControl1->addTab(TabSheetGeneral, Tx(TextId::OptPageGeneral));
    PageControl1->addTab(TabSheetMp3, Tx(TextId::OptPageMp3));

    // Page "General"
    mxFlatGroupBox4 = MakeGroup(TabSheetGeneral, "mxFlatGroupBox4", TextId::OptDefault);
    mxFlatLabel6 = MakeLabel(mxFlatGroupBox4, "mxFlatLabel6", TextId::OptOutputDir);
    mxFlatEdit1 = Make<QLineEdit>(mxFlatGroupBox4, "mxFlatEdit1");
    mxFlatLabel6->setBuddy(mxFlatEdit1);
    mxFlatButton1 = Make<QPushButton>(mxFlatGroupBox4, "mxFlatButton1");
    mxFlatButton1->setText(Tx(TextId::ButtonBrowse));
    mxFlatButton1->setAccessibleName(TxPlain(TextId::ButtonBrowseName));
    mxFlatButton1->setToolTip(TxPlain(TextId::ButtonBrowseName));
    mxFlatLabelExisting = MakeLabel(mxFlatGroupBox4, "mxFlatLabelExisting", TextId::OptExisting);
    mxFlatComboBoxExisting = MakeList(mxFlatGroupBox4, "mxFlatComboBoxExisting", {});
    ShowChoices(mxFlatComboBoxExisting, ExistingRuleWords);
    mxFlatLabelExisting->setBuddy(mxFlatComboBoxExisting);
    auto* defaultGrid = Tight(new QGridLayout(mxFlatGroupBox4));
    defaultGrid->addWidget(mxFlatLabel6, 0, 0);
    defaultGrid->addWidget(mxFlatEdit1, 0, 1);
    defaultGrid->addWidget(mxFlatButton1, 0, 2);
    defaultGrid->addWidget(mxFlatLabelExisting, 1, 0);
    defaultGrid->addWidget(mxFlatComboBoxExisting, 1, 1, Qt::AlignLeft);
    defaultGrid->setColumnStretch(1, 1);
    // The tag boxes live here: the MP3 page has no room left at the dialog's fixed size.
    GroupBoxTags = MakeGroup(TabSheetGeneral, "GroupBoxTags", TextId::OptTags);
    CheckBoxCopyTags = MakeCheck(GroupBoxTags, "CheckBoxCopyTags", TextId::OptCopyTags);
    CheckBoxID3v23 = MakeCheck(GroupBoxTags, "CheckBoxID3v23", TextId::OptId3v23);
    CheckBoxCoverFiles = MakeCheck(GroupBoxTags, "CheckBoxCoverFiles", TextId::OptCoverFiles);
    LabelReplayGain = MakeLabel(GroupBoxTags, "LabelReplayGain", TextId::OptReplayGain);
    ComboBoxReplayGain = MakeList(GroupBoxTags, "ComboBoxReplayGain", {});
    ShowChoices(ComboBoxReplayGain, ReplayGainWords);
    LabelReplayGain->setBuddy(ComboBoxReplayGain);
    LabelApplyGain = MakeLabel(GroupBoxTags, "LabelApplyGain", TextId::OptApplyGain);
    ComboBoxApplyGain = MakeList(GroupBoxTags, "ComboBoxApplyGain", {});
    ShowChoices(ComboBoxApplyGain, ApplyGainWords);
    LabelApplyGain->setBuddy(ComboBoxApplyGain);
    auto* tagColumn = Tight(new QVBoxLayout(GroupBoxTags));
    tagColumn->addWidget(CheckBoxCopyTags);
    tagColumn->addWidget(CheckBoxID3v23);
    tagColumn->addWidget(CheckBoxCoverFiles);
    // One above the other: side by side they would widen the dialog past its fixed size.
    auto* loudnessGrid = new QGridLayout;
    loudnessGrid->addWidget(LabelReplayGain, 0, 0);
    loudnessGrid->addWidget(ComboBoxReplayGain, 0, 1);
    loudnessGrid->addWidget(LabelApplyGain, 1, 0);
    loudnessGrid->addWidget(ComboBoxApplyGain, 1, 1);
    // Column 2 holds nothing. It takes up the spare width, so the two boxes stay next to their
    // labels instead of being stretched across the page.
    loudnessGrid->setColumnStretch(2, 1);
    loudnessGrid->setVerticalSpacing(2);
    tagColumn->addLayout(loudnessGrid);
    GroupBoxRun = MakeGroup(TabSheetGeneral, "GroupBoxRun", TextId::OptRun);
    LabelJobs = MakeLabel(GroupBoxRun, "LabelJobs", TextId::OptJobs);
    SpinEditJobs = Make<QSpinBox>(GroupBoxRun, "SpinEditJobs");
    SpinEditJobs->setRange(0, 64);
    // The special text stands in for the lowest value of the range, so a job count of 0 reads as
    // this text while value() still returns 0. Raising the lower bound would tie the text to
    // another number.
    SpinEditJobs->setSpecialValueText(Tx(TextId::OptJobsPerCore));
    LabelJobs->setBuddy(SpinEditJobs);
    CheckBoxSplitLong = MakeCheck(GroupBoxRun, "CheckBoxSplitLong", TextId::OptSplitLong);
    auto* runGrid = Tight(new QGridLayout(GroupBoxRun));
    runGrid->addWidget(LabelJobs, 0, 0);
    runGrid->addWidget(SpinEditJobs, 0, 1);
    // One row: a second one would not fit the dialog's fixed height.
    runGrid->addWidget(CheckBoxSplitLong, 0, 2);
    // As with the loudness boxes, an empty last column soaks up the spare width and keeps the
    // row's controls to the left.
    runGrid->setColumnStretch(3, 1);
    runGrid->setHorizontalSpacing(8);
    // Untitled: the two boxes say what they do.
    GroupBoxSafety = Make<QGroupBox>(TabSheetGeneral, "GroupBoxSafety");
    // A box without a title gives a screen reader nothing to announce, so it borrows the caption
    // of its first check box.
    GroupBoxSafety->setAccessibleName(TxPlain(TextId::OptVerify));
    CheckBoxVerify = MakeCheck(GroupBoxSafety, "CheckBoxVerify", TextId::OptVerify);
    CheckBoxVerifyFull = MakeCheck(GroupBoxSafety, "CheckBoxVerifyFull", TextId::OptVerifyFull);
    CheckBoxVerifyFull->setAccessibleName(TxPlain(TextId::OptVerifyFull));
    CheckBoxTrashSource = MakeCheck(GroupBoxSafety, "CheckBoxTrashSource", TextId::OptTrashSource);
    auto* safetyColumn = Tight(new QVBoxLayout(GroupBoxSafety));
    safetyColumn->addWidget(CheckBoxVerify);
    safetyColumn->addWidget(CheckBoxVerifyFull);
    safetyColumn->addWidget(CheckBoxTrashSource);
    GeneralPageLayout = Tight(new QVBoxLayout(TabSheetGeneral));
    GeneralPageLayout->addWidget(mxFlatGroupBox4);
    GeneralPageLayout->addWidget(GroupBoxTags);
    GeneralPageLayout->addWidget(GroupBoxRun);
    GeneralPageLayout->addWidget(GroupBoxSafety);
    GeneralPageLayout->addStretch(1);

    // Page "MP3 Options"
    mxFlatGroupBoxBitrate = MakeGroup(TabSheetMp3, "mxFlatGroupBoxBitrate", TextId::OptBitrate);
    mxFlatLabel1 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel1", TextId::OptCurrentBitrate);
    // Wide enough for the widest bitrate the bar can show, so moving it never cuts the text.
    mxFlatLabel1->setText(BitrateText(BitrateSteps.back(), true));
    const int widestVbr = mxFlatLabel1->sizeHint().width();
    mxFlatLabel1->setText(BitrateText(BitrateSteps.back()));
    // The two wordings are measured in turn, and the wider one counts: either can be the longer,
    // depending on the language. The CBR text stays on the label until FormCreate shows the stored
    // bitrate.
    mxFlatLabel1->setMinimumWidth(std::max(widestVbr, mxFlatLabel1->sizeHint().width()));
    TrackBarBitrate = Make<QSlider>(mxFlatGroupBoxBitrate, "TrackBarBitrate");
    TrackBarBitrate->setOrientation(Qt::Horizontal);
    // The bar's value is an index into BitrateSteps, not a bitrate. The steps can therefore be
    // unevenly spaced, and TrackBarBitrateChange can index the table without a check because the
    // range ends at its last entry.
    TrackBarBitrate->setRange(0, static_cast<int>(BitrateSteps.size()) - 1);
    TrackBarBitrate->setTickPosition(QSlider::TicksBelow);
    TrackBarBitrate->setTickInterval(1);
    TrackBarBitrate->setPageStep(2);
    TrackBarBitrate->setValue(0);
    TrackBarBitrate->setAccessibleName(TxPlain(TextId::OptBitrate));
    mxFlatLabel2 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel2", TextId::OptPoorQuality);
    mxFlatLabel3 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel3", TextId::OptGoodQuality);
    mxFlatLabel4 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel4", TextId::OptSmallFile);
    mxFlatLabel5 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel5", TextId::OptBigFile);
    mxFlatLabel9 = MakeLabel(mxFlatGroupBoxBitrate, "mxFlatLabel9", TextId::OptMaxBitrate);
    QStringList maxItems;
    // The items follow MaxBitrateList in order. The box is read and set by position, through
    // MaxBitratePosition and MaxBitrateFromPosition, so the order here has to agree with those
    // two.
    for (int32_t kbit : MaxBitrateList)
        maxItems << Tx(TextId::OptKbitItem).arg(kbit);
    mxFlatComboBox2 = MakeList(mxFlatGroupBoxBitrate, "mxFlatComboBox2", maxItems);
    mxFlatLabel9->setBuddy(mxFlatComboBox2);
    auto* bitrateGrid = Tight(new QGridLayout(mxFlatGroupBoxBitrate));
    bitrateGrid->addWidget(mxFlatLabel1, 0, 0, 1, 2);
    bitrateGrid->addWidget(TrackBarBitrate, 1, 0, 1, 2);
    bitrateGrid->addWidget(mxFlatLabel2, 2, 0);
    bitrateGrid->addWidget(mxFlatLabel3, 2, 1, Qt::AlignRight);
    bitrateGrid->addWidget(mxFlatLabel4, 3, 0);
    bitrateGrid->addWidget(mxFlatLabel5, 3, 1, Qt::AlignRight);
    bitrateGrid->addWidget(mxFlatLabel9, 4, 0);
    bitrateGrid->addWidget(mxFlatComboBox2, 4, 1);

    mxFlatGroupBoxVBR = MakeGroup(TabSheetMp3, "mxFlatGroupBoxVBR", TextId::OptVbr);
    mxFlatCheckBox1 = MakeCheck(mxFlatGroupBoxVBR, "mxFlatCheckBox1", TextId::OptDisableVbr);
    mxFlatLabelVBRQuality =
        MakeLabel(mxFlatGroupBoxVBR, "mxFlatLabelVBRQuality", TextId::OptVbrQuality);
    mxFlatSpinEditVBRQuality = Make<QSpinBox>(mxFlatGroupBoxVBR, "mxFlatSpinEditVBRQuality");
    // The spin box pulls a value outside this range to the nearest end. A stored quality of 12
    // would show as 9, and OK would then store 9.
    mxFlatSpinEditVBRQuality->setRange(0, 9);
    mxFlatSpinEditVBRQuality->setSingleStep(1);
    mxFlatSpinEditVBRQuality->setValue(0);
    mxFlatLabelVBRQuality->setBuddy(mxFlatSpinEditVBRQuality);
    // Nobody guesses which way the scale runs: bigger numbers are smaller files, not better ones.
    LabelVBRScale = MakeLabel(mxFlatGroupBoxVBR, "LabelVBRScale", TextId::OptVbrScale);
    auto* vbrGrid = Tight(new QGridLayout(mxFlatGroupBoxVBR));
    vbrGrid->addWidget(mxFlatCheckBox1, 0, 0, 1, 3);
    vbrGrid->addWidget(mxFlatLabelVBRQuality, 1, 0);
    vbrGrid->addWidget(mxFlatSpinEditVBRQuality, 1, 1);
    vbrGrid->addWidget(LabelVBRScale, 2, 0, 1, 3);
    vbrGrid->setColumnStretch(2, 1);

    mxFlatGroupBoxMode = MakeGroup(TabSheetMp3, "mxFlatGroupBoxMode", TextId::OptMode);
    mxFlatComboBoxMode = MakeList(mxFlatGroupBoxMode, "mxFlatComboBoxMode", {});
    ShowChoices(mxFlatComboBoxMode, ChannelModeWords);
    mxFlatComboBoxMode->setAccessibleName(TxPlain(TextId::OptMode));
    auto* modeRow = Tight(new QHBoxLayout(mxFlatGroupBoxMode));
    modeRow->addWidget(mxFlatComboBoxMode, 1);

    mxFlatGroupBoxOther = MakeGroup(TabSheetMp3, "mxFlatGroupBoxOther", TextId::OptOther);
    mxFlatLabel7 = MakeLabel(mxFlatGroupBoxOther, "mxFlatLabel7", TextId::OptQuality);
    mxFlatComboBoxQuality = MakeList(mxFlatGroupBoxOther, "mxFlatComboBoxQuality", {});
    ShowChoices(mxFlatComboBoxQuality, QualityPresetWords);
    mxFlatLabel7->setBuddy(mxFlatComboBoxQuality);
    mxFlatLabel8 = MakeLabel(mxFlatGroupBoxOther, "mxFlatLabel8", TextId::OptSampleRate);
    QStringList rateItems;
    for (int32_t rate : SampleRates)
        rateItems << QString::number(rate);
    // First: no resampling, for a new user whose files are at 48 kHz as often as at 44.1.
    rateItems.prepend(Tx(TextId::OptSameAsSource));
    // The item put in front moves each rate one place down: box index 0 means "as the source", and
    // index r means SampleRates[r - 1]. FormCreate adds this one when it selects a rate, and
    // ReadMp3Controls takes it off again.
    mxFlatComboBox1 = MakeList(mxFlatGroupBoxOther, "mxFlatComboBox1", rateItems);
    mxFlatLabel8->setBuddy(mxFlatComboBox1);
    mxFlatCheckBoxOriginal =
        MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxOriginal", TextId::OptOriginal);
    mxFlatCheckBoxCRC = MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxCRC", TextId::OptCrc);
    // A starting state only; FormCreate sets the box from the stored option before the dialog is
    // shown.
    mxFlatCheckBoxCRC->setChecked(true);
    mxFlatCheckBoxPrivate =
        MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxPrivate", TextId::OptPrivate);
    mxFlatCheckBoxCopyRight =
        MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxCopyRight", TextId::OptCopyright);
    mxFlatCheckBoxDisableVBR =
        MakeCheck(mxFlatGroupBoxOther, "mxFlatCheckBoxDisableVBR", TextId::OptDisableVbrTag);
    auto* otherGrid = Tight(new QGridLayout(mxFlatGroupBoxOther));
    otherGrid->addWidget(mxFlatLabel7, 0, 0);
    otherGrid->addWidget(mxFlatComboBoxQuality, 0, 1);
    otherGrid->addWidget(mxFlatLabel8, 1, 0);
    otherGrid->addWidget(mxFlatComboBox1, 1, 1);
    otherGrid->addWidget(mxFlatCheckBoxOriginal, 2, 0);
    otherGrid->addWidget(mxFlatCheckBoxCRC, 2, 1);
    otherGrid->addWidget(mxFlatCheckBoxPrivate, 3, 0);
    otherGrid->addWidget(mxFlatCheckBoxCopyRight, 3, 1);
    otherGrid->addWidget(mxFlatCheckBoxDisableVBR, 4, 0, 1, 2);
    otherGrid->setColumnStretch(1, 1);

    // The two columns are made without a parent and get one when addLayout puts them into the row
    // below. The stretch at the end of each pushes its group boxes to the top, so columns of
    // unequal height line up there.
    auto* leftColumn = new QVBoxLayout;
    leftColumn->setSpacing(4);
    leftColumn->addWidget(mxFlatGroupBoxBitrate);
    leftColumn->addWidget(mxFlatGroupBoxVBR);
    leftColumn->addStretch(1);
    auto* rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(4);
    rightColumn->addWidget(mxFlatGroupBoxMode);
    rightColumn->addWidget(mxFlatGroupBoxOther);
    rightColumn->addStretch(1);
    auto* mp3Columns = Tight(new QHBoxLayout);
    mp3Columns->addLayout(leftColumn, 1);
    mp3Columns->addLayout(rightColumn, 1);
    // Presets are made of this page's settings, so their buttons live here: the dialog's own
    // button row has no room left at the dialog's fixed width.
    ButtonSavePreset = Make<QPushButton>(TabSheetMp3, "ButtonSavePreset");
    ButtonSavePreset->setText(Tx(TextId::PresetSave));
    ButtonDeletePreset = Make<QPushButton>(TabSheetMp3, "ButtonDeletePreset");
    ButtonDeletePreset->setText(Tx(TextId::PresetDelete));
    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(ButtonSavePreset);
    presetRow->addWidget(ButtonDeletePreset);
    presetRow->addStretch(1);
    auto* mp3Page = Tight(new QVBoxLayout(TabSheetMp3));
    mp3Page->addLayout(mp3Columns, 1);
    mp3Page->addLayout(presetRow);

    mxFlatButtonOK = Make<QPushButton>(this, "mxFlatButtonOK");
    mxFlatButtonOK->setText(Tx(TextId::ButtonOK));
    // Enter presses OK, unless another push button has the focus: in a dialog Qt then lets that
    // one act as the default.
    mxFlatButtonOK->setDefault(true);
    mxFlatButtonCancel = Make<QPushButton>(this, "mxFlatButtonCancel");
    mxFlatButtonCancel->setText(Tx(TextId::ButtonCancel));
    mxFlatButtonHelp = Make<QPushButton>(this, "mxFlatButtonHelp");
    mxFlatButtonHelp->setText(Tx(TextId::ButtonHelp));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    for (QPushButton* b : {mxFlatButtonOK, mxFlatButtonCancel, mxFlatButtonHelp}) {
        b->setMinimumWidth(75);
        buttonRow->addWidget(b);
    }

    // What each option does, its range and what its ends mean, on the option and on the label
    // that names it: the captions alone are too short to say it.
    SetToolTips({
        {TextId::OptTipOutputDir, {mxFlatLabel6, mxFlatEdit1}},
        {TextId::OptTipExisting, {mxFlatLabelExisting, mxFlatComboBoxExisting}},
        {TextId::OptTipCopyTags, {CheckBoxCopyTags}},
        {TextId::OptTipId3v23, {CheckBoxID3v23}},
        {TextId::OptTipCoverFiles, {CheckBoxCoverFiles}},
        {TextId::OptTipReplayGain, {LabelReplayGain, ComboBoxReplayGain}},
        {TextId::OptApplyGainHelp, {LabelApplyGain, ComboBoxApplyGain}},
        {TextId::OptTipJobs, {LabelJobs, SpinEditJobs}},
        {TextId::OptTipSplitLong, {CheckBoxSplitLong}},
        {TextId::OptTipVerify, {CheckBoxVerify}},
        {TextId::OptTipVerifyFull, {CheckBoxVerifyFull}},
        {TextId::OptTipTrashSource, {CheckBoxTrashSource}},
        {TextId::OptTipBitrate,
         {mxFlatLabel1, TrackBarBitrate, mxFlatLabel2, mxFlatLabel3, mxFlatLabel4, mxFlatLabel5}},
        {TextId::OptTipMaxBitrate, {mxFlatLabel9, mxFlatComboBox2}},
        {TextId::OptTipDisableVbr, {mxFlatCheckBox1}},
        {TextId::OptTipVbrQuality,
         {mxFlatLabelVBRQuality, mxFlatSpinEditVBRQuality, LabelVBRScale}},
        {TextId::OptTipMode, {mxFlatComboBoxMode}},
        {TextId::OptTipQuality, {mxFlatLabel7, mxFlatComboBoxQuality}},
        {TextId::OptTipSampleRate, {mxFlatLabel8, mxFlatComboBox1}},
        {TextId::OptTipOriginal, {mxFlatCheckBoxOriginal}},
        {TextId::OptTipCrc, {mxFlatCheckBoxCRC}},
        {TextId::OptTipPrivate, {mxFlatCheckBoxPrivate}},
        {TextId::OptTipCopyright, {mxFlatCheckBoxCopyRight}},
        {TextId::OptTipDisableVbrTag, {mxFlatCheckBoxDisableVBR}},
    });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 6, 8, 6);
    root->setSpacing(4);
    // The stretch gives spare height to the tab pages, so the button row keeps its own height at
    // the bottom.
    root->addWidget(PageControl1, 1);
    root->addLayout(buttonRow);

    connect(TrackBarBitrate, &QSlider::valueChanged, this,
            Guarded(this, &TOptionsDialog::TrackBarBitrateChange));
    // toggled, not clicked: the quality controls follow the box also when creation sets it.
    connect(mxFlatCheckBox1, &QCheckBox::toggled, this,
            Guarded(this, &TOptionsDialog::mxFlatCheckBox1Click));
    connect(CheckBoxCopyTags, &QCheckBox::toggled, this,
            Guarded(this, &TOptionsDialog::CheckBoxCopyTagsClick));
    connect(CheckBoxVerify, &QCheckBox::toggled, this,
            Guarded(this, &TOptionsDialog::CheckBoxVerifyClick));
    connect(mxFlatButton1, &QPushButton::clicked, this,
            Guarded(this, &TOptionsDialog::mxFlatButton1Click));
    connect(mxFlatButtonOK, &QPushButton::clicked, this,
            Guarded(this, &TOptionsDialog::mxFlatButtonOKClick));
    connect(mxFlatButtonCancel, &QPushButton::clicked, this,
            Guarded(this, &TOptionsDialog::mxFlatButtonCancelClick));
    connect(mxFlatButtonHelp, &QPushButton::clicked, this,
            Guarded(this, &TOptionsDialog::mxFlatButtonHelpClick));
    connect(ButtonSavePreset, &QPushButton::clicked, this,
            Guarded(this, &TOptionsDialog::ButtonSavePresetClick));
    connect(ButtonDeletePreset, &QPushButton::clicked, this,
            Guarded(this, &TOptionsDialog::ButtonDeletePresetClick));

    // F1 asks for help about this dialog, like its Help button.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            Guarded(this, &TOptionsDialog::mxFlatButtonHelpClick));

    // Has to follow the connects, so that boxes ticked while loading run their handlers, and to
    // come before FitDialog, so that the controls already hold their texts and states when the
    // size is settled.
    FormCreate();
    FitDialog(this, 432, 273);
}

// Copies the stored options into the controls. The order matters in places: the two bitrates have
// to be in their members before the VBR box is set, and the handlers that grey out dependent
// controls are also called directly, since a box whose state does not change sends no signal.
void TOptionsDialog::FormCreate() {
    LoadOptions();
    // A reference to the shared record, not a copy. The handlers that run during loading change
    // controls and members of the dialog, not this record, so the values read further down are
    // still the loaded ones.
    const TOptionRecord& o = AppOptions;

    PageControl1->setDocumentMode(FlatLook);
    PageControl1->setProperty(FlatLookProperty, FlatLook);
    // The list spells out its element type because the controls are of different classes, and a
    // bare braced list could not settle on one. A new control gets the look only if it is added
    // here by hand.
    for (QWidget* control : std::initializer_list<QWidget*>{mxFlatButtonOK,
                                                            mxFlatButtonCancel,
                                                            mxFlatButtonHelp,
                                                            ButtonSavePreset,
                                                            ButtonDeletePreset,
                                                            mxFlatButton1,
                                                            mxFlatEdit1,
                                                            mxFlatComboBoxExisting,
                                                            mxFlatGroupBox4,
                                                            GroupBoxTags,
                                                            GroupBoxRun,
                                                            SpinEditJobs,
                                                            CheckBoxSplitLong,
                                                            GroupBoxSafety,
                                                            CheckBoxVerify,
                                                            CheckBoxVerifyFull,
                                                            CheckBoxTrashSource,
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
                                                            mxFlatCheckBoxDisableVBR,
                                                            CheckBoxCopyTags,
                                                            CheckBoxID3v23,
                                                            CheckBoxCoverFiles,
                                                            ComboBoxReplayGain,
                                                            ComboBoxApplyGain})
        ApplyFlatLook(control, FlatLook);
    // The raised look draws its labels greyed.
    for (QLabel* label :
         {mxFlatLabel6, mxFlatLabelExisting, LabelJobs, mxFlatLabel1, mxFlatLabel2, mxFlatLabel3,
          mxFlatLabel4, mxFlatLabel5, mxFlatLabel9, mxFlatLabelVBRQuality, LabelVBRScale,
          mxFlatLabel7, mxFlatLabel8, LabelReplayGain, LabelApplyGain})
        label->setEnabled(FlatLook);

    // Page 1 opens the MP3 page; any other number, also one put into the settings by hand, opens
    // the General page.
    if (o.OptionsPage == 1)
        PageControl1->setCurrentWidget(TabSheetMp3);
    else
        PageControl1->setCurrentWidget(TabSheetGeneral);

    mxFlatEdit1->setText(QString::fromStdString(o.DefaultDirectory));
    // Remembered so that OK can tell whether the user changed the folder, and pass it on to the
    // convert dialog only in that case.
    loadedDirectory_ = o.DefaultDirectory;
    // A negative position becomes 0, so a value without an item shows the first one, and OK then
    // stores that first value. The other boxes filled by ShowChoices are loaded the same way.
    mxFlatComboBoxExisting->setCurrentIndex(std::max(0, PositionOf(ExistingRuleWords, o.Existing)));
    // A count outside the box's range is pulled to the nearest end: 100 shows as 64 and -3 as 0.
    // OK stores what the box shows, so the adjusted number replaces the old one.
    SpinEditJobs->setValue(std::clamp(o.Jobs, 0, SpinEditJobs->maximum()));
    CheckBoxSplitLong->setChecked(o.SplitLong);
    CheckBoxVerify->setChecked(o.Verify);
    CheckBoxVerifyFull->setChecked(o.VerifyFull);
    CheckBoxTrashSource->setChecked(o.TrashSource);
    // When Verify is off, setChecked above leaves the box as it was made and no toggled signal
    // comes. Without this direct call the two dependent boxes would stay enabled.
    CheckBoxVerifyClick();

    // Both members have to be set before the VBR box is touched. Its handler calls ShowBitrate,
    // which reads one of them to place the bar and writes the result back.
    cbrKbit_ = o.CurrentBitrate;
    vbrMinKbit_ = o.VBRMinBitrate;
    // A maximum the list lacks selects nothing, and OK keeps it.
    mxFlatComboBox2->setCurrentIndex(MaxBitratePosition(o.VBRMaxBitrate));

    mxFlatCheckBox1->setChecked(o.DisableVBR);
    mxFlatCheckBox1Click(); // not called by the box when its state stays as it was
    mxFlatSpinEditVBRQuality->setValue(o.VBRQuality);

    mxFlatComboBoxMode->setCurrentIndex(std::max(0, PositionOf(ChannelModeWords, o.Mode)));
    mxFlatComboBoxQuality->setCurrentIndex(std::max(0, PositionOf(QualityPresetWords, o.Quality)));
    // A rate the box does not list (8000 by hand) selects nothing, and OK keeps it.
    const int rateIndex = IndexOf(SampleRates, o.SampleRate);
    // 0 selects the first item, a listed rate its position plus one, and an unlisted rate nothing.
    // With 48000 at the head of the list, 48000 selects item 1 and 44100 item 2. The -1 has to be
    // tested before adding one, or an unlisted rate would come out as 0 and read as "same as
    // source".
    mxFlatComboBox1->setCurrentIndex(o.SampleRate == 0 ? 0 : rateIndex < 0 ? -1 : rateIndex + 1);

    mxFlatCheckBoxOriginal->setChecked(o.Original);
    mxFlatCheckBoxCRC->setChecked(o.CRC);
    mxFlatCheckBoxPrivate->setChecked(o.Private);
    mxFlatCheckBoxCopyRight->setChecked(o.Copyright);
    mxFlatCheckBoxDisableVBR->setChecked(o.DisableVBRTag);
    CheckBoxCopyTags->setChecked(o.CopyTags);
    CheckBoxID3v23->setChecked(o.ID3v23);
    CheckBoxCoverFiles->setChecked(o.CoverFiles);
    ComboBoxReplayGain->setCurrentIndex(std::max(0, PositionOf(ReplayGainWords, o.ReplayGain)));
    ComboBoxApplyGain->setCurrentIndex(std::max(0, PositionOf(ApplyGainWords, o.ApplyGain)));
    CheckBoxCopyTagsClick(); // toggled does not fire when the box keeps its state
    ShowDeletePresetState();
}

// Stores the bar's bitrate in the member of the current mode and leaves the other alone. If the
// user sets 192 for CBR and then turns VBR on, the 192 waits in cbrKbit_ and comes back when VBR
// is turned off again.
void TOptionsDialog::TrackBarBitrateChange() {
    // The box is worded the other way round: ticked means VBR is disabled.
    const bool vbr = !mxFlatCheckBox1->isChecked();
    const int32_t kbit = BitrateSteps[TrackBarBitrate->value()];
    (vbr ? vbrMinKbit_ : cbrKbit_) = kbit;
    mxFlatLabel1->setText(BitrateText(kbit, vbr));
}

// Moves the bar to the bitrate of the current mode and refreshes the label. Needed whenever the
// mode changes, since the bar still stands where the other mode left it.
void TOptionsDialog::ShowBitrate() {
    // A bitrate off the steps moves the bar to 128 kbit/s, which is then what the bar holds.
    const int32_t kbit = mxFlatCheckBox1->isChecked() ? cbrKbit_ : vbrMinKbit_;
    const int position = IndexOf(BitrateSteps, kbit);
    {
        // Keeps setValue from running the change handler by signal; the one call after this block
        // does the work instead. The block ends first, so the bar sends its signals again by then.
        const QSignalBlocker quiet(TrackBarBitrate);
        TrackBarBitrate->setValue(position < 0 ? BitrateFallbackPosition : position);
    }
    // Called directly because the bar may not have moved, while the label's wording still has to
    // change with the mode. It also writes the fallback into the member: a stored 100 that is not
    // among the steps becomes 128 here, and OK stores 128. The other mode's bitrate is not touched
    // until that mode is shown.
    TrackBarBitrateChange();
}

// Works from the box's present state alone, so it does no harm that FormCreate can run it twice,
// once by signal and once by hand.
void TOptionsDialog::mxFlatCheckBox1Click() {
    const bool vbrOff = mxFlatCheckBox1->isChecked();
    ShowBitrate();
    // The maximum only bounds VBR.
    mxFlatLabel9->setEnabled(!vbrOff);
    // Disabling does not clear a control. The maximum and the quality keep their values while VBR
    // is off, ReadMp3Controls still reads them, and they are there again when VBR is turned back
    // on.
    mxFlatComboBox2->setEnabled(!vbrOff);
    mxFlatLabelVBRQuality->setEnabled(!vbrOff);
    LabelVBRScale->setEnabled(!vbrOff);
    mxFlatSpinEditVBRQuality->setEnabled(!vbrOff);
    SetEditBackground(mxFlatSpinEditVBRQuality, vbrOff ? QPalette::Midlight : QPalette::Base);
}

void TOptionsDialog::CheckBoxCopyTagsClick() {
    // Without copied tags an MP3 gets no tag, so there is no version to choose.
    CheckBoxID3v23->setEnabled(CheckBoxCopyTags->isChecked());
    // Only the enabled state changes. Both boxes keep their ticks, and OK stores those ticks even
    // while tags are not copied, so the choices return along with the copying.
    CheckBoxCoverFiles->setEnabled(CheckBoxCopyTags->isChecked());
}

void TOptionsDialog::CheckBoxVerifyClick() {
    // A source goes to the Trash only once its MP3 has passed the check; how deep the check goes
    // matters only while there is one.
    CheckBoxTrashSource->setEnabled(CheckBoxVerify->isChecked());
    CheckBoxVerifyFull->setEnabled(CheckBoxVerify->isChecked());
}

// `folder` goes in as the text now in the box and comes back as the folder chosen. An empty or
// unchanged result ends the handler, and a folder that does not exist and cannot be made leaves
// the old text in place.
void TOptionsDialog::mxFlatButton1Click() {
    QString folder = mxFlatEdit1->text();
    BrowseForFolder(folder);
    if (folder.isEmpty() || folder == mxFlatEdit1->text()) return;
    // Only one level is made: a chosen folder whose parent has gone is refused.
    if (QDir(folder).exists() || QDir().mkdir(folder)) mxFlatEdit1->setText(folder);
}

void TOptionsDialog::mxFlatButtonOKClick() {
    // Writes into the shared record field by field, so an option without a control in this dialog,
    // such as the page to open on, keeps its value when everything is saved.
    TOptionRecord& o = AppOptions;
    o.DefaultDirectory = mxFlatEdit1->text().toStdString();
    ReadMp3Controls(o);
    o.CopyTags = CheckBoxCopyTags->isChecked();
    o.ID3v23 = CheckBoxID3v23->isChecked();
    o.CoverFiles = CheckBoxCoverFiles->isChecked();
    o.ReplayGain = ChosenValue(ComboBoxReplayGain, ReplayGainWords, o.ReplayGain);
    o.ApplyGain = ChosenValue(ComboBoxApplyGain, ApplyGainWords, o.ApplyGain);
    o.Existing = ChosenValue(mxFlatComboBoxExisting, ExistingRuleWords, o.Existing);
    o.Jobs = SpinEditJobs->value();
    o.SplitLong = CheckBoxSplitLong->isChecked();
    o.Verify = CheckBoxVerify->isChecked();
    o.VerifyFull = CheckBoxVerifyFull->isChecked();
    // A tick left in the greyed-out box does not count: with Verify off this stores false whatever
    // the box shows. VerifyFull differs, as its tick is stored unchanged.
    o.TrashSource = o.Verify && CheckBoxTrashSource->isChecked();
    SaveOptions();
    // One output folder: a folder chosen here is the convert dialog's next "Use below" folder,
    // and the one it shows when it comes back from here.
    if (o.DefaultDirectory != loadedDirectory_) {
        // Reached only when the text differs from what FormCreate loaded. Pressing OK after
        // changing, say, just the bitrate leaves the convert dialog's own folder as it is.
        IniFile ini(SettingsFile());
        TKeyWrites().Set(Keys::ConvertDirectory, o.DefaultDirectory).WriteTo(ini);
        // The pending conversion takes the new folder only while it is holding choices; otherwise
        // the key just written is all that changes.
        if (PendingConversion.HoldChoices) PendingConversion.OutputDir = o.DefaultDirectory;
    }
    PendingConversion.ShowOptions = false;
    accept();
}

// What OK would store from the MP3 page; a preset is saved from the page as it stands.
void TOptionsDialog::ReadMp3Controls(TOptionRecord& o) const {
    // Both bitrates come from the members, because the bar can show just one of them at a time.
    o.CurrentBitrate = cbrKbit_;
    o.VBRMinBitrate = vbrMinKbit_;
    o.VBRMaxBitrate = MaxBitrateFromPosition(mxFlatComboBox2->currentIndex());
    o.DisableVBR = mxFlatCheckBox1->isChecked();
    // Parsed from the text, so something that is not a number throws EConvertError instead of
    // turning into a default. The box has no prefix, suffix or special text, any of which would
    // make this fail.
    o.VBRQuality = StrToInt(mxFlatSpinEditVBRQuality->text());
    o.Mode = ChosenValue(mxFlatComboBoxMode, ChannelModeWords, o.Mode);
    o.Quality = ChosenValue(mxFlatComboBoxQuality, QualityPresetWords, o.Quality);
    // With nothing selected the record keeps its rate, which is how one missing from the list
    // survives. Otherwise 0 means no resampling, and item 1 is SampleRates[0].
    if (const int r = mxFlatComboBox1->currentIndex(); r >= 0)
        o.SampleRate = r == 0 ? 0 : SampleRates[static_cast<size_t>(r - 1)];
    o.Original = mxFlatCheckBoxOriginal->isChecked();
    o.CRC = mxFlatCheckBoxCRC->isChecked();
    o.Private = mxFlatCheckBoxPrivate->isChecked();
    o.Copyright = mxFlatCheckBoxCopyRight->isChecked();
    o.DisableVBRTag = mxFlatCheckBoxDisableVBR->isChecked();
}

// A preset holds the loudness choices too, which sit on the other page.
void TOptionsDialog::ReadPresetControls(TOptionRecord& o) const {
    // Callers pass a copy of AppOptions. Fields that no control sets, and choices with nothing
    // selected, thus come from the current options, while the shared record stays untouched until
    // OK.
    ReadMp3Controls(o);
    o.ReplayGain = ChosenValue(ComboBoxReplayGain, ReplayGainWords, o.ReplayGain);
    o.ApplyGain = ChosenValue(ComboBoxApplyGain, ApplyGainWords, o.ApplyGain);
}

void TOptionsDialog::mxFlatButtonCancelClick() {
    // There are no options to undo, because the controls reach AppOptions only through the OK
    // handler. Presets saved or deleted in the meantime stay that way.
    reject();
}

void TOptionsDialog::mxFlatButtonHelpClick() {
    // The part of the page about the page of the dialog that is showing.
    ShowHelpPage(QCoreApplication::applicationFilePath(),
                 PageControl1->currentWidget() == TabSheetMp3
                     ? QStringLiteral("options.html#mp3")
                     : QStringLiteral("options.html#general"));
}

namespace {

// The buttons' texts, without the ellipsis, name the small windows they open.
QString TitleOf(TextId text) {
    QString title = TxPlain(text);
    // Takes off each trailing full stop in turn, so "Name..." becomes "Name" after three rounds.
    while (title.endsWith(QLatin1Char('.')))
        title.chop(1);
    return title;
}

// A built-in preset keeps its name in every language, so the drop-down never shows two alike.
bool BuiltInName(const QString& name) {
    // Compares with both the fixed name and the translated one, ignoring case, so neither can be
    // taken whichever language is set. NameText is dereferenced unchecked, so each built-in preset
    // has to have one.
    for (const TPreset& p : BuiltInPresets())
        if (name.compare(QString::fromStdString(p.Name), Qt::CaseInsensitive) == 0 ||
            name.compare(Tx(*p.NameText), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

void TOptionsDialog::ButtonSavePresetClick() {
    // A built-in name is refused while the name window is still open, so the user can edit it.
    const auto refusal = [](const QString& typed) {
        // Trimmed just as the final name is below; otherwise a built-in name with a space after it
        // would pass this test and become the built-in name afterwards. The function returns the
        // message for a refused name and an empty text for any other.
        const QString name = typed.trimmed();
        return BuiltInName(name) ? Tx(TextId::PresetBuiltInName).arg(name) : QString();
    };
    const QString name =
        AskName(this, {TitleOf(TextId::PresetSave), Tx(TextId::PresetSavePrompt), {}, {}, refusal})
            .trimmed();
    // A name that is empty or all spaces ends the handler before anything is read or written.
    if (name.isEmpty()) return;
    TOptionRecord options = AppOptions;
    ReadPresetControls(options);
    // Read from the file on each save, not kept in the dialog, so the list written back below
    // starts from what the file holds now.
    std::vector<TPreset> presets = LoadUserPresets(SettingsFile());
    // Found the way the command line finds a preset, so the name given there reaches this one.
    const TPreset* same = FindPreset(presets, name.toStdString());
    if (same) {
        if (!AskConfirm(Tx(TextId::PresetReplace).arg(QString::fromStdString(same->Name)))) return;
        // `same` points into `presets`, so the difference of the pointers is its index. Replacing
        // the entry there keeps its place in the list, and it takes the name as just typed, while
        // the question above showed the name as stored. The vector must not grow between the
        // search and this line, or the pointer could dangle.
        presets[size_t(same - presets.data())] = PresetFromOptions(name.toStdString(), options);
    } else {
        presets.push_back(PresetFromOptions(name.toStdString(), options));
    }
    // Takes effect at once, without waiting for OK. The delete button is refreshed next because
    // this may have been the first user preset.
    SaveUserPresets(SettingsFile(), presets);
    ShowDeletePresetState();
}

void TOptionsDialog::ButtonDeletePresetClick() {
    std::vector<TPreset> presets = LoadUserPresets(SettingsFile());
    // The file may have lost its presets since the button was last enabled. The button is then
    // brought up to date and nothing is asked; it also means front() below has an element to
    // return.
    if (presets.empty()) return ShowDeletePresetState();
    // The page as it stands is compared with each preset, so the one the user most likely means is
    // offered first.
    TOptionRecord options = AppOptions;
    ReadPresetControls(options);
    QStringList names;
    QString current; // the first one the page's settings are, else the first of all
    for (const TPreset& p : presets) {
        names << QString::fromStdString(p.Name);
        // Only the first match is taken; once `current` is filled, later presets are not compared.
        if (current.isEmpty() && OptionsMatch(options, p)) current = names.back();
    }
    if (current.isEmpty()) current = names.front();
    const QString name = AskName(
        this, {TitleOf(TextId::PresetDelete), Tx(TextId::PresetDeletePrompt), current, names, {}});
    // `names` was filled in the order of `presets`, so a position in one is the position in the
    // other, and erase below relies on it. A result that is not in the list gives -1 and deletes
    // nothing.
    const auto at = names.indexOf(name);
    if (at < 0 || !AskConfirm(Tx(TextId::PresetDeleteConfirm).arg(name))) return;
    presets.erase(presets.begin() + at);
    SaveUserPresets(SettingsFile(), presets);
    ShowDeletePresetState();
}

void TOptionsDialog::ShowDeletePresetState() {
    // Looks at the file instead of keeping a count, so it has to be called after each change to
    // the presets: on loading, after a save and after a delete.
    ButtonDeletePreset->setEnabled(!LoadUserPresets(SettingsFile()).empty());
}
