/*
 * Builds the dialog that sets up a conversion run and carries its choices to the code that opened
 * it through the global PendingConversion; it encodes nothing itself. The constructor creates the
 * widgets and connects them, then FormCreate fills them from the settings file, or from
 * PendingConversion when the user comes back from the options. While the dialog is open,
 * UpdateNames and UpdateLeftOut derive the example path, the hints and the state of the Convert
 * button from the widgets. There are three ways out: Convert and Options fill PendingConversion
 * and accept, while anything else goes through reject, which resets it. A preset chosen here
 * changes the global AppOptions at once, so reject also has to put the earlier options back.
 */
#include "gui/dialogs/ConvertDialog.h"

#include "core/batch/BatchPlan.h"
#include "core/batch/NamePattern.h"
#include "core/io/DataPaths.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "core/settings/SettingsKeys.h"
#include "gui/common/AppState.h"
#include "gui/common/DialogLook.h"
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"
#include "gui/dialogs/DesktopShell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The parent passed in owns the control, so nothing here is deleted by hand. The object name is
// what findChild and style sheet selectors go by, and is kept equal to the member's name.
template <class T> T* Make(QWidget* parent, const char* name) {
    auto* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Offered after the user's own patterns: the layouts music players and phones expect.
const char* const ReadyPatterns[] = {
    // The album artist for the folder: one track with a guest does not get a folder of its own.
    "{albumartist}/{album}/[{track:02} - ]{title}",
    "{albumartist}/[{year} - ]{album}/[{disc}-][{track:02} ]{title}",
    "[{track:02} - ]{title}",
    "{artist} - {title}",
};

} // namespace

