// The main window's controls, start-up and shut-down, window layout, View toggles and the
// commands that open the other dialogs.
#include "gui/mainwindow/MainWindow.h"
#include "gui/dialogs/HelpWindow.h"

#include "core/Errors.h"
#include "core/io/DataPaths.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "core/settings/SettingsKeys.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/common/ToolPictures.h"
#include "gui/common/UiTexts.h"
#include "gui/dialogs/AboutDialog.h"
#include "gui/dialogs/DesktopShell.h"
#include "gui/dialogs/Id3EditorDialog.h"
#include "gui/dialogs/OptionsDialog.h"
#include "gui/mainwindow/FolderAdd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

TMainWindow* FormMain = nullptr;

namespace {

// What a skipped item's Status tooltip was made of, so that a change of language words it anew.
constexpr int SkipTextRole = Qt::UserRole + 2;
constexpr int SkipOutputRole = Qt::UserRole + 3;
// The reason of the last run's result as the core gave it, worded anew in each language.
constexpr int ReasonRole = Qt::UserRole + 4;
// The MP3 a converted row wrote.
constexpr int OutputRole = Qt::UserRole + 8;

// Columns are added at the end, so whatever addresses the first four by number keeps working.
constexpr int OutputColumn = 4;
constexpr int ColumnCount = 5;

QStringList ColumnCaptions() {
    return {Tx(TextId::ColFileName), Tx(TextId::ColType), Tx(TextId::ColSize),
            Tx(TextId::ColStatus), Tx(TextId::ColOutput)};
}

constexpr int DefaultWidth = 638;
constexpr int DefaultHeight = 468;

// Section spellings: reads use "Window", the toggles write "WINDOW" (the header a fresh file
// gets, since "flat" is the first key any start writes) and SaveWindowSettings "Window". Names
// match without regard to case, so all of them are the one section.

// Keeps each column's alignment on every item, whoever adds the items.
class ColumnAlignmentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        switch (index.column()) {
        case 1:
        case 3:
            option->displayAlignment = Qt::AlignCenter;
            break;
        case 2:
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
            break;
        default:
            option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            break;
        }
    }

public:
    // The whole path of a FileName or Output cell, whose middle the column may have cut.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event && event->type() == QEvent::ToolTip &&
            (index.column() == 0 || index.column() == OutputColumn) &&
            !index.data(Qt::DisplayRole).toString().isEmpty()) {
            QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

// Flat scroll bars: plain troughs and handles without arrows or bevels.
const char* const FlatScrollBarStyle =
    "QScrollBar:vertical { border: none; background: palette(window); width: 12px; margin: 0; }"
    "QScrollBar:horizontal { border: none; background: palette(window); height: 12px; margin: 0; }"
    "QScrollBar::handle { background: palette(mid); border: none; }"
    "QScrollBar::handle:vertical { min-height: 20px; }"
    "QScrollBar::handle:horizontal { min-width: 20px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }";

// The saved placement brought wholly onto a screen: onto the available area of the screen it
// overlaps most (smaller where that area is smaller), else centred on the primary screen. A
// window whose title bar alone was on screen came back with its status bar and close box out of
// reach (a saved position from another monitor, or from another scale).
QRect PlacementOnScreen(const QRect& saved) {
    const QScreen* best = nullptr;
    long bestOverlap = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = saved.intersected(screen->availableGeometry());
        const long overlap = long(shared.width()) * shared.height();
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = screen;
        }
    }
    const QScreen* target = best ? best : QGuiApplication::primaryScreen();
    if (!target) return saved;
    const QRect area = target->availableGeometry();
    QRect placed(saved.topLeft(), QSize(std::min(saved.width(), area.width()),
                                        std::min(saved.height(), area.height())));
    if (!best) {
        placed.moveCenter(area.center());
        return placed;
    }
    placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() + 1 - placed.height()));
    return placed;
}

void ApplyFlatScrollBars(QAbstractScrollArea* area, bool flat) {
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        bar->setStyleSheet(flat ? QString::fromLatin1(FlatScrollBarStyle) : QString());
    area->setProperty("flatScrollBars", flat);
}

} // namespace

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
    FormMain = this;
    THelpWindow::SetDefaultOwner(this);
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Tessaline 1.23"));
    setWindowIcon(MakeAppIcon());
    QFont f = font();
    f.setFamily(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    CreateControls();
    CreateTrayIcon();
    FormCreate();
}

TMainWindow::~TMainWindow() {
    if (FormMain == this) FormMain = nullptr;
    // The list empties itself as it goes, after the menus it would update are gone.
    if (MainListView) {
        disconnect(MainListView->model(), nullptr, this, nullptr);
        disconnect(MainListView->selectionModel(), nullptr, this, nullptr);
    }
}

// --- controls ----------------------------------------------------------------------------------

namespace {
QAction* NamedAction(QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}
QAction* NamedSeparator(QMenu* menu, const char* name) {
    QAction* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}
QMenu* NamedMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
    return m;
}
} // namespace

