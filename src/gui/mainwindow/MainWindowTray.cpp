// Status bar hint texts, the tray icon with its menu and balloon, and the tips of the day.
#include "core/io/DataPaths.h"
#include "core/io/IniFile.h"
#include "core/lang/TipsFile.h"
#include "core/settings/Options.h"
#include "core/settings/SettingsKeys.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/common/ToolPictures.h"
#include "gui/common/TraySeams.h"
#include "gui/common/UiTexts.h"
#include "gui/dialogs/DesktopShell.h"
#include "gui/dialogs/TipDialog.h"
#include "gui/mainwindow/MainWindow.h"

#include <QCoreApplication>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace {

std::optional<bool>& TrayOverride() {
    static std::optional<bool> available;
    return available;
}

TrayBalloonRecorder& BalloonRecorder() {
    static TrayBalloonRecorder recorder;
    return recorder;
}

constexpr int BalloonTimeoutMs = 10'000;

} // namespace

bool TrayAvailable() {
    if (TrayOverride()) return *TrayOverride();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailableOverride(std::optional<bool> available) {
    TrayOverride() = available;
}

void SetTrayBalloonRecorder(TrayBalloonRecorder recorder) {
    BalloonRecorder() = std::move(recorder);
}

// --- status bar --------------------------------------------------------------------------------

void TMainWindow::StatusMessageShow(unsigned Code) {
    static const TextId texts[] = {TextId::HintAdd, TextId::HintRemove, TextId::HintConvert,
                                   TextId::HintOptions, TextId::HintHelp};
    // The text stays until the next call: leaving a button does not clear it. The code is kept
    // so a change of language shows the same hint in the new language.
    StatusHintCode = Code;
    StatusText->setText(Code < std::size(texts) ? Tx(texts[Code]) : QString());
    // The way to the output folder goes with the words about it.
    OpenOutputFolder->setVisible(false);
}

void TMainWindow::OpenOutputFolderClick(QObject*) {
    // Through the desktop, which says so when it has nothing to open a folder with.
    if (!RunOutputFolder.isEmpty()) OpenURL(RunOutputFolder);
}

void TMainWindow::ToolButton1AddMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    StatusMessageShow(0);
}
void TMainWindow::ToolButton2DelMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    StatusMessageShow(1);
}
void TMainWindow::ToolButton3ConvertMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    StatusMessageShow(2);
}
void TMainWindow::ToolButton4OptionMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    StatusMessageShow(3);
}
void TMainWindow::ToolButton5HelpMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    StatusMessageShow(4);
}

// --- tray icon ---------------------------------------------------------------------------------

void TMainWindow::CreateTrayIcon() {
    if (!TrayAvailable()) {
        // Without a notification area a hidden window could never come back, so nothing may
        // hide it.
        HideWindow->setEnabled(false);
        return;
    }
    CoolTrayIcon = new QSystemTrayIcon(MakeAppIcon(), this);
    CoolTrayIcon->setObjectName(QStringLiteral("CoolTrayIcon"));
    CoolTrayIcon->setToolTip(QString());
    // The menu is attached when the icon is enabled (first activation); until then the icon
    // ignores the mouse. A click toggles the window, as tray icons of the desktop's own
    // programs do; the icon is the only way back to a hidden window.
    connect(CoolTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    RunGuarded([this] { TrayIconClick(); });
            });
    // The notice at the end of a run leads to the files it talks about.
    connect(CoolTrayIcon, &QSystemTrayIcon::messageClicked, this, [this] {
        RunGuarded([this] {
            if (!BalloonFolder.isEmpty()) OpenURL(BalloonFolder);
        });
    });
    CoolTrayIcon->show();
}

void TMainWindow::TrayIconClick() {
    if (!TrayIconEnabled) return;
    if (WindowOnScreen())
        HideWindowClick(CoolTrayIcon);
    else
        ShowWindowClick(CoolTrayIcon);
}

bool TMainWindow::WindowOnScreen() const {
    // A minimised window is out of sight as much as a hidden one: the tray must offer to bring
    // it back, not to hide it.
    return isVisible() && !isMinimized();
}