// Runs in a fixed order: widgets, layouts, tab order, connections, then FormCreate. FormCreate
// sets values on the finished widgets, and with the connections already in place those changes run
// UpdateNames and UpdateLeftOut, so both must cope with a half-filled dialog.
TConvertDialog::TConvertDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormConvert"));
    SetDialogFrame(this, Tx(TextId::ConvTitle));

    mxFlatGroupBoxAction = Make<QGroupBox>(this, "mxFlatGroupBoxAction");
    mxFlatGroupBoxAction->setTitle(Tx(TextId::ConvAction));
    mxFlatLabel2 = Make<QLabel>(mxFlatGroupBoxAction, "mxFlatLabel2");
    mxFlatLabel2->setText(Tx(TextId::ConvSelect));
    mxFlatComboBoxAction = Make<QComboBox>(mxFlatGroupBoxAction, "mxFlatComboBoxAction");
    // The position in this box is the action's number everywhere: in PendingConversion.Action, in
    // the saved ConvertAction key and as the index into LeftUnconverted. Reordering the entries
    // would change the meaning of settings already written, so a new action belongs at the end.
    mxFlatComboBoxAction->addItem(Tx(TextId::ConvWavToMp3));
    // Position 1: every item whose content is audio the coder reads, whatever its name.
    mxFlatComboBoxAction->addItem(Tx(TextId::ConvAudioToMp3));
    // With a buddy set, the label's shortcut key moves the focus to the box.
    mxFlatLabel2->setBuddy(mxFlatComboBoxAction);
    mxFlatLabelLeftOut = Make<QLabel>(mxFlatGroupBoxAction, "mxFlatLabelLeftOut");
    mxFlatLabelLeftOut->setWordWrap(true);
    mxFlatButtonOtherAction = Make<QPushButton>(mxFlatGroupBoxAction, "mxFlatButtonOtherAction");
    LabelPreset = Make<QLabel>(mxFlatGroupBoxAction, "LabelPreset");
    LabelPreset->setText(Tx(TextId::PresetLabel));
    ComboBoxPreset = Make<QComboBox>(mxFlatGroupBoxAction, "ComboBoxPreset");
    LabelPreset->setBuddy(ComboBoxPreset);
    auto* actionRow = new QGridLayout(mxFlatGroupBoxAction);
    actionRow->addWidget(LabelPreset, 0, 0);
    actionRow->addWidget(ComboBoxPreset, 0, 1);
    actionRow->addWidget(mxFlatLabel2, 1, 0);
    actionRow->addWidget(mxFlatComboBoxAction, 1, 1);
    // The hint and its button share one row across both grid columns. UpdateLeftOut shows and
    // hides the two separately, as a hint can be due when no other action does better.
    auto* leftOutRow = new QHBoxLayout;
    leftOutRow->addWidget(mxFlatLabelLeftOut, 1);
    leftOutRow->addWidget(mxFlatButtonOtherAction);
    actionRow->addLayout(leftOutRow, 2, 0, 1, 2);
    actionRow->setColumnStretch(1, 1);
    // A label ending in " :" reads as touching its box at a large font unless the gap grows too.
    actionRow->setHorizontalSpacing(std::max(6, fontMetrics().averageCharWidth()));

    mxFlatGroupBoxDir = Make<QGroupBox>(this, "mxFlatGroupBoxDir");
    mxFlatGroupBoxDir->setTitle(Tx(TextId::ConvOutputDir));
    // Radio buttons exclude each other among the children of one parent. This pair and the pair
    // for the names therefore need a group box each; under a common parent, choosing a folder
    // would clear the choice of names.
    mxFlatRadioButton1 = Make<QRadioButton>(mxFlatGroupBoxDir, "mxFlatRadioButton1");
    mxFlatRadioButton1->setText(Tx(TextId::ConvSameAsInput));
    mxFlatRadioButton2 = Make<QRadioButton>(mxFlatGroupBoxDir, "mxFlatRadioButton2");
    mxFlatRadioButton2->setText(Tx(TextId::ConvUseBelow));
    mxFlatEditOutPath = Make<QLineEdit>(mxFlatGroupBoxDir, "mxFlatEditOutPath");
    mxFlatEditOutPath->setAccessibleName(TxPlain(TextId::ConvOutputFolder));
    mxFlatButtonPathSelect = Make<QPushButton>(mxFlatGroupBoxDir, "mxFlatButtonPathSelect");
    mxFlatButtonPathSelect->setText(Tx(TextId::ButtonBrowse));
    mxFlatButtonPathSelect->setAccessibleName(TxPlain(TextId::ButtonBrowseName));
    mxFlatButtonPathSelect->setToolTip(TxPlain(TextId::ButtonBrowseName));
    mxFlatLabel1 = Make<QLabel>(mxFlatGroupBoxDir, "mxFlatLabel1");
    mxFlatCheckBoxKeepStructure = Make<QCheckBox>(mxFlatGroupBoxDir, "mxFlatCheckBoxKeepStructure");
    mxFlatCheckBoxKeepStructure->setText(Tx(TextId::ConvKeepStructure));
    auto* folderRow = new QHBoxLayout;
    // The path sits under the radio button that enables it.
    folderRow->addSpacing(16);
    folderRow->addWidget(mxFlatEditOutPath, 1);
    folderRow->addWidget(mxFlatButtonPathSelect);
    auto* dirColumn = new QVBoxLayout(mxFlatGroupBoxDir);
    dirColumn->addWidget(mxFlatRadioButton1);
    dirColumn->addWidget(mxFlatRadioButton2);
    dirColumn->addLayout(folderRow);
    auto* structureRow = new QHBoxLayout;
    structureRow->addSpacing(16);
    structureRow->addWidget(mxFlatCheckBoxKeepStructure, 1);
    dirColumn->addLayout(structureRow);
    dirColumn->addWidget(mxFlatLabel1);
    dirColumn->addStretch(1);

    mxFlatButtonOption = Make<QPushButton>(this, "mxFlatButtonOption");
    mxFlatButtonOption->setText(Tx(TextId::ConvOptions));
    mxFlatButtonOK = Make<QPushButton>(this, "mxFlatButtonOK");
    mxFlatButtonOK->setText(Tx(TextId::ConvConvert));
    // Enter converts, even from the path field. While UpdateNames has this button disabled for a
    // bad pattern, Enter cannot start a run.
    mxFlatButtonOK->setDefault(true);
    mxFlatButtonCancel = Make<QPushButton>(this, "mxFlatButtonCancel");
    mxFlatButtonCancel->setText(Tx(TextId::ConvCancel));
    mxFlatButtonHelp = Make<QPushButton>(this, "mxFlatButtonHelp");
    mxFlatButtonHelp->setText(Tx(TextId::ButtonHelp));
    mxFlatGroupBoxNames = Make<QGroupBox>(this, "mxFlatGroupBoxNames");
    mxFlatGroupBoxNames->setTitle(Tx(TextId::ConvNames));
    mxFlatRadioButtonNameSame =
        Make<QRadioButton>(mxFlatGroupBoxNames, "mxFlatRadioButtonNameSame");
    mxFlatRadioButtonNameSame->setText(Tx(TextId::ConvNameSame));
    mxFlatRadioButtonNamePattern =
        Make<QRadioButton>(mxFlatGroupBoxNames, "mxFlatRadioButtonNamePattern");
    mxFlatRadioButtonNamePattern->setText(Tx(TextId::ConvNamePattern));
    mxFlatComboBoxPattern = Make<QComboBox>(mxFlatGroupBoxNames, "mxFlatComboBoxPattern");
    mxFlatComboBoxPattern->setEditable(true);
    // Typed text does not become a list entry on Enter. The list of recent patterns changes only
    // when a run is confirmed, in mxFlatButtonOKClick.
    mxFlatComboBoxPattern->setInsertPolicy(QComboBox::NoInsert);
    // The longest ready pattern would otherwise set the dialog's width; the field scrolls instead.
    mxFlatComboBoxPattern->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mxFlatComboBoxPattern->setMinimumContentsLength(24);
    mxFlatComboBoxPattern->setAccessibleName(TxPlain(TextId::ConvNamePattern));
    mxFlatCheckBoxPortable = Make<QCheckBox>(mxFlatGroupBoxNames, "mxFlatCheckBoxPortable");
    mxFlatCheckBoxPortable->setText(Tx(TextId::ConvPortable));
    mxFlatLabelExample = Make<QLabel>(mxFlatGroupBoxNames, "mxFlatLabelExample");
    // A path may hold characters that look like markup. With the default format the label would
    // guess, and could render part of a file name as rich text.
    mxFlatLabelExample->setTextFormat(Qt::PlainText);
    mxFlatLabelExample->setWordWrap(true);
    mxFlatCheckBoxPlaylist = Make<QCheckBox>(mxFlatGroupBoxNames, "mxFlatCheckBoxPlaylist");
    mxFlatCheckBoxPlaylist->setText(Tx(TextId::ConvPlaylist));
    // Every field a pattern may name, put in at the cursor: nobody has to know them by heart.
    ButtonFields = Make<QToolButton>(mxFlatGroupBoxNames, "ButtonFields");
    ButtonFields->setText(Tx(TextId::ConvFields));
    ButtonFields->setToolTip(TxPlain(TextId::ConvFieldsHint));
    ButtonFields->setPopupMode(QToolButton::InstantPopup);
    auto* fields = new QMenu(ButtonFields);
    // The menu is built from the parser's own list, so a field added there shows up here without a
    // change. For the field "title" the entry reads "{title}", and exactly that text is inserted.
    for (const std::string& field : TNamePattern::FieldNames()) {
        const QString text = QStringLiteral("{%1}").arg(QString::fromStdString(field));
        QAction* insert = fields->addAction(text);
        // The text is captured by value because the loop's variable is gone when the entry is
        // chosen. insert replaces a selection if there is one, and the focus goes back to the
        // field so that typing can continue.
        connect(insert, &QAction::triggered, this, [this, text] {
            if (QLineEdit* edit = mxFlatComboBoxPattern->lineEdit()) {
                edit->insert(text);
                edit->setFocus();
            }
        });
    }
    ButtonFields->setMenu(fields);
    auto* patternRow = new QHBoxLayout;
    patternRow->addWidget(mxFlatRadioButtonNamePattern);
    patternRow->addWidget(mxFlatComboBoxPattern, 1);
    patternRow->addWidget(ButtonFields);
    auto* portableRow = new QHBoxLayout;
    portableRow->addSpacing(16);
    portableRow->addWidget(mxFlatCheckBoxPortable, 1);
    auto* exampleRow = new QHBoxLayout;
    exampleRow->addSpacing(16);
    exampleRow->addWidget(mxFlatLabelExample, 1);
    auto* namesColumn = new QVBoxLayout(mxFlatGroupBoxNames);
    namesColumn->addWidget(mxFlatRadioButtonNameSame);
    namesColumn->addLayout(patternRow);
    namesColumn->addLayout(portableRow);
    namesColumn->addLayout(exampleRow);
    namesColumn->addWidget(mxFlatCheckBoxPlaylist);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    // The order of this list is the order on screen, left to right; the stretch before it pushes
    // the buttons to the right edge.
    for (QPushButton* b :
         {mxFlatButtonOption, mxFlatButtonOK, mxFlatButtonCancel, mxFlatButtonHelp}) {
        b->setMinimumWidth(75);
        buttonRow->addWidget(b);
    }

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->addWidget(mxFlatGroupBoxAction);
    // The folder group takes the spare height when the dialog grows; the stretch at the end of its
    // column keeps its controls together at the top.
    root->addWidget(mxFlatGroupBoxDir, 1);
    root->addWidget(mxFlatGroupBoxNames);
    root->addLayout(buttonRow);

    // What each choice does, on the choice and on the label that names it.
    SetToolTips({
        {TextId::ConvTipPreset, {LabelPreset, ComboBoxPreset}},
        {TextId::ConvTipAction, {mxFlatLabel2, mxFlatComboBoxAction}},
        {TextId::ConvTipSameAsInput, {mxFlatRadioButton1}},
        {TextId::ConvTipUseBelow, {mxFlatRadioButton2, mxFlatEditOutPath}},
        {TextId::ConvTipKeepStructure, {mxFlatCheckBoxKeepStructure}},
        {TextId::ConvTipNameSame, {mxFlatRadioButtonNameSame}},
        {TextId::ConvTipPattern, {mxFlatRadioButtonNamePattern, mxFlatComboBoxPattern}},
        {TextId::ConvTipPortable, {mxFlatCheckBoxPortable}},
        {TextId::ConvTipPlaylist, {mxFlatCheckBoxPlaylist}},
    });

    // Each call places its second control right after its first, so the calls form a chain and
    // must stay in this order. A control added to the dialog has to be linked in between its
    // neighbours.
    setTabOrder(ComboBoxPreset, mxFlatComboBoxAction);
    setTabOrder(mxFlatComboBoxAction, mxFlatButtonOtherAction);
    setTabOrder(mxFlatButtonOtherAction, mxFlatRadioButton1);
    setTabOrder(mxFlatRadioButton1, mxFlatRadioButton2);
    setTabOrder(mxFlatRadioButton2, mxFlatEditOutPath);
    setTabOrder(mxFlatEditOutPath, mxFlatButtonPathSelect);
    setTabOrder(mxFlatButtonPathSelect, mxFlatCheckBoxKeepStructure);
    setTabOrder(mxFlatCheckBoxKeepStructure, mxFlatRadioButtonNameSame);
    setTabOrder(mxFlatRadioButtonNameSame, mxFlatRadioButtonNamePattern);
    setTabOrder(mxFlatRadioButtonNamePattern, mxFlatComboBoxPattern);
    setTabOrder(mxFlatComboBoxPattern, mxFlatCheckBoxPortable);
    setTabOrder(mxFlatCheckBoxPortable, mxFlatCheckBoxPlaylist);
    setTabOrder(mxFlatCheckBoxPlaylist, mxFlatButtonOption);
    setTabOrder(mxFlatButtonOption, mxFlatButtonOK);
    setTabOrder(mxFlatButtonOK, mxFlatButtonCancel);
    setTabOrder(mxFlatButtonCancel, mxFlatButtonHelp);

    // clicked comes from the user's click and not from setChecked, so SelectRadio1 and
    // SelectRadio2 can set the buttons without calling themselves again.
    connect(mxFlatRadioButton1, &QRadioButton::clicked, this,
            Guarded(this, &TConvertDialog::mxFlatRadioButton1Click));
    // activated is sent for the user's choice only. With currentIndexChanged, the initial
    // selection in FormCreate would apply a preset before the user had touched anything.
    connect(ComboBoxPreset, &QComboBox::activated, this,
            Guarded(this, &TConvertDialog::ComboBoxPresetChange));
    connect(mxFlatRadioButton2, &QRadioButton::clicked, this,
            Guarded(this, &TConvertDialog::mxFlatRadioButton2Click));
    // Here changes made by code must count too: mxFlatButtonOtherActionClick only sets the index
    // and relies on this signal to refresh the hint.
    connect(mxFlatComboBoxAction, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TConvertDialog::UpdateLeftOut));
    connect(mxFlatButtonOtherAction, &QPushButton::clicked, this,
            Guarded(this, &TConvertDialog::mxFlatButtonOtherActionClick));
    connect(mxFlatButtonPathSelect, &QPushButton::clicked, this,
            Guarded(this, &TConvertDialog::mxFlatButtonPathSelectClick));
    connect(mxFlatButtonOption, &QPushButton::clicked, this,
            Guarded(this, &TConvertDialog::mxFlatButtonOptionClick));
    connect(mxFlatButtonOK, &QPushButton::clicked, this,
            Guarded(this, &TConvertDialog::mxFlatButtonOKClick));
    connect(mxFlatButtonCancel, &QPushButton::clicked, this,
            Guarded(this, &TConvertDialog::mxFlatButtonCancelClick));
    connect(mxFlatButtonHelp, &QPushButton::clicked, this,
            Guarded(this, &TConvertDialog::mxFlatButtonHelpClick));

    // The example follows every choice that changes the output's path.
    for (QRadioButton* r : {mxFlatRadioButton1, mxFlatRadioButton2, mxFlatRadioButtonNameSame,
                            mxFlatRadioButtonNamePattern})
        connect(r, &QRadioButton::toggled, this, Guarded(this, &TConvertDialog::UpdateNames));
    // Any new control that changes the output path needs a connection like these, or the example
    // would show a path the run does not use.
    for (QCheckBox* c : {mxFlatCheckBoxKeepStructure, mxFlatCheckBoxPortable})
        connect(c, &QCheckBox::toggled, this, Guarded(this, &TConvertDialog::UpdateNames));
    // Sent for typing as well as for picking an entry, so the pattern is checked at each change.
    connect(mxFlatComboBoxPattern, &QComboBox::editTextChanged, this,
            Guarded(this, &TConvertDialog::UpdateNames));
    connect(mxFlatEditOutPath, &QLineEdit::textChanged, this,
            Guarded(this, &TConvertDialog::UpdateNames));

    // F1 asks for help about this dialog, like its Help button.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            Guarded(this, &TConvertDialog::mxFlatButtonHelpClick));

    // Comes last because it needs the widgets and the connections, and comes before FitDialog
    // because the texts and entries it sets affect the size the dialog needs.
    FormCreate();
    // The preset row makes it taller than the size below where the font needs it.
    FitDialog(this, 496, 430);
}