void TMainWindow::CreateControls() {
    for (int i = 0; i < int(ImageListMenu.size()); ++i)
        ImageListMenu[size_t(i)] = MakeToolPicture(i);
    CreateMenus();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("FormMainClient"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    CreateToolBar();
    column->addWidget(MainControlBar);
    CreateListView();
    column->addWidget(MainListView, 1);
    CreateStatusBar();
    UpdateRemoveCommands();
}

void TMainWindow::CreateMenus() {
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(MainMenu);

    // Each trigger runs its handler through the guard; the handler gets the action as sender.
    auto wire = [this](QAction* a, void (TMainWindow::*handler)(QObject*)) {
        connect(a, &QAction::triggered, this,
                [this, a, handler] { RunGuarded([&] { (this->*handler)(a); }); });
    };

    File1 = NamedMenu(MainMenu, "File1", Tx(TextId::MenuFile));
    Addfile1 = NamedAction(File1, "Addfile1", Tx(TextId::MenuAddFile));
    Addfile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    AddFolder1 = NamedAction(File1, "AddFolder1", Tx(TextId::MenuAddFolder));
    AddFolder1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    MirrorLibrary1 = NamedAction(File1, "MirrorLibrary1", Tx(TextId::MenuMirror));
    MirrorLibrary1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    RemoveSelected1 = NamedAction(File1, "RemoveSelected1", Tx(TextId::MenuRemoveSelected));
    RemoveAll1 = NamedAction(File1, "RemoveAll1", Tx(TextId::MenuRemoveAll));
    RemoveAll1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    N4 = NamedSeparator(File1, "N4");
    Exit1 = NamedAction(File1, "Exit1", Tx(TextId::MenuExit));
    Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    wire(Addfile1, &TMainWindow::Addfile1Click);
    wire(AddFolder1, &TMainWindow::AddFolder1Click);
    wire(MirrorLibrary1, &TMainWindow::MirrorLibrary1Click);
    wire(RemoveSelected1, &TMainWindow::RemoveSelected1Click);
    wire(RemoveAll1, &TMainWindow::RemoveAll1Click);
    wire(Exit1, &TMainWindow::Exit1Click);

    VIew1 = NamedMenu(MainMenu, "VIew1", Tx(TextId::MenuView));
    ToolBar = NamedAction(VIew1, "ToolBar", Tx(TextId::MenuToolBar));
    StatusBar = NamedAction(VIew1, "StatusBar", Tx(TextId::MenuStatusBar));
    SelFlat = NamedAction(VIew1, "SelFlat", Tx(TextId::MenuFlatWindow));
    N3 = NamedSeparator(VIew1, "N3");
    Language = VIew1->addMenu(Tx(TextId::MenuLanguage));
    Language->setObjectName(QStringLiteral("Language"));
    // The toggles decide from the check mark as it was before the click, so the automatic flip
    // of a checkable action is undone before the handler runs.
    for (auto [action, handler] : {std::pair{ToolBar, &TMainWindow::ToolBarClick},
                                   std::pair{StatusBar, &TMainWindow::StatusBarClick},
                                   std::pair{SelFlat, &TMainWindow::SelFlatClick}}) {
        action->setCheckable(true);
        QAction* a = action;
        auto h = handler;
        connect(a, &QAction::triggered, this, [this, a, h](bool checked) {
            a->setChecked(!checked);
            RunGuarded([&] { (this->*h)(a); });
        });
    }

    Convert1 = NamedMenu(MainMenu, "Convert1", Tx(TextId::MenuConvert));
    // First, so that Alt+C and Enter convert whatever the list holds.
    AudioToMP31 = NamedAction(Convert1, "AudioToMP31", Tx(TextId::MenuAudioToMp3));
    AudioToMP31->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    wire(AudioToMP31, &TMainWindow::AudioToMP31Click);
    WAVtoMP31 = NamedAction(Convert1, "WAVtoMP31", Tx(TextId::MenuWavToMp3));
    wire(WAVtoMP31, &TMainWindow::WAVtoMP31Click);
    LastReport1 = NamedAction(Convert1, "LastReport1", Tx(TextId::MenuLastReport));
    LastReport1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    wire(LastReport1, &TMainWindow::LastReport1Click);

    ools1 = NamedMenu(MainMenu, "ools1", Tx(TextId::MenuTools));
    ools1->menuAction()->setVisible(false);
    MP3ID3Editor = NamedAction(ools1, "MP3ID3Editor", Tx(TextId::MenuId3Editor));
    wire(MP3ID3Editor, &TMainWindow::MP3ID3EditorClick);

    Option1 = NamedMenu(MainMenu, "Option1", Tx(TextId::MenuOptions));
    General1 = NamedAction(Option1, "General1", Tx(TextId::MenuGeneral));
    MP3Option1 = NamedAction(Option1, "MP3Option1", Tx(TextId::MenuMp3Options));
    MP3Option1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    wire(General1, &TMainWindow::General1Click);
    wire(MP3Option1, &TMainWindow::MP3Option1Click);

    Help = NamedMenu(MainMenu, "Help", Tx(TextId::MenuHelp));
    Context = NamedAction(Help, "Context", Tx(TextId::MenuContext));
    Context->setShortcut(QKeySequence(Qt::Key_F1));
    FAQPages1 = NamedAction(Help, "FAQPages1", Tx(TextId::MenuFaqPages));
    ShowTips1 = NamedAction(Help, "ShowTips1", Tx(TextId::MenuShowTips));
    N1 = NamedSeparator(Help, "N1");
    AboutTessaline1 = NamedAction(Help, "AboutTessaline1", Tx(TextId::MenuAbout));
    wire(Context, &TMainWindow::ContextClick);
    wire(FAQPages1, &TMainWindow::FAQPages1Click);
    wire(ShowTips1, &TMainWindow::ShowTips1Click);
    wire(AboutTessaline1, &TMainWindow::AboutTessaline1Click);
    // Shortcuts work while the menu bar is hidden behind a dialog or a caption is empty.
    for (QAction* a : {Exit1, Context, Addfile1, AddFolder1, MirrorLibrary1, RemoveAll1,
                       AudioToMP31, LastReport1, MP3Option1}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    Addfiles1 = NamedAction(PopupMenu, "Addfiles1", Tx(TextId::PopupAddFiles));
    AddFolder2 = NamedAction(PopupMenu, "AddFolder2", Tx(TextId::MenuAddFolder));
    RemoveSelected2 = NamedAction(PopupMenu, "RemoveSelected2", Tx(TextId::PopupRemoveSelected));
    RemoveAll2 = NamedAction(PopupMenu, "RemoveAll2", Tx(TextId::PopupRemoveAll));
    N5 = NamedSeparator(PopupMenu, "N5");
    Convert2 = NamedAction(PopupMenu, "Convert2", Tx(TextId::PopupConvert));
    OpenFolder2 = NamedAction(PopupMenu, "OpenFolder2", Tx(TextId::PopupOpenFolder));
    N6 = NamedSeparator(PopupMenu, "N6");
    Close1 = NamedAction(PopupMenu, "Close1", Tx(TextId::PopupClose));
    wire(Addfiles1, &TMainWindow::Addfile1Click);
    wire(AddFolder2, &TMainWindow::AddFolder1Click);
    wire(RemoveSelected2, &TMainWindow::RemoveSelected1Click);
    wire(RemoveAll2, &TMainWindow::RemoveAll1Click);
    wire(Convert2, &TMainWindow::ToolButton3ConvertClick);
    // Through the desktop, which says so when it has nothing to open a folder with.
    connect(OpenFolder2, &QAction::triggered, this, [this] {
        const QTreeWidgetItem* item = MainListView->currentItem();
        const QString output = item ? item->data(3, OutputRole).toString() : QString();
        if (!output.isEmpty()) OpenURL(QFileInfo(output).absolutePath());
    });
    wire(Close1, &TMainWindow::Exit1Click);

    PopupMenuTray = new QMenu(this);
    PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
    ShowWindow = NamedAction(PopupMenuTray, "ShowWindow", Tx(TextId::TrayShowWindow));
    HideWindow = NamedAction(PopupMenuTray, "HideWindow", Tx(TextId::TrayHideWindow));
    N7 = NamedSeparator(PopupMenuTray, "N7");
    Close2 = NamedAction(PopupMenuTray, "Close2", Tx(TextId::TrayBalloon));
    wire(ShowWindow, &TMainWindow::ShowWindowClick);
    wire(HideWindow, &TMainWindow::HideWindowClick);
    wire(Close2, &TMainWindow::Close2Click);
    N8 = NamedSeparator(PopupMenuTray, "N8");
    TrayExit = NamedAction(PopupMenuTray, "TrayExit", Tx(TextId::TrayExit));
    wire(TrayExit, &TMainWindow::TrayExitClick);
    connect(PopupMenuTray, &QMenu::aboutToShow, this, [this] {
        if (TrayIconEnabled) SyncTrayMenu();
    });
}

void TMainWindow::CreateToolBar() {
    MainControlBar = new QWidget(this);
    MainControlBar->setObjectName(QStringLiteral("MainControlBar"));
    auto* row = new QHBoxLayout(MainControlBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    MainControlBar->installEventFilter(this);

    ToolBarMain = new QToolBar(MainControlBar);
    ToolBarMain->setObjectName(QStringLiteral("ToolBarMain"));
    ToolBarMain->setMovable(false);
    ToolBarMain->setFloatable(false);
    ToolBarMain->setIconSize(QSize(50, 50));
    ToolBarMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBarMain->setContentsMargins(0, 0, 0, 0);
    ToolBarMain->setStyleSheet(QStringLiteral("QToolBar { border: none; spacing: 0; }"));
    row->addWidget(ToolBarMain);

    struct ToolButtonDef {
        QToolButton** slot;
        const char* name;
        int picture;
        TextId hint;
        void (TMainWindow::*click)(QObject*);
    };
    const ToolButtonDef buttonDefs[] = {
        {&ToolButton1Add, "ToolButton1Add", 0, TextId::ToolAdd, &TMainWindow::Addfile1Click},
        {&ToolButton2Del, "ToolButton2Del", 7, TextId::ToolRemove,
         &TMainWindow::RemoveSelected1Click},
        {&ToolButton3Convert, "ToolButton3Convert", 2, TextId::ToolConvert,
         &TMainWindow::ToolButton3ConvertClick},
        {&ToolButton4Option, "ToolButton4Option", 3, TextId::ToolOptions,
         &TMainWindow::General1Click},
        {&ToolButton5Help, "ToolButton5Help", 4, TextId::ToolHelp, &TMainWindow::ContextClick},
    };
    for (const ToolButtonDef& s : buttonDefs) {
        auto* b = new QToolButton(ToolBarMain);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setFixedSize(57, 56);
        b->setIconSize(QSize(50, 50));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setProperty("hintText", int(s.hint));
        b->setMouseTracking(true);
        b->installEventFilter(this);
        SetToolButtonImage(b, s.picture);
        auto click = s.click;
        connect(b, &QToolButton::clicked, this,
                [this, b, click] { RunGuarded([&] { (this->*click)(b); }); });
        ToolBarMain->addWidget(b);
        *s.slot = b;
    }
}

void TMainWindow::CreateListView() {
    MainListView = new QTreeWidget(this);
    MainListView->setObjectName(QStringLiteral("MainListView"));
    MainListView->setColumnCount(ColumnCount);
    MainListView->setHeaderLabels(ColumnCaptions());
    const int widths[] = {200, 60, 80, 75, 200};
    const Qt::Alignment aligns[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter,
                                    Qt::AlignRight | Qt::AlignVCenter, Qt::AlignCenter,
                                    Qt::AlignLeft | Qt::AlignVCenter};
    for (int c = 0; c < ColumnCount; ++c) {
        MainListView->setColumnWidth(c, widths[c]);
        MainListView->headerItem()->setTextAlignment(c, aligns[c]);
    }
    MainListView->header()->setStretchLastSection(false);
    // The path takes what the window gives; a long one loses its middle, keeping the file name,
    // and shows whole as the item's tooltip.
    MainListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    MainListView->header()->setMinimumSectionSize(40);
    MainListView->setTextElideMode(Qt::ElideMiddle);
    MainListView->header()->setSectionsMovable(false);
    MainListView->setItemDelegate(new ColumnAlignmentDelegate(MainListView));
    MainListView->setRootIsDecorated(false);
    MainListView->setItemsExpandable(false);
    MainListView->setUniformRowHeights(true);
    // Sorting is a click on a header, done once: the list otherwise keeps the order files were
    // added in, and a status written during a run never moves a row.
    MainListView->setSortingEnabled(false);
    MainListView->header()->setSectionsClickable(true);
    MainListView->header()->setSortIndicatorShown(false);
    connect(MainListView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { RunGuarded([this, column] { SortListBy(column); }); });
    // The header's own menu shows and hides columns, as file managers' lists do.
    HeaderMenu = new QMenu(this);
    HeaderMenu->setObjectName(QStringLiteral("HeaderMenu"));
    for (int c = 0; c < ColumnCount; ++c) {
        QAction* a = HeaderMenu->addAction(ColumnCaptions()[c]);
        a->setObjectName(QStringLiteral("ShowColumn%1").arg(c));
        a->setCheckable(true);
        a->setChecked(true);
        // A row is its file: the name always shows.
        a->setEnabled(c != 0);
        connect(a, &QAction::triggered, this,
                [this, c](bool shown) { RunGuarded([&] { ShowListColumn(c, shown); }); });
    }
    MainListView->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        MainListView->header(), &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { HeaderMenu->popup(MainListView->header()->mapToGlobal(pos)); });
    MainListView->header()->setSectionHidden(OutputColumn, true);
    MainListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MainListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    MainListView->setAllColumnsShowFocus(true);
    MainListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MainListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QTreeWidgetItem* item = MainListView->currentItem();
        OpenFolder2->setEnabled(item && !item->data(3, OutputRole).toString().isEmpty());
        PopupMenu->popup(MainListView->viewport()->mapToGlobal(pos));
    });
    MainListView->viewport()->installEventFilter(this);

    // Said on the empty list itself, where files are dropped; mouse and drops pass through it.
    EmptyListHint = new QLabel(MainListView->viewport());
    EmptyListHint->setObjectName(QStringLiteral("EmptyListHint"));
    EmptyListHint->setAlignment(Qt::AlignCenter);
    EmptyListHint->setWordWrap(true);
    EmptyListHint->setTextFormat(Qt::PlainText);
    EmptyListHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    EmptyListHint->setForegroundRole(QPalette::PlaceholderText);
    EmptyListHint->setContentsMargins(12, 12, 12, 12);
    // A layout keeps it over the whole viewport however the list is resized.
    auto* hintLayout = new QVBoxLayout(MainListView->viewport());
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->addWidget(EmptyListHint);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(MainListView->model(), signal, this, [this] { UpdateEmptyListHint(); });
    connect(MainListView->model(), &QAbstractItemModel::modelReset, this,
            [this] { UpdateEmptyListHint(); });

    // The Delete key removes the selected items, as the toolbar button does.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, MainListView);
    deleteKey->setObjectName(QStringLiteral("DeleteKey"));
    deleteKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(deleteKey, &QShortcut::activated, this,
            [this] { RunGuarded([this] { RemoveSelected1Click(MainListView); }); });
    auto update = [this] { UpdateRemoveCommands(); };
    connect(MainListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, update);
    connect(MainListView->model(), &QAbstractItemModel::rowsInserted, this, update);
    connect(MainListView->model(), &QAbstractItemModel::rowsRemoved, this, update);
    connect(MainListView->model(), &QAbstractItemModel::modelReset, this, update);

    connect(MainListView->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid()) ListRowsChanged(first, last, +1);
            });
    connect(MainListView->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid()) ListRowsChanged(first, last, -1);
            });
    connect(MainListView->model(), &QAbstractItemModel::rowsRemoved, this,
            [this] { ShowListSummary(); });
    connect(MainListView->model(), &QAbstractItemModel::modelReset, this, [this] {
        ListLengthMs = 0;
        ListRowsChanged(0, MainListView->topLevelItemCount() - 1, +1);
        ShowListSummary();
    });
}

