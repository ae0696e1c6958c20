#pragma once
// The main window: menus, toolbar, file list, status bar, tray icon and tips. Its commands live
// in files by area beside this one (MainWindowList.cpp, MainWindowRun.cpp, MainWindowTray.cpp,
// MainWindowLanguage.cpp, MainWindowStart.cpp). Every control keeps a fixed object name, whatever
// its type is called, and stays private: tests and other windows find a control by that name
// (findChild) and call only the public commands.
//
// Creating the window runs FormCreate. FormCreate sets AppDir from the executable's folder only
// when AppDir is still empty: a test sets AppDir to a temporary folder first and the window then
// reads and writes that folder's tsln.ini. Every handler connected to a signal runs through
// RunGuarded (app/Seams.h).
#include "core/identify/Identify.h"
#include "gui/common/AppState.h"
#include "gui/common/LedIndicator.h"
#include "gui/common/StartRequest.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

struct TSummaryRow;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QSystemTrayIcon;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TTipDialog;
struct TRunTotals;
struct TSettingKey;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    // --- commands: what a menu item, button or the platform asks of the window -----------------
    // File menu, toolbar and list (filelist/FileList.cpp).
    void Addfile1Click(QObject* Sender = nullptr);
    // Add Folder: the folder browser, then AddFolders.
    void AddFolder1Click(QObject* Sender = nullptr);
    void RemoveSelected1Click(QObject* Sender = nullptr);
    void RemoveAll1Click(QObject* Sender = nullptr);
    void MainListViewClick(QObject* Sender = nullptr);
    // Files refused while adding several at once are told in one message (TAddBatch); a single
    // call tells its own refusal at once.
    void AddFileToList(const QString& Path, QTreeWidget* List);
    // A file's type by its content: Supported() when the list takes it; ReadError when it could
    // not be read. TestWAVFile and TestMPEGFile ask one reader each.
    TIdentifyResult IdentifyFile(const QString& Path);
    TIdentifyResult TestWAVFile(const QString& Path);
    TIdentifyResult TestMPEGFile(const QString& Path);
    // The dropped paths, in the order the platform delivered them. A drop that holds a folder is
    // added as Add Folder adds one.
    void HandleAppMessage(const QStringList& DroppedPaths);
    // True while a folder walk started by AddFolders is still running or queued.
    bool AddingFolders() const;

    // Files from the command line and from later starts (filelist/StartFiles.cpp).
    // Brings the window to the front (also from the tray) and adds the request's paths: files as
    // Add adds them, with one message for those refused; with a folder among them, all as Add
    // Folder adds them. Then, when asked, the convert dialog for the list. A request that comes
    // while a dialog is open waits until it has closed: the list must not change under one.
    void OpenStartRequest(const TStartRequest& Request);
    void BringToFront();

    // File > Mirror a Library: the mirror dialog; nothing while a conversion runs.
    void MirrorLibrary1Click(QObject* Sender = nullptr);

    // Convert menu and toolbar (convert/RunConversion.cpp).
    void ToolButton3ConvertClick(QObject* Sender = nullptr);
    void WAVtoMP31Click(QObject* Sender = nullptr);
    void AudioToMP31Click(QObject* Sender = nullptr);
    // Convert > Last run's report: the report of the run that ended last, as a table.
    void LastReport1Click(QObject* Sender = nullptr);

    // View menu (app/main.cpp).
    void ToolBarClick(QObject* Sender = nullptr);
    void StatusBarClick(QObject* Sender = nullptr);
    void SelFlatClick(QObject* Sender = nullptr);
    void LanguageItemClick(QAction* Item);

    // Status texts, tray icon and tips (app/StatusTrayTips.cpp).
    void StatusMessageShow(unsigned Code);
    void ShowTips1Click(QObject* Sender = nullptr);
    void HideWindowClick(QObject* Sender = nullptr);
    void Close2Click(QObject* Sender = nullptr);
    // The window became the active one (queued from the platform's activation).
    void FormActivate();

    // --- read-only views of state no control shows ---------------------------------------------
    // The window's message texts ("b10000".."b10009" of the language file).
    const std::array<QString, 10>& Messages() const { return MessageTexts; }
    // "FONT"/"Charset" of the applied language (low 8 bits).
    int Charset() const { return FontCharset; }
    // The picture of ImageListMenu a toolbar button shows (kept in its "imageIndex" property).
    static int ToolButtonImage(const QToolButton* button);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- controls (object name = member name; tests find them by it) ---------------------------
    QMenuBar* MainMenu = nullptr;

    QMenu* File1 = nullptr; // "&File"
    QAction* Addfile1 = nullptr;
    QAction* AddFolder1 = nullptr;     // "Add Folder...", Ctrl+Shift+O
    QAction* MirrorLibrary1 = nullptr; // "Mirror a Library...": unusable while a run is active
    QAction* RemoveSelected1 = nullptr;
    QAction* RemoveAll1 = nullptr;
    QAction* N4 = nullptr; // separator
    QAction* Exit1 = nullptr;

    QMenu* VIew1 = nullptr; // "&View"
    QAction* ToolBar = nullptr;
    QAction* StatusBar = nullptr;
    QAction* SelFlat = nullptr;
    QAction* N3 = nullptr;
    QMenu* Language = nullptr; // filled by BuildLanguageMenu

    QMenu* Convert1 = nullptr;      // "&Convert"
    QAction* AudioToMP31 = nullptr; // the menu's first item: every file the list holds
    QAction* WAVtoMP31 = nullptr;
    QAction* LastReport1 = nullptr; // the last run's report

    QMenu* ools1 = nullptr; // "Tools", never visible
    QAction* MP3ID3Editor = nullptr;

    QMenu* Option1 = nullptr; // "&Options"
    QAction* General1 = nullptr;
    QAction* MP3Option1 = nullptr;

    QMenu* Help = nullptr; // "&Help"
    QAction* Context = nullptr;
    QAction* FAQPages1 = nullptr;
    QAction* ShowTips1 = nullptr;
    QAction* N1 = nullptr;
    QAction* AboutTessaline1 = nullptr;

    QMenu* PopupMenu = nullptr; // the list's context menu
    QAction* Addfiles1 = nullptr;
    QAction* AddFolder2 = nullptr; // "Add Folder..."
    QAction* RemoveSelected2 = nullptr;
    QAction* RemoveAll2 = nullptr;
    QAction* N5 = nullptr;
    QAction* Convert2 = nullptr;
    QAction* OpenFolder2 = nullptr; // the folder of a converted row's MP3
    QAction* N6 = nullptr;
    QAction* Close1 = nullptr;

    QMenu* PopupMenuTray = nullptr;
    QAction* ShowWindow = nullptr;
    QAction* HideWindow = nullptr;
    QAction* N7 = nullptr;
    QAction* Close2 = nullptr; // "Show Balloon Hint"
    QAction* N8 = nullptr;
    QAction* TrayExit = nullptr; // ends the program also while the window is hidden

    QWidget* MainControlBar = nullptr; // holds ToolBarMain; hidden by View > ToolBar
    QToolBar* ToolBarMain = nullptr;
    QToolButton* ToolButton1Add = nullptr;
    QToolButton* ToolButton2Del = nullptr;
    QToolButton* ToolButton3Convert = nullptr;
    QToolButton* ToolButton4Option = nullptr;
    QToolButton* ToolButton5Help = nullptr;

    // Report list: "FileName", "Type", "Size", "Status".
    QTreeWidget* MainListView = nullptr;
    QLabel* EmptyListHint = nullptr; // on the empty list's viewport

    QStatusBar* FormMainmxStatusBar = nullptr;
    TLedIndicator* StatusLed = nullptr; // panel 0 (object name "StatusLed")
    QLabel* StatusText = nullptr;       // panel 1 (object name "StatusText")
    // Beside the text that says where a run's files went, while they went into one folder.
    QToolButton* OpenOutputFolder = nullptr;
    QLabel* ListSummaryText = nullptr; // at the right: the list's files and playing time
    QMenu* HeaderMenu = nullptr;       // the list header's menu: a check for every column

    // Toolbar pictures, 50 x 50: 0 Add, 1 Remove (usable), 2 Convert, 3 Options, 4 Help,
    // 7 Remove (unusable); 5 and 6 are unused.
    std::array<QIcon, 8> ImageListMenu;

    // Null where no notification area exists (created by CreateTrayIcon).
    QSystemTrayIcon* CoolTrayIcon = nullptr;
    // Created on demand by the tips code; owned by this window.
    TTipDialog* mxTipDialogMain = nullptr;

    // --- state ---------------------------------------------------------------------------------
    QAction* CheckedLanguageItem = nullptr;
    std::array<QString, 10> MessageTexts;
    bool TipsPending = false;
    // The tip dialog's "Show tips at startup" state; set by LoadWindowSettings from "startup".
    bool TipsAtStartup = true;
    // The tray icon ignores the mouse and shows no balloon until the first activation.
    bool TrayIconEnabled = false;
    // "FONT"/"Charset" of the applied language (low 8 bits); kept, as Qt fonts need none.
    int FontCharset = 1;
    // The code of the hint in the status bar (StatusMessageShow), shown again in a new language.
    unsigned StatusHintCode = ~0u;
    // The folder the last run wrote all its files into; empty when none or several.
    QString RunOutputFolder;
    // The folder a click on the tray's notice opens; empty for a notice about anything else.
    QString BalloonFolder;
    // How long the listed files play together, kept as rows come and go.
    qint64 ListLengthMs = 0;
    // The column the list was last sorted by (-1: never) and its order.
    int SortedColumn = -1;
    Qt::SortOrder SortedOrder = Qt::AscendingOrder;

    // --- building the window (app/main.cpp) ----------------------------------------------------
    void CreateControls();
    void CreateMenus();
    void CreateToolBar();
    void CreateListView();
    void CreateStatusBar();
    void WriteWindowKey(const TSettingKey& key, bool value);

    // --- start-up, window layout, View toggles, dialogs (app/main.cpp) -------------------------
    void FormCreate();
    void FormClose();
    void MainControlBarResize();
    void Exit1Click(QObject* Sender = nullptr);
    void General1Click(QObject* Sender = nullptr);
    void MP3Option1Click(QObject* Sender = nullptr);
    void ContextClick(QObject* Sender = nullptr);
    void FAQPages1Click(QObject* Sender = nullptr);
    void AboutTessaline1Click(QObject* Sender = nullptr);
    void MP3ID3EditorClick(QObject* Sender = nullptr);
    void SetDefaultMessages();
    void LoadWindowSettings();
    void SaveWindowSettings();
    void EnableFlatWindow();
    void DisableFlatWindow();
    // Shows picture `index` of ImageListMenu on the button; the index is kept in the button's
    // "imageIndex" property (read it back with ToolButtonImage).
    void SetToolButtonImage(QToolButton* button, int index);
    void SetLedState(TLedState state);
    TLedState LedState() const;

    // --- status texts, tray icon, tips (app/StatusTrayTips.cpp) ---------------------------------
    void ToolButton1AddMouseMove(QObject* Sender = nullptr, Qt::KeyboardModifiers Shift = {},
                                 int X = 0, int Y = 0);
    void ToolButton2DelMouseMove(QObject* Sender = nullptr, Qt::KeyboardModifiers Shift = {},
                                 int X = 0, int Y = 0);
    void ToolButton3ConvertMouseMove(QObject* Sender = nullptr, Qt::KeyboardModifiers Shift = {},
                                     int X = 0, int Y = 0);
    void ToolButton4OptionMouseMove(QObject* Sender = nullptr, Qt::KeyboardModifiers Shift = {},
                                    int X = 0, int Y = 0);
    void ToolButton5HelpMouseMove(QObject* Sender = nullptr, Qt::KeyboardModifiers Shift = {},
                                  int X = 0, int Y = 0);
    void CreateTrayIcon(); // from the constructor, before FormCreate
    void LoadTips();
    void ShowTips(); // load, show the tip dialog modally, clear
    void FormHide();
    void mxTipDialogMainClose(QObject* Sender, bool StartUp);
    void ShowWindowClick(QObject* Sender = nullptr);
    void TrayExitClick(QObject* Sender = nullptr);
    // A click on the tray icon: hides the window when it is on screen, else brings it back.
    void TrayIconClick();
    // Shown and not minimised.
    bool WindowOnScreen() const;
    // The window's frame (title bar and borders included) within the available area of its
    // screen, once the window manager has framed it.
    void KeepFrameOnScreen();
    bool frameChecked_ = false;
    // "Show Window" while the window is hidden or minimised, "Hide Window" while it is on screen.
    void SyncTrayMenu();
    // The tray icon's balloon (the desktop's notification); nothing without a tray icon.
    // A click on the notice opens `folder` when one is given.
    void ShowTrayBalloon(const QString& title, const QString& text,
                         const QString& folder = QString());
    // The folder the last run's files went to, through the desktop.
    void OpenOutputFolderClick(QObject* Sender = nullptr);

    // --- file list (filelist/FileList.cpp) -----------------------------------------------------
    // Files refused while adding several at once are told in one message: the first few by name
    // and how many more. Whoever adds many files (the Add dialog, drops, a folder) opens a batch,
    // adds through AddFileToList and finishes the batch; a batch of one refusal shows the same
    // message a single refused file gets.
    class TAddBatch {
    public:
        explicit TAddBatch(TMainWindow& form);
        ~TAddBatch();
        TAddBatch(const TAddBatch&) = delete;
        TAddBatch& operator=(const TAddBatch&) = delete;
        void Finish(); // shows the message, if anything was refused

    private:
        TMainWindow& form_;
        bool outer_;
    };
    struct TRefusedFile {
        QString Path;
        bool AlreadyListed;    // else: not a supported file
        uint16_t Channels = 0; // a WAV of neither one nor two channels
    };
    std::vector<TRefusedFile> RefusedFiles;
    bool AddBatchOpen = false;
    // How many refused files the message names before "and N more".
    static constexpr int RefusedNamed = 5;
    QString RefusalMessage() const;
    // File > Remove Selected / Remove All and the popup's items are usable when there is
    // something to remove; the toolbar picture follows the selection.
    void UpdateRemoveCommands();
    // A file already identified as `Type` (a drop identifies every path first).
    void AddFileToList(const QString& Path, const TIdentifyResult& Type, QTreeWidget* List);
    void UpdateToolButtons();
    // MainListView becomes the target for files dropped from the desktop (from FormCreate).
    void RegisterDropTarget();
    // Walks the folders and identifies the files among `Paths` off the user-interface thread and
    // adds what is audio and not yet listed, in order, with one summary message
    // (filelist/FolderAdd.h). Returns at once; a second call waits for the first to end.
    void AddFolders(const QStringList& Paths);

    // Requests from the command line and later starts wait here while a dialog is open.
    std::vector<TStartRequest> PendingStarts;

    // --- conversion run (convert/RunConversion.cpp) --------------------------------------------
    void RunConversion();
    // The end of a run: a tray notice when this window is not the active one, and one summary
    // (counts and a table of the items with their reasons) when anything failed, converted with
    // a warning, was skipped or was cancelled: `rows` (SummaryRowsOf), one per such item.
    // `where`: how many files were converted and where they went, for the status bar and the
    // tray's notice; empty when none was.
    void ReportRun(const TRunTotals& totals, const std::vector<TSummaryRow>& rows,
                   const QString& where);

    // --- Language menu (lang/LanguageMenu.cpp) -------------------------------------------------
    void InitLanguage();
    // Puts the texts of the current language on every control that is not a menu caption the
    // language file names itself (those follow its own rules in ApplyLanguage): titles, popup and
    // tray menus, toolbar hints, column headers, statuses, accessible names.
    void ApplyTexts();
    // Shows a conversion result ("Success", "Skip", "Error" or "") in an item's Status column in
    // the current language; the English word is kept with the item, so a change of language
    // words it anew.
    static void SetItemStatus(class QTreeWidgetItem* item, const QString& status);
    // Shows why an item was skipped (a text of the table taking the MP3 file's path) as its
    // Status tooltip, kept with the item so that a change of language words it anew; an empty
    // `output` leaves the tooltip as the caller sets it.
    static void SetItemSkipReason(class QTreeWidgetItem* item, int textId, const QString& output);
    // Shows the core's reason for an item's result (in the current language) as its Status
    // tooltip and keeps it for a change of language; an empty reason clears it.
    static void SetItemReason(class QTreeWidgetItem* item, const QString& reason);
    // The file a converted row wrote (empty: none), named in its tooltip.
    static void SetItemOutput(class QTreeWidgetItem* item, const QString& output);
    // Sorts the list by a column (a header click): natural order for names, sizes by value,
    // ascending first, a second click on the same column descending.
    void SortListBy(int column);
    // The hint on the empty list shows exactly while the list is empty.
    void UpdateEmptyListHint();
    // The status bar's count of the listed files and their playing time ("12 files, 47:13"),
    // after rows came or went: only those rows are looked at, so a large list stays quick.
    void ListRowsChanged(int first, int last, int sign);
    void ShowListSummary();
    // The header's menu shows or hides a column (never the file's name) and remembers it.
    void ShowListColumn(int column, bool shown);
    void ApplyHiddenColumns(const QString& hidden);
    void BuildLanguageMenu();
    void ApplyLanguage(const QString& Name);
    // The main menu's items and the "string" keys of their captions.
    std::vector<std::pair<const char*, QAction*>> CaptionItems() const;
};

// The main window of the run; set as the window is created, before FormCreate runs.
extern TMainWindow* FormMain;