// Fills the dialog, from PendingConversion after a trip to the options and otherwise from the
// settings file. The output folder has to be settled before SelectRadio1 or SelectRadio2 is
// called, since both copy it into the path field.
void TConvertDialog::FormCreate() {
    for (QWidget* control : std::initializer_list<QWidget*>{mxFlatButtonOption,
                                                            mxFlatButtonOK,
                                                            mxFlatButtonCancel,
                                                            mxFlatButtonHelp,
                                                            mxFlatGroupBoxAction,
                                                            mxFlatGroupBoxDir,
                                                            mxFlatComboBoxAction,
                                                            mxFlatRadioButton1,
                                                            mxFlatRadioButton2,
                                                            mxFlatEditOutPath,
                                                            mxFlatButtonPathSelect,
                                                            mxFlatCheckBoxKeepStructure,
                                                            mxFlatGroupBoxNames,
                                                            mxFlatRadioButtonNameSame,
                                                            mxFlatRadioButtonNamePattern,
                                                            mxFlatComboBoxPattern,
                                                            mxFlatCheckBoxPortable,
                                                            mxFlatCheckBoxPlaylist,
                                                            ComboBoxPreset,
                                                            mxFlatButtonOtherAction})
        ApplyFlatLook(control, FlatLook);

    // The options as they were on opening. ComboBoxPresetChange applies each preset to this copy,
    // and reject puts it back.
    optionsBefore_ = AppOptions;
    presets_ = AllPresets(SettingsFile());
    ComboBoxPreset->addItem(Tx(TextId::PresetCustom));
    // Position 0 is the custom entry, so presets_[n] sits at position n + 1. If presets_[2] is the
    // first to match the current options, the box holds 4 entries at that moment and current
    // becomes 3. Later matches are ignored because current is no longer 0.
    int current = 0;
    for (const TPreset& p : presets_) {
        ComboBoxPreset->addItem(p.NameText ? Tx(*p.NameText) : QString::fromStdString(p.Name));
        if (current == 0 && OptionsMatch(AppOptions, p)) current = ComboBoxPreset->count() - 1;
    }
    ComboBoxPreset->setCurrentIndex(current);

    // The last run's choice: users convert into the same folder again and again. Until there is
    // one, the output folder of the options is the one folder the program has.
    const IniFile ini(SettingsFile());
    // The flag is good for one opening: it is read and cleared at once. Left set, it would make a
    // later, unrelated opening take up old choices instead of the saved ones.
    const bool held = PendingConversion.HoldChoices;
    PendingConversion.HoldChoices = false;
    if (!held)
        PendingConversion.OutputDir = ReadKey(
            ini, Keys::ConvertDirectory, LoadOptionsFrom(SettingsFile(), AppDir).DefaultDirectory);
    // From here on each control follows the same rule: the held value if there is one, otherwise
    // the saved key.
    mxFlatCheckBoxKeepStructure->setChecked(held ? PendingConversion.KeepStructure
                                                 : ReadBoolKey(ini, Keys::ConvertKeepStructure));
    // The first entry is the one shown, so the order matters: the held pattern, then the
    // remembered ones from the newest on, then the ready ones. Duplicates are dropped. If the only
    // remembered pattern is "{artist} - {title}", it leads and just the three other ready patterns
    // follow, four entries in all.
    QStringList patterns;
    if (held && !PendingConversion.NamePattern.empty())
        patterns << QString::fromStdString(PendingConversion.NamePattern);
    for (const TSettingKey* key : Keys::ConvertNamePatterns)
        if (const QString p = QString::fromStdString(ReadKey(ini, *key));
            !p.isEmpty() && !patterns.contains(p))
            patterns << p;
    for (const char* ready : ReadyPatterns)
        if (!patterns.contains(QString::fromUtf8(ready))) patterns << QString::fromUtf8(ready);
    mxFlatComboBoxPattern->addItems(patterns);
    mxFlatComboBoxPattern->setCurrentIndex(0);
    mxFlatCheckBoxPortable->setChecked(held ? PendingConversion.PortableNames
                                            : ReadBoolKey(ini, Keys::ConvertPortableNames));
    mxFlatCheckBoxPlaylist->setChecked(held ? PendingConversion.WritePlaylist
                                            : ReadBoolKey(ini, Keys::ConvertPlaylist));
    // One button has to be checked explicitly, as a new pair starts with neither chosen; checking
    // it clears the other.
    if (held ? PendingConversion.NameByPattern : ReadBoolKey(ini, Keys::ConvertNameByPattern))
        mxFlatRadioButtonNamePattern->setChecked(true);
    else
        mxFlatRadioButtonNameSame->setChecked(true);

    if (held ? PendingConversion.UseBelow : ReadBoolKey(ini, Keys::ConvertUseBelow))
        SelectRadio2();
    else
        SelectRadio1();
    // A Convert menu item and a return from the options name the action; otherwise the one used
    // last.
    int action = PendingConversion.Action;
    // Both sources are checked against the box. With its two entries 0 and 1 pass, while -1 or 2
    // falls back to the saved action, and a saved number out of range falls back to the key's
    // default.
    if (action < 0 || action >= mxFlatComboBoxAction->count())
        action = ReadIntegerKey(ini, Keys::ConvertAction, Keys::ConvertAction.Default);
    if (action < 0 || action >= mxFlatComboBoxAction->count()) action = Keys::ConvertAction.Default;
    mxFlatComboBoxAction->setCurrentIndex(action);
    // Called directly because setCurrentIndex sends no signal when the index stays the same: the
    // box already stands at 0 after its first entry was added, so action 0 would leave the hint
    // unset.
    UpdateLeftOut();
    UpdateNames();
}