void TMainWindow::ListRowsChanged(int first, int last, int sign) {
    for (int row = first; row <= last; ++row)
        if (const QTreeWidgetItem* item = MainListView->topLevelItem(row))
            ListLengthMs += sign * item->data(2, LengthRole).toLongLong();
    // Rows about to go are still counted; the summary follows once they are gone.
    if (sign > 0) ShowListSummary();
}

void TMainWindow::ShowListSummary() {
    if (!ListSummaryText) return;
    const int count = MainListView->topLevelItemCount();
    ListSummaryText->setText(
        count ? Tx(TextId::ListSummary).arg(count).arg(PlayingTimeText(ListLengthMs)) : QString());
    ListSummaryText->setVisible(count > 0);
}

void TMainWindow::ShowListColumn(int column, bool shown) {
    if (column <= 0 || column >= ColumnCount) return;
    MainListView->header()->setSectionHidden(column, !shown);
    if (QAction* a = HeaderMenu->actions().value(column)) a->setChecked(shown);
    QStringList hidden;
    for (int c = 1; c < ColumnCount; ++c)
        if (MainListView->header()->isSectionHidden(c)) hidden << QString::number(c);
    IniFile ini(SettingsFile());
    TKeyWrites()
        .Set(Keys::ListHiddenColumns, hidden.join(QLatin1Char(',')).toStdString())
        .WriteTo(ini);
}

