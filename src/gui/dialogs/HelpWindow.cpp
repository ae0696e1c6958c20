/*
 * Shows local HTML pages in a single reusable window built around a text browser, and passes every
 * other address to the desktop. Open is the way in: it picks an owner, reuses or replaces the
 * window held by Instance, works out the contents page and loads the page asked for. From then on
 * the browser keeps the history behind Back and Forward, while clicked links come to LinkClicked,
 * which either loads them here or calls OpenOutside. OpenOutside stands apart from the window and
 * can be called without one.
 */
#include "gui/dialogs/HelpWindow.h"

#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The guarded pointer turns null when the window is destroyed, so closing it needs no bookkeeping
// here.
QPointer<THelpWindow>& Instance() {
    static QPointer<THelpWindow> window;
    return window;
}

QToolButton* NamedButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

THelpWindow::THelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    // Closing destroys the window, which empties Instance; the next Open then builds a new one
    // with an empty history.
    setAttribute(Qt::WA_DeleteOnClose);

    HelpBack = NamedButton(this, "HelpBack");
    HelpForward = NamedButton(this, "HelpForward");
    HelpContents = NamedButton(this, "HelpContents");
    HelpBrowser = new QTextBrowser(this);
    HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    // Every link is decided here: the browser would otherwise try to show a web page itself.
    HelpBrowser->setOpenLinks(false);
    HelpBrowser->setOpenExternalLinks(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(HelpBack);
    buttons->addWidget(HelpForward);
    buttons->addWidget(HelpContents);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(HelpBrowser, 1);

    // Both start disabled because there is no history yet; the browser's availability signals
    // connected below switch them from then on.
    HelpBack->setEnabled(false);
    HelpForward->setEnabled(false);
    connect(HelpBack, &QToolButton::clicked, HelpBrowser, &QTextBrowser::backward);
    connect(HelpForward, &QToolButton::clicked, HelpBrowser, &QTextBrowser::forward);
    // FirstPage is read at the click, not now: Open sets it only after construction and may change
    // it on a later call.
    connect(HelpContents, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { ShowPage(FirstPage); }); });
    connect(HelpBrowser, &QTextBrowser::backwardAvailable, HelpBack, &QToolButton::setEnabled);
    connect(HelpBrowser, &QTextBrowser::forwardAvailable, HelpForward, &QToolButton::setEnabled);
    connect(HelpBrowser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { RunGuarded([this, link] { LinkClicked(link); }); });
    auto* back = new QShortcut(QKeySequence::Back, this);
    connect(back, &QShortcut::activated, HelpBrowser, &QTextBrowser::backward);
    auto* forward = new QShortcut(QKeySequence::Forward, this);
    connect(forward, &QShortcut::activated, HelpBrowser, &QTextBrowser::forward);
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    ApplyTexts();
    // Wide enough for the guide's tables, never wider than the screen.
    QSize size(760, 620);
    // A screen with 800 x 600 available gives a limit of 720 x 540, which replaces 760 x 620;
    // without a screen the full size stands.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    resize(size);
}

void THelpWindow::ApplyTexts() {
    setWindowTitle(TxPlain(TextId::HelpTitle));
    HelpBack->setText(Tx(TextId::HelpBack));
    HelpForward->setText(Tx(TextId::HelpForward));
    HelpContents->setText(Tx(TextId::HelpContents));
    HelpBack->setAccessibleName(TxPlain(TextId::HelpBack));
    HelpForward->setAccessibleName(TxPlain(TextId::HelpForward));
    HelpContents->setAccessibleName(TxPlain(TextId::HelpContents));
    HelpBrowser->setAccessibleName(TxPlain(TextId::HelpTitle));
}

namespace {
// Guarded as well: once the owner is destroyed this reads as null, and Open makes a window without
// a parent.
QPointer<QWidget>& DefaultOwner() {
    static QPointer<QWidget> owner;
    return owner;
}
} // namespace

void THelpWindow::SetDefaultOwner(QWidget* owner) {
    DefaultOwner() = owner;
}

THelpWindow* THelpWindow::Current() {
    return Instance();
}

THelpWindow* THelpWindow::Open(const QUrl& page) {
    // Owned by the main window otherwise, so it never keeps the program running on its own.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = DefaultOwner().data();
    QPointer<THelpWindow>& window = Instance();
    // A window that belongs to another owner would stay blocked (or vanish with its dialog).
    if (window && window->parentWidget() != owner) {
        // With WA_DeleteOnClose, close only schedules the deletion. Deleting at once empties the
        // guarded pointer, so the test below creates the replacement under the right owner.
        window->close();
        delete window.data();
    }
    if (!window) window = new THelpWindow(owner);
    // The contents page is index.html in the page's own folder: for help/converting.html#progress
    // it is help/index.html. If no such file exists, the page itself without its fragment takes
    // that role.
    window->FirstPage = page.adjusted(QUrl::RemoveFragment | QUrl::RemoveFilename)
                            .resolved(QUrl(QStringLiteral("index.html")));
    if (!QFileInfo(window->FirstPage.toLocalFile()).isFile())
        window->FirstPage = page.adjusted(QUrl::RemoveFragment);
    window->ShowPage(page);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QUrl THelpWindow::Page() const {
    return HelpBrowser->source();
}

void THelpWindow::ShowPage(const QUrl& page) {
    HelpBrowser->setSource(page);
}

// Links are resolved against the page on show, so "#progress" stays on that page and
// "options.html" means its neighbour. The suffix comes from the path alone, so a fragment does not
// hide the "html".
void THelpWindow::LinkClicked(const QUrl& link) {
    const QUrl target = HelpBrowser->source().resolved(link);
    // Pages of the guide stay here; anything else (web, mail, other files) is the desktop's.
    const QString suffix = QFileInfo(target.path()).suffix().toLower();
    if (target.isLocalFile() && (suffix == QLatin1String("html") || suffix == QLatin1String("htm")))
        ShowPage(target);
    else
        OpenOutside(target);
}

void OpenOutside(const QUrl& url) {
    if (QDesktopServices::openUrl(url)) return;
    // Local files are shown as paths with the platform's separators, other addresses in their
    // readable form.
    const QString shown =
        url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toDisplayString();
    // A folder wants a file manager, not the web browser the other addresses want.
    const bool folder = url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
    ShowWarningBox(Tx(folder ? TextId::HelpNoFolderProgram : TextId::HelpNoProgram).arg(shown));
}