// LeftUnconverted holds, for each action by position, how many items that action would leave out.
// With counts of 3 and 1 and the first action chosen, the hint reports 3 and the button offers the
// second. With the second chosen the hint reports 1 and the button is hidden, as 3 is no
// improvement.
void TConvertDialog::UpdateLeftOut() {
    const auto& left = PendingConversion.LeftUnconverted;
    const int current = mxFlatComboBoxAction->currentIndex();
    // The index can be -1 and the list can be shorter than the box; in both cases the count is
    // taken as 0, which hides the hint and the button.
    const size_t here = current >= 0 && size_t(current) < left.size() ? left[size_t(current)] : 0;
    // The action that leaves the fewest behind, the first of equals.
    int better = -1;
    // Strict comparisons do two things: an action that leaves out as many as the current one is
    // not offered, and among equals the earlier one stays.
    for (int i = 0; i < mxFlatComboBoxAction->count() && size_t(i) < left.size(); ++i)
        if (left[size_t(i)] < here && (better < 0 || left[size_t(i)] < left[size_t(better)]))
            better = i;
    mxFlatLabelLeftOut->setVisible(here > 0);
    mxFlatButtonOtherAction->setVisible(better >= 0);
    if (here > 0) mxFlatLabelLeftOut->setText(Tx(TextId::ConvLeftOut).arg(here));
    if (better >= 0) {
        const QString text = Tx(TextId::ConvUseAction).arg(mxFlatComboBoxAction->itemText(better));
        mxFlatButtonOtherAction->setText(text);
        mxFlatButtonOtherAction->setAccessibleName(text);
        // The button carries the position it offers, so the click handler need not search again.
        // The property is set whenever the button is shown.
        mxFlatButtonOtherAction->setProperty("tslnAction", better);
    }
}