void TMainWindow::ApplyHiddenColumns(const QString& hidden) {
    const QStringList numbers = hidden.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int c = 1; c < ColumnCount; ++c) {
        const bool hide = numbers.contains(QString::number(c));
        MainListView->header()->setSectionHidden(c, hide);
        if (QAction* a = HeaderMenu->actions().value(c)) a->setChecked(!hide);
    }
}

void TMainWindow::CreateStatusBar() {
    FormMainmxStatusBar = new QStatusBar(this);
    FormMainmxStatusBar->setObjectName(QStringLiteral("FormMainmxStatusBar"));
    FormMainmxStatusBar->setSizeGripEnabled(true);
    StatusLed = new TLedIndicator(FormMainmxStatusBar);
    StatusLed->setObjectName(QStringLiteral("StatusLed"));
    StatusText = new QLabel(FormMainmxStatusBar);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setFrameShape(QFrame::StyledPanel);
    StatusText->setFrameShadow(QFrame::Sunken);
    // A long hint (or a long translation of it) is cut at the window's edge instead of setting
    // how narrow the window may become.
    StatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusText->setMinimumWidth(0);
    OpenOutputFolder = new QToolButton(FormMainmxStatusBar);
    OpenOutputFolder->setObjectName(QStringLiteral("OpenOutputFolder"));
    OpenOutputFolder->setToolButtonStyle(Qt::ToolButtonTextOnly);
    OpenOutputFolder->setAutoRaise(true);
    OpenOutputFolder->setVisible(false);
    connect(OpenOutputFolder, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { OpenOutputFolderClick(OpenOutputFolder); }); });
    ListSummaryText = new QLabel(FormMainmxStatusBar);
    ListSummaryText->setObjectName(QStringLiteral("ListSummaryText"));
    ListSummaryText->setTextFormat(Qt::PlainText);
    ListSummaryText->setVisible(false);
    FormMainmxStatusBar->addWidget(StatusLed);
    FormMainmxStatusBar->addWidget(StatusText, 1);
    FormMainmxStatusBar->addWidget(OpenOutputFolder);
    FormMainmxStatusBar->addPermanentWidget(ListSummaryText);
    setStatusBar(FormMainmxStatusBar);
}

