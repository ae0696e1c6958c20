/*
 * Lets the user choose two folders, a profile and two switches, then preview or carry out the sync
 * between them. Preview and Run share one path: Request gathers the controls into a request and
 * Plan turns it into a plan, each telling the user about a failure itself and returning nothing.
 * Preview prints the plan; Run hands a fresh one to a TMirrorSync, shows a batch window while
 * there are items to process, waits for the end, then stores the pair and prints the totals. The
 * sync reports items from its own thread, so those reports are queued to the dialog's thread.
 * ChoicesChanged ties the parts together by making Preview the Enter button again after an edit or
 * a finished sync.
 */
#include "gui/dialogs/MirrorDialog.h"

#include "gui/common/AppState.h"
#include "gui/common/DialogLook.h"
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"
#include "gui/dialogs/BatchWindow.h"
#include "gui/dialogs/DesktopShell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Creates a control as a child of parent, which then owns it, and gives it the object name it can
// be found by.
template <class T> T* Make(QWidget* parent, const char* name) {
    auto* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Folder names are kept as bytes in the file system's encoding; this and Encoded convert at the
// border to the controls.
QString Decoded(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

// Trims before encoding, so " /music " becomes "/music" and a field holding only spaces becomes
// empty, which Request treats as not filled in.
std::string Encoded(const QString& s) {
    return QFile::encodeName(s.trimmed()).toStdString();
}

// Lines of each kind of step the preview names before "... and n more".
constexpr size_t PreviewLines = 10;

} // namespace

// Builds the controls, fills them, and only then connects the signals. Filling therefore triggers
// no slots, which is why RecentChosen, ProfileChosen and ChoicesChanged are called by hand.
TMirrorDialog::TMirrorDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormMirror"));
    SetDialogFrame(this, Tx(TextId::MirrorTitle));

    auto* labelRecent = Make<QLabel>(this, "LabelRecent");
    labelRecent->setText(Tx(TextId::MirrorRecent));
    ComboRecent_ = Make<QComboBox>(this, "ComboBoxRecent");
    ComboRecent_->setAccessibleName(TxPlain(TextId::MirrorRecent));
    // A pair of long paths must not widen the dialog beyond the screen.
    ComboRecent_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With this policy the width follows the 30 characters given here and not the longest entry.
    ComboRecent_->setMinimumContentsLength(30);
    labelRecent->setBuddy(ComboRecent_);

    auto* labelSource = Make<QLabel>(this, "LabelSource");
    labelSource->setText(Tx(TextId::MirrorSource));
    EditSource_ = Make<QLineEdit>(this, "EditSource");
    EditSource_->setAccessibleName(TxPlain(TextId::MirrorSourceName));
    labelSource->setBuddy(EditSource_);
    ButtonSource_ = Make<QPushButton>(this, "ButtonSource");

    auto* labelDest = Make<QLabel>(this, "LabelDestination");
    labelDest->setText(Tx(TextId::MirrorDest));
    EditDest_ = Make<QLineEdit>(this, "EditDestination");
    EditDest_->setAccessibleName(TxPlain(TextId::MirrorDestName));
    labelDest->setBuddy(EditDest_);
    ButtonDest_ = Make<QPushButton>(this, "ButtonDestination");
    for (auto [button, name] : {std::pair{ButtonSource_, TextId::MirrorSourceName},
                                std::pair{ButtonDest_, TextId::MirrorDestName}}) {
        button->setText(Tx(TextId::ButtonBrowse));
        // Two browse buttons: each says which folder it chooses.
        button->setAccessibleName(TxPlain(TextId::ButtonBrowseName));
        button->setAccessibleDescription(TxPlain(name));
        button->setToolTip(TxPlain(TextId::ButtonBrowseName));
    }

    auto* labelProfile = Make<QLabel>(this, "LabelProfile");
    labelProfile->setText(Tx(TextId::MirrorProfile));
    ComboProfile_ = Make<QComboBox>(this, "ComboBoxProfile");
    ComboProfile_->setAccessibleName(TxPlain(TextId::MirrorProfile));
    labelProfile->setBuddy(ComboProfile_);
    LabelProfile_ = Make<QLabel>(this, "LabelProfileText");
    // Keeps characters such as "<" in a profile's description from being taken for rich text.
    LabelProfile_->setTextFormat(Qt::PlainText);
    LabelProfile_->setWordWrap(true);

    CheckChecksum_ = Make<QCheckBox>(this, "CheckBoxChecksum");
    CheckChecksum_->setText(Tx(TextId::MirrorChecksum));
    CheckKeepRemoved_ = Make<QCheckBox>(this, "CheckBoxKeepRemoved");
    CheckKeepRemoved_->setText(Tx(TextId::MirrorKeepRemoved));

    // What each choice does, on the choice and on the label that names it.
    SetToolTips({
        {TextId::MirrorTipRecent, {labelRecent, ComboRecent_}},
        {TextId::MirrorTipSource, {labelSource, EditSource_}},
        {TextId::MirrorTipDest, {labelDest, EditDest_}},
        {TextId::MirrorTipProfile, {labelProfile, ComboProfile_}},
        {TextId::MirrorTipChecksum, {CheckChecksum_}},
        {TextId::MirrorTipKeepRemoved, {CheckKeepRemoved_}},
    });

    TextPreview_ = Make<QPlainTextEdit>(this, "MemoPreview");
    TextPreview_->setReadOnly(true);
    // Tab moves on to the next control, so keyboard users are not held in the preview.
    TextPreview_->setTabChangesFocus(true);
    TextPreview_->setLineWrapMode(QPlainTextEdit::NoWrap);
    TextPreview_->setAccessibleName(TxPlain(TextId::MirrorPreviewName));

    ButtonPreview_ = Make<QPushButton>(this, "ButtonPreview");
    ButtonPreview_->setText(Tx(TextId::MirrorPreview));
    ButtonRun_ = Make<QPushButton>(this, "ButtonRun");
    ButtonRun_->setText(Tx(TextId::MirrorRun));
    ButtonClose_ = Make<QPushButton>(this, "ButtonClose");
    ButtonClose_->setText(Tx(TextId::MirrorClose));

    auto* grid = new QGridLayout;
    // At least 6 pixels, more with a large font: an average character width of 9 gives 9, one of 5
    // still gives 6.
    grid->setHorizontalSpacing(std::max(6, fontMetrics().averageCharWidth()));
    grid->addWidget(labelRecent, 0, 0);
    grid->addWidget(ComboRecent_, 0, 1, 1, 2);
    grid->addWidget(labelSource, 1, 0);
    grid->addWidget(EditSource_, 1, 1);
    grid->addWidget(ButtonSource_, 1, 2);
    grid->addWidget(labelDest, 2, 0);
    grid->addWidget(EditDest_, 2, 1);
    grid->addWidget(ButtonDest_, 2, 2);
    grid->addWidget(labelProfile, 3, 0);
    grid->addWidget(ComboProfile_, 3, 1, 1, 2);
    grid->addWidget(LabelProfile_, 4, 1, 1, 2);
    grid->addWidget(CheckChecksum_, 5, 1, 1, 2);
    grid->addWidget(CheckKeepRemoved_, 6, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    for (QPushButton* b : {ButtonPreview_, ButtonRun_, ButtonClose_}) {
        b->setMinimumWidth(75);
        buttonRow->addWidget(b);
    }
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->addLayout(grid);
    // The stretch gives the extra height of an enlarged dialog to the preview.
    root->addWidget(TextPreview_, 1);
    root->addLayout(buttonRow);

    // Each call links one control to the next, so a control added in between needs the pair around
    // it split into two.
    setTabOrder(ComboRecent_, EditSource_);
    setTabOrder(EditSource_, ButtonSource_);
    setTabOrder(ButtonSource_, EditDest_);
    setTabOrder(EditDest_, ButtonDest_);
    setTabOrder(ButtonDest_, ComboProfile_);
    setTabOrder(ComboProfile_, CheckChecksum_);
    setTabOrder(CheckChecksum_, CheckKeepRemoved_);
    setTabOrder(CheckKeepRemoved_, TextPreview_);
    setTabOrder(TextPreview_, ButtonPreview_);
    setTabOrder(ButtonPreview_, ButtonRun_);
    setTabOrder(ButtonRun_, ButtonClose_);

    // The list type is spelled out because the controls have different pointer types, from which
    // the compiler could not deduce a common one.
    for (QWidget* control : std::initializer_list<QWidget*>{
             ComboRecent_, EditSource_, ButtonSource_, EditDest_, ButtonDest_, ComboProfile_,
             CheckChecksum_, CheckKeepRemoved_, ButtonPreview_, ButtonRun_, ButtonClose_})
        ApplyFlatLook(control, FlatLook);

    // Entry i of ComboProfile_ stands for profiles_[i]. RecentChosen, ProfileChosen and Request
    // index by that, so neither list may be sorted or extended alone. This must also precede
    // RecentChosen below, which looks up a profile in it.
    profiles_ = AllProfiles(SettingsFile());
    for (const TDeviceProfile& p : profiles_)
        ComboProfile_->addItem(QString::fromStdString(p.Name));
    FillRecent();
    if (!recent_.empty()) {
        // Most syncs are of the pair synced last.
        ComboRecent_->setCurrentIndex(0);
        RecentChosen();
    }
    // Describes the profile selected so far; its change signal is not connected yet, so nothing
    // else would fill the label.
    ProfileChosen();

    // The activated signal comes only from the user's choice, not from setCurrentIndex. FillRecent
    // can thus rebuild the list after a sync without overwriting the folders in the edit boxes,
    // and choosing the entry already shown applies it again.
    connect(ComboRecent_, &QComboBox::activated, this, Guarded(this, &TMirrorDialog::RecentChosen));
    connect(ComboProfile_, &QComboBox::currentIndexChanged, this,
            Guarded(this, &TMirrorDialog::ProfileChosen));
    connect(ButtonSource_, &QPushButton::clicked, this,
            Guarded(this, &TMirrorDialog::BrowseSource));
    connect(ButtonDest_, &QPushButton::clicked, this, Guarded(this, &TMirrorDialog::BrowseDest));
    for (QLineEdit* e : {EditSource_, EditDest_})
        connect(e, &QLineEdit::textChanged, this, Guarded(this, &TMirrorDialog::ChoicesChanged));
    for (QCheckBox* c : {CheckChecksum_, CheckKeepRemoved_})
        connect(c, &QCheckBox::toggled, this, Guarded(this, &TMirrorDialog::ChoicesChanged));
    connect(ButtonPreview_, &QPushButton::clicked, this, Guarded(this, &TMirrorDialog::Preview));
    connect(ButtonRun_, &QPushButton::clicked, this, Guarded(this, &TMirrorDialog::Run));
    connect(ButtonClose_, &QPushButton::clicked, this, &QDialog::reject);

    ChoicesChanged();
    FitDialog(this, 560, 420);
    // The field to fill first, or the choice to confirm.
    (EditSource_->text().isEmpty() ? static_cast<QWidget*>(EditSource_) : ComboRecent_)->setFocus();
}

TMirrorDialog::~TMirrorDialog() {
    // Stops and waits for a sync still running, before the dialog its hooks post to goes.
    sync_.reset();
}

// Reloads the stored pairs and keeps recent_ and the box in step, entry for entry. With no pairs
// the index is -1, so the placeholder shows, and the box is disabled.
void TMirrorDialog::FillRecent() {
    recent_ = LoadRecentMirrors(SettingsFile());
    ComboRecent_->clear();
    // Passing all three texts to one arg call replaces them together, so a folder with "%2" in its
    // name is not mistaken for a placeholder.
    for (const TRecentMirror& r : recent_)
        ComboRecent_->addItem(
            Tx(TextId::MirrorRecentItem)
                .arg(Decoded(r.Source), Decoded(r.Destination), QString::fromStdString(r.Profile)));
    ComboRecent_->setPlaceholderText(Tx(TextId::MirrorRecentNone));
    ComboRecent_->setCurrentIndex(recent_.empty() ? -1 : 0);
    ComboRecent_->setEnabled(!recent_.empty());
}

// Copies the chosen pair into the edit boxes and selects its profile. The combo index is the
// distance of the found profile from the start of profiles_: a match on the third entry gives 2.
// Once the signals are connected, changed texts also lead to ChoicesChanged.
void TMirrorDialog::RecentChosen() {
    const int i = ComboRecent_->currentIndex();
    if (i < 0 || size_t(i) >= recent_.size()) return;
    const TRecentMirror& r = recent_[size_t(i)];
    EditSource_->setText(Decoded(r.Source));
    EditDest_->setText(Decoded(r.Destination));
    // A profile since deleted leaves the choice as it is.
    if (const TDeviceProfile* p = FindProfile(profiles_, r.Profile))
        ComboProfile_->setCurrentIndex(int(p - profiles_.data()));
}

// An index of -1, when there is no profile, clears the description instead of indexing profiles_.
void TMirrorDialog::ProfileChosen() {
    const int i = ComboProfile_->currentIndex();
    LabelProfile_->setText(i < 0 ? QString()
                                 : QString::fromStdString(DescribeProfile(profiles_[size_t(i)])));
    ChoicesChanged();
}

// The present text serves as the starting folder. On cancel BrowseForFolder leaves it untouched,
// so the same text goes back and the choice stands.
void TMirrorDialog::BrowseSource() {
    QString folder = EditSource_->text();
    BrowseForFolder(folder);
    EditSource_->setText(folder);
}

void TMirrorDialog::BrowseDest() {
    QString folder = EditDest_->text();
    BrowseForFolder(folder);
    EditDest_->setText(folder);
}

// Called whenever an earlier preview no longer matches the choices. It moves the default from Run
// to Preview, so Enter shows the new plan before anything is carried out; Run can still be
// clicked, as it plans for itself.
void TMirrorDialog::ChoicesChanged() {
    previewed_ = false;
    ButtonRun_->setDefault(false);
    ButtonPreview_->setDefault(true);
}

// Builds a request from the controls as they are now. Both folders and a profile are required;
// otherwise the user has already been warned when the empty result comes back, so callers just
// return.
std::optional<TMirrorRequest> TMirrorDialog::Request() const {
    TMirrorRequest request;
    request.Source = Encoded(EditSource_->text());
    request.Destination = Encoded(EditDest_->text());
    const int profile = ComboProfile_->currentIndex();
    if (request.Source.empty() || request.Destination.empty() || profile < 0) {
        ShowWarningBox(Tx(TextId::MirrorNoFolders));
        return std::nullopt;
    }
    request.Profile = profiles_[size_t(profile)];
    // The program's current options are taken at each call, so a preview and a later run each use
    // those in force at the time.
    request.Options = AppOptions;
    request.Checksum = CheckChecksum_->isChecked();
    request.KeepRemoved = CheckKeepRemoved_->isChecked();
    return request;
}

// PlanMirror reports failure through the plan's Error text. It is shown here, so an empty result
// needs no further message from the caller.
std::optional<TMirrorPlan> TMirrorDialog::Plan(const TMirrorRequest& request) const {
    TMirrorPlan plan = PlanMirror(request);
    if (!plan.Error.empty()) {
        ShowErrorBox(Tx(TextId::MirrorError).arg(TxReason(plan.Error)));
        return std::nullopt;
    }
    return plan;
}

void TMirrorDialog::Preview() {
    // Cleared before anything can fail, so an old plan or old totals never stand beside an error
    // message.
    TextPreview_->clear();
    const std::optional<TMirrorRequest> request = Request();
    if (!request) return;
    const std::optional<TMirrorPlan> plan = Plan(*request);
    if (!plan) return;
    // A line per file: long paths scroll rather than break.
    TextPreview_->setLineWrapMode(QPlainTextEdit::NoWrap);
    TextPreview_->setPlainText(Decoded(MirrorPreviewText(*plan, PreviewLines)));
    previewed_ = true;
    // With the plan on show, the next Enter runs it, until ChoicesChanged moves the default back.
    ButtonPreview_->setDefault(false);
    ButtonRun_->setDefault(true);
}

void TMirrorDialog::Run() {
    // A second call while a sync is under way is dropped: the dialog still handles events during
    // the batch window, and replacing sync_ then would destroy the running sync.
    if (syncing_) return;
    const std::optional<TMirrorRequest> request = Request();
    if (!request) return;
    // Planned again: the library may have changed since the preview.
    std::optional<TMirrorPlan> plan = Plan(*request);
    if (!plan) return;
    syncing_ = true;
    // Restores the dialog on every way out, including the early return when Start fails and an
    // exception. The clean-up belongs here, not at the end of the function.
    struct Scope {
        TMirrorDialog* d;
        ~Scope() {
            d->syncing_ = false;
            d->batch_ = nullptr;
            for (QPushButton* b : {d->ButtonPreview_, d->ButtonRun_})
                b->setEnabled(true);
        }
    } scope{this};
    ButtonPreview_->setEnabled(false);
    ButtonRun_->setEnabled(false);

    // The plan is moved into the sync and must not be used afterwards. A negative job count
    // becomes 0 first; converting -1 straight to unsigned would ask for 4294967295 jobs. The
    // assignment also destroys the sync left from the previous run.
    sync_ = std::make_unique<TMirrorSync>(std::move(*plan), unsigned(std::max(0, AppOptions.Jobs)),
                                          EncoderWrap);
    // On the run's thread: the window is woken on its own.
    sync_->OnItemEnd = [this](const TRunItem&) {
        // Queued to the dialog's thread, where batch_ is read and written, so it needs no lock.
        // The test runs on delivery, since the window may be gone by then; with the dialog as
        // context, calls still pending are dropped when it is destroyed.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (batch_) batch_->Wake();
            },
            Qt::QueuedConnection);
    };
    if (!sync_->Start()) {
        // Copied before reset destroys the sync that holds the text.
        const std::string why = sync_->Error();
        sync_.reset();
        ShowErrorBox(Tx(TextId::MirrorError).arg(TxReason(why)));
        return;
    }
    // Called only after a successful start, so a sync that fails to start triggers neither this
    // hook nor OnSyncEnd.
    if (OnSyncStart) OnSyncStart();
    // Moves and removals are done by now; only conversions and copies need the window.
    if (TConversionRun* run = sync_->Run(); run && run->ItemCount() > 0) {
        auto* window = new TBatchWindow(this, *run);
        // Set before the window is shown, so wakes delivered while it is open find it, and cleared
        // straight after so later ones do nothing.
        batch_ = window;
        ShowModalForm(window);
        batch_ = nullptr;
    }
    // Needed even after the window has closed, and the only wait when none was shown; the totals
    // are read once the work has ended.
    sync_->Wait();
    const TMirrorTotals totals = sync_->Totals();
    // The pair is worth keeping even when a file failed: the next sync finishes the job. A
    // settings file that cannot be written is told, and the totals are shown all the same.
    RunGuarded([&] {
        RememberMirror(SettingsFile(),
                       {request->Source, request->Destination, request->Profile.Name});
    });
    // Reloads the list so the pair just stored appears in it; the edit boxes keep their text.
    FillRecent();
    ShowDone(totals, request->Destination);
    // What the preview said is done now; the next Enter previews again.
    ChoicesChanged();
    if (OnSyncEnd) OnSyncEnd(totals);
}

// Writes the result over the preview. The destination is filled in last, so a "%1" in a folder
// name cannot be replaced by a later arg call.
void TMirrorDialog::ShowDone(const TMirrorTotals& t, const std::string& destination) {
    QString text = Tx(TextId::MirrorDone)
                       .arg(t.Converted)
                       .arg(t.Copied)
                       .arg(t.Moved)
                       .arg(t.Removed)
                       .arg(t.Unchanged)
                       .arg(Decoded(destination));
    // The second line appears if any of the three counts is not zero, and then gives them all: two
    // failures alone read as 0, 2 and 0.
    if (t.NotOurs || t.Failed || t.Cancelled)
        text += QLatin1Char('\n') +
                Tx(TextId::MirrorTrouble).arg(t.NotOurs).arg(t.Failed).arg(t.Cancelled);
    // Problems are listed whatever the counts above, each indented on a line of its own.
    for (const std::string& p : t.Problems)
        text += QStringLiteral("\n  ") + TxReason(p);
    // Sentences, read whole without scrolling.
    TextPreview_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    TextPreview_->setPlainText(text);
}