// Changing the index runs UpdateLeftOut through the signal. The new action has the lowest count,
// so the button then hides itself.
void TConvertDialog::mxFlatButtonOtherActionClick() {
    mxFlatComboBoxAction->setCurrentIndex(mxFlatButtonOtherAction->property("tslnAction").toInt());
}

// Works everything out anew from the widgets, so it can run at any time and repeatedly; switching
// a radio pair calls it once for each button. It describes the choices in a request of its own and
// asks PlannedOutput for the path, leaving PendingConversion untouched.
void TConvertDialog::UpdateNames() {
    const bool byPattern = mxFlatRadioButtonNamePattern->isChecked();
    mxFlatComboBoxPattern->setEnabled(byPattern);
    ButtonFields->setEnabled(byPattern);
    mxFlatCheckBoxPortable->setEnabled(byPattern);
    TBatchRequest request;
    // Without a folder of its own the request keeps its defaults for folder and structure,
    // whatever the disabled path field still shows.
    if (mxFlatRadioButton2->isChecked()) {
        request.OutputDir = mxFlatEditOutPath->text().toStdString();
        request.KeepStructure = mxFlatCheckBoxKeepStructure->isChecked();
    }
    request.Tags.Copy = AppOptions.CopyTags;
    request.PortableNames = mxFlatCheckBoxPortable->isChecked();
    bool usable = true;
    if (byPattern) {
        request.NamePattern = mxFlatComboBoxPattern->currentText().toStdString();
        // Parsed only to learn whether the pattern is valid and, if not, why; the request itself
        // takes the text.
        TNamePattern pattern;
        std::string error;
        if (!pattern.Parse(request.NamePattern, error)) {
            usable = false;
            mxFlatLabelExample->setText(
                Tx(TextId::ConvBadPattern).arg(QString::fromStdString(error)));
        }
    }
    // Set before the early return, so that the button is disabled by a bad pattern and enabled
    // again as soon as the pattern parses or the names are kept. The error message stays in the
    // example's label.
    mxFlatButtonOK->setEnabled(usable);
    if (!usable) return;
    // Without a source file there is no path to show, and the label is cleared so that an earlier
    // error does not linger.
    if (PendingConversion.ExampleSource.empty()) {
        mxFlatLabelExample->clear();
        return;
    }
    const std::string example = PlannedOutput(
        {PendingConversion.ExampleSource, PendingConversion.ExampleAddedFrom}, request);
    mxFlatLabelExample->setText(
        Tx(TextId::ConvExample).arg(QFile::decodeName(QByteArray::fromStdString(example))));
}