void TMainWindow::SetToolButtonImage(QToolButton* button, int index) {
    if (!button || index < 0 || index >= int(ImageListMenu.size())) return;
    button->setIcon(ImageListMenu[size_t(index)]);
    button->setProperty("imageIndex", index);
}

int TMainWindow::ToolButtonImage(const QToolButton* button) {
    return button ? button->property("imageIndex").toInt() : -1;
}

void TMainWindow::SetLedState(TLedState state) {
    StatusLed->SetState(state);
    StatusLed->setAccessibleDescription(state == lsBusy ? Tx(TextId::LedBusy)
                                                        : Tx(TextId::LedFree));
}
TLedState TMainWindow::LedState() const {
    return StatusLed->State();
}

// --- events ------------------------------------------------------------------------------------

bool TMainWindow::event(QEvent* e) {
    if (e->type() == QEvent::Show && !frameChecked_) {
        // The placement read at start knows the window's own area, not the title bar and borders
        // the window manager adds once it shows the window: then the whole frame is brought onto
        // the screen as well (once the manager has framed it, a moment after the first show).
        frameChecked_ = true;
        for (const int ms : {0, 250})
            QTimer::singleShot(ms, this, [this] { KeepFrameOnScreen(); });
    }
    if (e->type() == QEvent::WindowActivate) {
        // Activation may open the tip dialog modally; that must not happen inside the platform's
        // activation delivery, so it runs from the event loop right after.
        QMetaObject::invokeMethod(
            this, [this] { RunGuarded([this] { FormActivate(); }); }, Qt::QueuedConnection);
    }
    return QMainWindow::event(e);
}

void TMainWindow::KeepFrameOnScreen() {
    const QWindow* handle = windowHandle();
    const QScreen* on = screen();
    if (!handle || !on || isMaximized() || isFullScreen() || !isVisible()) return;
    const QMargins m = handle->frameMargins();
    const QRect area = on->availableGeometry();
    const QRect frame = frameGeometry();
    if (m.isNull() || area.contains(frame)) return;
    const QSize client(std::min(width(), area.width() - m.left() - m.right()),
                       std::min(height(), area.height() - m.top() - m.bottom()));
    const int frameWidth = client.width() + m.left() + m.right();
    const int frameHeight = client.height() + m.top() + m.bottom();
    resize(client);
    move(std::clamp(frame.left(), area.left(), area.right() + 1 - frameWidth),
         std::clamp(frame.top(), area.top(), area.bottom() + 1 - frameHeight));
}