void TMainWindow::SyncTrayMenu() {
    // The menu offers what can be done now; it is worked out from the window itself, so no
    // activation or hide arriving late can leave it offering the wrong one.
    const bool shown = WindowOnScreen();
    ShowWindow->setVisible(!shown);
    HideWindow->setVisible(shown);
}

void TMainWindow::TrayExitClick(QObject* Sender) {
    const bool wasHidden = !isVisible();
    Exit1Click(Sender);
    // A hidden window's close does not end the application by itself.
    if (wasHidden) QCoreApplication::quit();
}

void TMainWindow::HideWindowClick(QObject*) {
    if (!CoolTrayIcon) return;
    ShowWindow->setVisible(true);
    HideWindow->setVisible(false);
    hide();
}

void TMainWindow::ShowWindowClick(QObject*) {
    ShowWindow->setVisible(false);
    HideWindow->setVisible(true);
    // show() alone leaves a minimised window minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainWindow::FormHide() {
    ShowWindow->setVisible(true);
    HideWindow->setVisible(false);
}

void TMainWindow::Close2Click(QObject*) {
    if (!CoolTrayIcon || !TrayIconEnabled) return;
    ShowTrayBalloon(MessageTexts[8], MessageTexts[9]);
}

void TMainWindow::ShowTrayBalloon(const QString& title, const QString& text,
                                  const QString& folder) {
    if (!CoolTrayIcon) return;
    BalloonFolder = folder;
    const TrayBalloon balloon{title, text, QSystemTrayIcon::Information, BalloonTimeoutMs};
    if (BalloonRecorder()) {
        BalloonRecorder()(balloon);
        return;
    }
    // A new balloon takes the place of one still showing.
    CoolTrayIcon->showMessage(balloon.Title, balloon.Text, balloon.Icon, balloon.TimeoutMs);
}

// --- tips --------------------------------------------------------------------------------------

void TMainWindow::LoadTips() {
    if (!mxTipDialogMain) return;
    const auto lines = ReadTipsFile(DataPathFor(AppDir, TipsFileNameFor(AppDir, CurrentLanguage)));
    if (!lines) return;
    QStringList tips;
    tips.reserve(qsizetype(lines->size()));
    for (const std::string& line : *lines)
        tips.append(QString::fromStdString(line));
    mxTipDialogMain->Tips = tips;
}

void TMainWindow::ShowTips() {
    if (mxTipDialogMain) return; // already on screen
    auto* dialog = new TTipDialog(this);
    mxTipDialogMain = dialog;
    struct Forget {
        TMainWindow* form;
        ~Forget() { form->mxTipDialogMain = nullptr; }
    } forget{this};
    dialog->SetShowAtStartup(TipsAtStartup);
    connect(dialog, &TTipDialog::Closed, this, [this, dialog](bool startUp) {
        RunGuarded([&] { mxTipDialogMainClose(dialog, startUp); });
    });
    LoadTips();
    // The dialog and its tip list go when the showing ends.
    ShowModalForm(dialog);
}

void TMainWindow::mxTipDialogMainClose(QObject*, bool StartUp) {
    // The box keeps its state for the rest of the run even when the write fails.
    TipsAtStartup = StartUp;
    IniFile ini(SettingsFile());
    TKeyWrites().Set(Keys::TipsAtStartup, StartUp).WriteTo(ini);
}

void TMainWindow::ShowTips1Click(QObject*) {
    ShowTips();
}

void TMainWindow::FormActivate() {
    // An activation while the tip dialog is open (it hands activation back as it closes) must
    // not open a second one.
    // The start-up tips come once per start: the first activation decides, whatever the box says
    // later (ticking it in a dialog opened from the Help menu takes effect at the next start).
    if (TipsPending) {
        TipsPending = false;
        if (TipsAtStartup && !mxTipDialogMain) ShowTips();
    }
    // Activations are delivered through the event loop, possibly after the window was hidden
    // again: the menu follows the window's state, not the order of the events.
    SyncTrayMenu();
    if (!TrayIconEnabled) {
        TrayIconEnabled = true;
        if (CoolTrayIcon) CoolTrayIcon->setContextMenu(PopupMenuTray);
    }
}