// The path stays visible but greyed, and the structure box keeps its tick while disabled.
// mxFlatButtonOKClick therefore has to look at the radio button, not just at these controls.
void TConvertDialog::SelectRadio1() {
    mxFlatRadioButton1->setChecked(true);
    mxFlatRadioButton2->setChecked(false);
    mxFlatEditOutPath->setText(QString::fromStdString(PendingConversion.OutputDir));
    SetEditBackground(mxFlatEditOutPath, QPalette::Midlight);
    mxFlatEditOutPath->setEnabled(false);
    mxFlatButtonPathSelect->setEnabled(false);
    mxFlatCheckBoxKeepStructure->setEnabled(false);
}

// The counterpart of SelectRadio1: both set the same controls, so a control that depends on the
// folder choice must be added to both.
void TConvertDialog::SelectRadio2() {
    mxFlatRadioButton1->setChecked(false);
    mxFlatRadioButton2->setChecked(true);
    mxFlatEditOutPath->setText(QString::fromStdString(PendingConversion.OutputDir));
    SetEditBackground(mxFlatEditOutPath, QPalette::Base);
    mxFlatEditOutPath->setEnabled(true);
    mxFlatButtonPathSelect->setEnabled(true);
    mxFlatCheckBoxKeepStructure->setEnabled(true);
}