void TMainWindow::closeEvent(QCloseEvent* e) {
    RunGuarded([this] { FormClose(); });
    e->accept();
}

void TMainWindow::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    // Minimising is not hiding: only an explicit hide counts.
    if (!e->spontaneous()) RunGuarded([this] { FormHide(); });
}

void TMainWindow::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && TrayIconEnabled) SyncTrayMenu();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == MainControlBar && e->type() == QEvent::Resize) {
        MainControlBarResize();
    } else if (e->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(e);
        const auto shift = me->modifiers();
        const int x = int(me->position().x());
        const int y = int(me->position().y());
        if (watched == ToolButton1Add)
            RunGuarded([&] { ToolButton1AddMouseMove(watched, shift, x, y); });
        else if (watched == ToolButton2Del)
            RunGuarded([&] { ToolButton2DelMouseMove(watched, shift, x, y); });
        else if (watched == ToolButton3Convert)
            RunGuarded([&] { ToolButton3ConvertMouseMove(watched, shift, x, y); });
        else if (watched == ToolButton4Option)
            RunGuarded([&] { ToolButton4OptionMouseMove(watched, shift, x, y); });
        else if (watched == ToolButton5Help)
            RunGuarded([&] { ToolButton5HelpMouseMove(watched, shift, x, y); });
    } else if (MainListView && watched == MainListView->viewport() &&
               e->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        RunGuarded([this] { MainListViewClick(MainListView); });
    }
    return QMainWindow::eventFilter(watched, e);
}

// --- start-up and shut-down --------------------------------------------------------------------

void TMainWindow::FormCreate() {
    if (AppDir.empty()) AppDir = QCoreApplication::applicationDirPath().toStdString();
    // Each step runs on its own guard: a settings file that cannot be written (every start writes
    // "flat") is reported once and the rest of the start-up still runs.
    RunGuarded([this] { InitLanguage(); });
    TipsPending = true;
    RunGuarded([this] { LoadWindowSettings(); });
    ResetConvertStruct();
    // The option record is ready before any command can use it, not only once the options dialog
    // has been opened.
    RunGuarded([] { LoadOptions(); });
    RunGuarded([this] { RegisterDropTarget(); });
}

void TMainWindow::FormClose() {
    SaveWindowSettings();
}

void TMainWindow::LoadWindowSettings() {
    int screenW = 0;
    int screenH = 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        screenW = screen->geometry().width();
        screenH = screen->geometry().height();
    }
    IniFile ini(SettingsFile());
    // C++ integer division truncates toward zero, as the centring rule wants on small screens.
    const int top = ReadIntegerKey(ini, Keys::WindowTop, (screenH - DefaultHeight) / 2);
    const int left = ReadIntegerKey(ini, Keys::WindowLeft, (screenW - DefaultWidth) / 2);
    const int width = ReadIntegerKey(ini, Keys::WindowWidth, DefaultWidth);
    const int height = ReadIntegerKey(ini, Keys::WindowHeight, DefaultHeight);
    // Position is the outer (frame) corner, size the window's own area, so a save and the next
    // start give the same window.
    const QRect placed = PlacementOnScreen(QRect(left, top, width, height));
    move(placed.topLeft());
    resize(placed.size());
    if (ReadBoolKey(ini, Keys::WindowMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);

    TipsAtStartup = ReadBoolKey(ini, Keys::TipsAtStartup);

    const bool toolsBar = ReadBoolKey(ini, Keys::ToolsBar);
    MainControlBar->setVisible(toolsBar);
    ToolBar->setChecked(toolsBar);

    const bool statusBarOn = ReadBoolKey(ini, Keys::StatusBar);
    FormMainmxStatusBar->setVisible(statusBarOn);
    StatusBar->setChecked(statusBarOn);

    ApplyHiddenColumns(QString::fromStdString(ReadKey(ini, Keys::ListHiddenColumns)));

    if (ReadBoolKey(ini, Keys::FlatLook))
        EnableFlatWindow();
    else
        DisableFlatWindow();
}

void TMainWindow::SaveWindowSettings() {
    // One write: a maximised window keeps the placement it had before.
    TKeyWrites writes;
    writes.Set(Keys::WindowMaximized, isMaximized());
    if (!isMaximized()) {
        const QPoint corner = pos();
        writes.Set(Keys::WindowTop, corner.y())
            .Set(Keys::WindowLeft, corner.x())
            .Set(Keys::WindowWidth, width())
            .Set(Keys::WindowHeight, height());
    }
    // Shutting down: a settings file that cannot be written is passed over silently.
    try {
        IniFile ini(SettingsFile());
        writes.WriteTo(ini);
    } catch (const TslnError&) {
    }
}

void TMainWindow::WriteWindowKey(const TSettingKey& key, bool value) {
    IniFile ini(SettingsFile());
    TKeyWrites().Set(key, value).WriteTo(ini);
}

// --- View toggles ------------------------------------------------------------------------------

void TMainWindow::ToolBarClick(QObject*) {
    const bool show = !ToolBar->isChecked();
    ToolBar->setChecked(show);
    MainControlBar->setVisible(show);
    WriteWindowKey(Keys::ToolsBar, show);
}

void TMainWindow::StatusBarClick(QObject*) {
    const bool show = !StatusBar->isChecked();
    StatusBar->setChecked(show);
    FormMainmxStatusBar->setVisible(show);
    WriteWindowKey(Keys::StatusBar, show);
}

void TMainWindow::SelFlatClick(QObject*) {
    if (SelFlat->isChecked())
        DisableFlatWindow();
    else
        EnableFlatWindow();
}

void TMainWindow::EnableFlatWindow() {
    FlatLook = true;
    SelFlat->setChecked(true);
    ApplyFlatScrollBars(MainListView, true);
    WriteWindowKey(Keys::FlatLook, true);
}

void TMainWindow::DisableFlatWindow() {
    FlatLook = false;
    SelFlat->setChecked(false);
    ApplyFlatScrollBars(MainListView, false);
    WriteWindowKey(Keys::FlatLook, false);
}

void TMainWindow::MainControlBarResize() {
    // The bar's row layout already gives the toolbar the bar's width. Fixing the toolbar to it
    // would make that width the window's minimum, and a widened window could never be narrowed.
}

// --- commands ----------------------------------------------------------------------------------

void TMainWindow::Exit1Click(QObject*) {
    close();
}

void TMainWindow::General1Click(QObject*) {
    AppOptions.OptionsPage = 0;
    ShowModalForm<TOptionsDialog>(this);
}

void TMainWindow::MP3Option1Click(QObject*) {
    AppOptions.OptionsPage = 1;
    ShowModalForm<TOptionsDialog>(this);
}

void TMainWindow::ContextClick(QObject*) {
    // The main window is the list: its page tells how files get in and out of it.
    ShowHelpPage(QCoreApplication::applicationFilePath(), QStringLiteral("adding.html#list"));
}

void TMainWindow::FAQPages1Click(QObject*) {
    // Without a FAQ address from the build, the guide's troubleshooting page answers the questions.
    QString target = QString::fromStdString(FAQPageAddress);
    if (target.isEmpty())
        target = QString::fromStdString(GuidePageUrl(AppDir, "troubleshooting.html"));
    OpenURL(target);
}

void TMainWindow::AboutTessaline1Click(QObject*) {
    ShowModalForm<TAboutDialog>(this);
}

void TMainWindow::MP3ID3EditorClick(QObject*) {
    ShowModalForm<TId3EditorDialog>(this);
}

void TMainWindow::SetDefaultMessages() {
    MessageTexts = {Tx(TextId::MsgUnsupported),
                    Tx(TextId::MsgAlreadyListed),
                    Tx(TextId::MsgError),
                    QString(),
                    QString(),
                    QString(),
                    QString(),
                    QString(),
                    Tx(TextId::MsgBalloonTitle),
                    Tx(TextId::MsgBalloonText)};
}

// --- texts -------------------------------------------------------------------------------------