void TConvertDialog::mxFlatRadioButton1Click() {
    SelectRadio1();
}

void TConvertDialog::mxFlatRadioButton2Click() {
    SelectRadio2();
}

// Starts from optionsBefore_ each time, so trying several presets does not pile one on another.
// Position 2 applies presets_[1]; position 0, or -1 for no selection, restores the options as they
// were on opening.
void TConvertDialog::ComboBoxPresetChange() {
    const int i = ComboBoxPreset->currentIndex();
    AppOptions = i <= 0 ? optionsBefore_ : ApplyPreset(optionsBefore_, presets_[size_t(i - 1)]);
}

void TConvertDialog::mxFlatButtonPathSelectClick() {
    // Opens at the folder in the field; cancelling leaves it there.
    QString folder = mxFlatEditOutPath->text();
    BrowseForFolder(folder);
    // If the folder differs, textChanged runs UpdateNames, so the example needs no call here.
    mxFlatEditOutPath->setText(folder);
}

// Accepts instead of rejecting, because reject would wipe the choices stored here; ShowOptions
// tells this exit from a real run. SaveOptions is not wrapped in RunGuarded as it is for Convert,
// so an exception from it leaves the function before anything is stored or the dialog closes.
void TConvertDialog::mxFlatButtonOptionClick() {
    // The options dialog reads the settings file: a preset chosen here must be there.
    if (ComboBoxPreset->currentIndex() > 0) SaveOptions();
    AppOptions.OptionsPage = 1;
    PendingConversion.ShowOptions = true;
    PendingConversion.Action = mxFlatComboBoxAction->currentIndex();
    // The dialog after the options takes up what the user had chosen here.
    PendingConversion.HoldChoices = true;
    PendingConversion.UseBelow = mxFlatRadioButton2->isChecked();
    PendingConversion.OutputDir = mxFlatEditOutPath->text().toStdString();
    PendingConversion.KeepStructure = mxFlatCheckBoxKeepStructure->isChecked();
    PendingConversion.NameByPattern = mxFlatRadioButtonNamePattern->isChecked();
    // Stored even when names are kept as they are, unlike in mxFlatButtonOKClick, so that the text
    // in the field survives the trip to the options.
    PendingConversion.NamePattern = mxFlatComboBoxPattern->currentText().toStdString();
    PendingConversion.PortableNames = mxFlatCheckBoxPortable->isChecked();
    PendingConversion.WritePlaylist = mxFlatCheckBoxPlaylist->isChecked();
    accept();
}