void TMainWindow::ApplyTexts() {
    AudioToMP31->setText(Tx(TextId::MenuAudioToMp3));
    LastReport1->setText(Tx(TextId::MenuLastReport));
    MirrorLibrary1->setText(Tx(TextId::MenuMirror));
    Language->setTitle(Tx(TextId::MenuLanguage));
    ools1->setTitle(Tx(TextId::MenuTools));
    MP3ID3Editor->setText(Tx(TextId::MenuId3Editor));
    Addfiles1->setText(Tx(TextId::PopupAddFiles));
    RemoveSelected2->setText(Tx(TextId::PopupRemoveSelected));
    RemoveAll2->setText(Tx(TextId::PopupRemoveAll));
    Convert2->setText(Tx(TextId::PopupConvert));
    OpenFolder2->setText(Tx(TextId::PopupOpenFolder));
    Close1->setText(Tx(TextId::PopupClose));
    ShowWindow->setText(Tx(TextId::TrayShowWindow));
    HideWindow->setText(Tx(TextId::TrayHideWindow));
    Close2->setText(Tx(TextId::TrayBalloon));
    TrayExit->setText(Tx(TextId::TrayExit));

    // The pictures alone say what the buttons do: the name says it in words, the description
    // repeats the status bar's hint.
    const std::pair<QToolButton*, std::pair<TextId, TextId>> buttons[] = {
        {ToolButton1Add, {TextId::ToolAdd, TextId::HintAdd}},
        {ToolButton2Del, {TextId::ToolRemove, TextId::HintRemove}},
        {ToolButton3Convert, {TextId::ToolConvert, TextId::HintConvert}},
        {ToolButton4Option, {TextId::ToolOptions, TextId::HintOptions}},
        {ToolButton5Help, {TextId::ToolHelp, TextId::HintHelp}},
    };
    for (const auto& [button, ids] : buttons) {
        button->setToolTip(TxPlain(ids.first));
        button->setAccessibleName(TxPlain(ids.first));
        button->setAccessibleDescription(Tx(ids.second).trimmed());
    }
    ToolBarMain->setAccessibleName(TxPlain(TextId::ToolBarName));
    ToolBarMain->setWindowTitle(TxPlain(TextId::ToolBarName));

    MainListView->setHeaderLabels(ColumnCaptions());
    for (int c = 0; c < ColumnCount; ++c)
        if (QAction* a = HeaderMenu->actions().value(c)) a->setText(ColumnCaptions()[c]);
    MainListView->setAccessibleName(TxPlain(TextId::ListName));
    // Type, Size and Status stay as narrow as at the default font unless the font or the language
    // needs more for their headers and texts.
    const QFontMetrics metrics(MainListView->font());
    const int designed[] = {0, 60, 80, 75};
    // The widest text each column can hold in this language: every status, not only one, and a
    // size as long as the locale writes them.
    int widest[] = {0, metrics.horizontalAdvance(QStringLiteral("OPUS")),
                    std::max(metrics.horizontalAdvance(SizeText(1023)),
                             metrics.horizontalAdvance(SizeText(1023ull * 1024 * 1024 * 1024 + 1))),
                    0};
    for (TextId status : {TextId::StatusSuccess, TextId::StatusSkip, TextId::StatusError})
        widest[3] = std::max(widest[3], metrics.horizontalAdvance(Tx(status)));
    // A header also carries the sort arrow once the list is sorted by it.
    const QFontMetrics headerMetrics(MainListView->header()->font());
    const int arrow = MainListView->style()->pixelMetric(QStyle::PM_HeaderMarkSize) +
                      MainListView->style()->pixelMetric(QStyle::PM_HeaderMargin) * 2;
    for (int c = 1; c < 4; ++c) {
        const int need =
            std::max(headerMetrics.horizontalAdvance(MainListView->headerItem()->text(c)) + arrow,
                     widest[c]) +
            metrics.averageCharWidth() + 6;
        MainListView->setColumnWidth(c, std::max(designed[c], need));
    }
    if (EmptyListHint) EmptyListHint->setText(Tx(TextId::ListEmptyHint));
    UpdateEmptyListHint();
    for (int row = 0; row < MainListView->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = MainListView->topLevelItem(row);
        if (item->data(2, SizeRole).isValid()) ShowSizeCell(item);
        SetItemStatus(item, item->data(3, Qt::UserRole).toString());
        const QVariant reason = item->data(3, ReasonRole);
        if (reason.isValid()) item->setToolTip(3, TxReason(reason.toString()));
        const QVariant skipText = item->data(3, SkipTextRole);
        if (skipText.isValid())
            SetItemSkipReason(item, skipText.toInt(), item->data(3, SkipOutputRole).toString());
    }

    FormMainmxStatusBar->setAccessibleName(TxPlain(TextId::StatusBarName));
    StatusText->setAccessibleName(TxPlain(TextId::StatusTextName));
    StatusLed->setAccessibleName(TxPlain(TextId::LedName));
    OpenOutputFolder->setText(TxPlain(TextId::RunOpenFolder));
    OpenOutputFolder->setAccessibleName(TxPlain(TextId::RunOpenFolder));
    ListSummaryText->setAccessibleName(TxPlain(TextId::ListSummaryName));
    ShowListSummary();
    StatusLed->setAccessibleDescription(StatusLed->State() == lsBusy ? Tx(TextId::LedBusy)
                                                                     : Tx(TextId::LedFree));
    if (StatusHintCode != ~0u) StatusMessageShow(StatusHintCode);
}

void TMainWindow::UpdateEmptyListHint() {
    if (!EmptyListHint) return;
    EmptyListHint->setVisible(MainListView->topLevelItemCount() == 0);
}

void TMainWindow::SortListBy(int column) {
    QHeaderView* header = MainListView->header();
    // A second click on the same column turns the order round. The order is our own: the header
    // turns its arrow on every click by itself, before it reports the click.
    const Qt::SortOrder order = SortedColumn == column && SortedOrder == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    SortedColumn = column;
    SortedOrder = order;
    MainListView->setProperty(SortColumnProperty, column);
    MainListView->sortItems(column, order);
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
}

void TMainWindow::SetItemReason(QTreeWidgetItem* item, const QString& reason) {
    if (!item) return;
    item->setData(3, ReasonRole, reason.isEmpty() ? QVariant() : QVariant(reason));
    item->setToolTip(3, TxReason(reason));
}

void TMainWindow::SetItemOutput(QTreeWidgetItem* item, const QString& output) {
    if (!item) return;
    item->setData(3, OutputRole, output.isEmpty() ? QVariant() : QVariant(output));
    item->setText(OutputColumn, output);
    if (output.isEmpty()) return;
    // A converted row says where its MP3 went, after the warning it may have.
    const QString reason = TxReason(item->data(3, ReasonRole).toString());
    const QString written = Tx(TextId::StatusWrittenTo).arg(output);
    item->setToolTip(3, reason.isEmpty() ? written : reason + QLatin1Char('\n') + written);
}

void TMainWindow::SetItemSkipReason(QTreeWidgetItem* item, int textId, const QString& output) {
    if (!item) return;
    item->setData(3, SkipTextRole, output.isEmpty() ? QVariant() : QVariant(textId));
    item->setData(3, SkipOutputRole, output.isEmpty() ? QVariant() : QVariant(output));
    if (!output.isEmpty()) item->setToolTip(3, Tx(static_cast<TextId>(textId)).arg(output));
}

void TMainWindow::SetItemStatus(QTreeWidgetItem* item, const QString& status) {
    if (!item) return;
    item->setData(3, Qt::UserRole, status);
    QString shown = status;
    if (status == QLatin1String("Success"))
        shown = Tx(TextId::StatusSuccess);
    else if (status == QLatin1String("Skip"))
        shown = Tx(TextId::StatusSkip);
    else if (status == QLatin1String("Error"))
        shown = Tx(TextId::StatusError);
    item->setText(3, shown);
}