// Completes the request first, then accepts, then writes the choices to the settings. The request
// and the settings differ on purpose: the request holds what applies to this run, the settings
// what the user would like to find next time.
void TConvertDialog::mxFlatButtonOKClick() {
    // A preset chosen here stays the options (a failed write is reported; the run still goes).
    if (ComboBoxPreset->currentIndex() > 0) RunGuarded([] { SaveOptions(); });
    PendingConversion.ShowOptions = false;
    PendingConversion.Action = mxFlatComboBoxAction->currentIndex();
    // An empty OutputDir stands for the input's own folder, so the path in the disabled field must
    // not get into the request.
    const bool useBelow = !mxFlatRadioButton1->isChecked();
    if (useBelow)
        PendingConversion.OutputDir = mxFlatEditOutPath->text().toStdString();
    else
        PendingConversion.OutputDir.clear();
    // The structure applies only below a chosen folder. The tick itself is saved further down
    // either way, so a run into the input folder does not lose it.
    PendingConversion.KeepStructure = useBelow && mxFlatCheckBoxKeepStructure->isChecked();
    const bool byPattern = mxFlatRadioButtonNamePattern->isChecked();
    const QString pattern = mxFlatComboBoxPattern->currentText();
    // An empty pattern in the request means that the names are kept; UpdateNames builds its
    // example on the same rule.
    PendingConversion.NamePattern = byPattern ? pattern.toStdString() : std::string();
    PendingConversion.PortableNames = mxFlatCheckBoxPortable->isChecked();
    PendingConversion.WritePlaylist = mxFlatCheckBoxPlaylist->isChecked();
    accept();
    // After accept: a settings file that cannot be written is reported, and the run still goes.
    TKeyWrites remembered;
    remembered.Set(Keys::ConvertUseBelow, useBelow)
        .Set(Keys::ConvertKeepStructure, mxFlatCheckBoxKeepStructure->isChecked())
        .Set(Keys::ConvertNameByPattern, byPattern)
        .Set(Keys::ConvertPortableNames, mxFlatCheckBoxPortable->isChecked())
        .Set(Keys::ConvertPlaylist, mxFlatCheckBoxPlaylist->isChecked());
    // A menu item's action is for this run; an action chosen here is the user's choice.
    if (PendingConversion.Action != PendingConversion.MenuAction)
        remembered.Set(Keys::ConvertAction, PendingConversion.Action);
    // The pattern used goes first, then the ones used before it, five at most.
    if (byPattern) {
        // With A, B, C, D and E saved, using C again writes C, A, B, D, E. Using a new F collects
        // six, and the loop below writes F, A, B, C, D, so E drops out.
        QStringList recent{pattern};
        const IniFile old(SettingsFile());
        for (const TSettingKey* key : Keys::ConvertNamePatterns) {
            const QString p = QString::fromStdString(ReadKey(old, *key));
            if (!p.isEmpty() && !recent.contains(p)) recent << p;
        }
        // Slots without a pattern are written as empty strings, which both readers of these keys
        // skip; this clears whatever the slot held before.
        for (size_t i = 0; i < std::size(Keys::ConvertNamePatterns); ++i)
            remembered.Set(*Keys::ConvertNamePatterns[i], i < size_t(recent.size())
                                                              ? recent[int(i)].toStdString()
                                                              : std::string());
    }
    // "Same as input directory" keeps the folder for the next time "Use below :" is chosen.
    if (useBelow) remembered.Set(Keys::ConvertDirectory, PendingConversion.OutputDir);
    // The Set calls above only collect values; this is where they reach the settings file. An
    // exception here comes after accept, so it cannot take back the run.
    IniFile ini(SettingsFile());
    remembered.WriteTo(ini);
}

// Goes through reject so that the button, Escape and the close box share one cleanup.
void TConvertDialog::mxFlatButtonCancelClick() {
    reject();
}

void TConvertDialog::reject() {
    // The close box and Escape end here too: leaving the dialog any way but Convert or Options
    // must leave the request idle, or a stale Action/ShowOptions would start a run nobody asked
    // for.
    ResetConvertStruct();
    // Undoes a preset that was tried but not confirmed. After a trip to the options,
    // optionsBefore_ was taken when the dialog reopened, so cancelling then does not undo what was
    // set there.
    AppOptions = optionsBefore_;
    QDialog::reject();
}

// Neither accepts nor rejects, so the dialog stays open with its choices.
void TConvertDialog::mxFlatButtonHelpClick() {
    ShowHelpPage(QCoreApplication::applicationFilePath(), QStringLiteral("converting.html"));
}
