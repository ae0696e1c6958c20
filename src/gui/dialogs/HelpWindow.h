#pragma once
// The bundled guide in a window of the program's own, so help works on a desktop without a web
// browser. Pages of the guide open inside it; links that leave the guide go to the desktop.
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the page (a local file, optionally with a fragment) in the help window, creating it
    // when none is open, and brings the window to the front. While a modal dialog is open the
    // window belongs to it, as anything else would be blocked by it; otherwise to the main window.
    static THelpWindow* Open(const QUrl& page);
    // The window open now, if any.
    static THelpWindow* Current();
    // The window that owns the help window when no dialog is open (the main window): the help
    // window then never keeps the program running on its own.
    static void SetDefaultOwner(QWidget* owner);

    QUrl Page() const;

private:
    explicit THelpWindow(QWidget* owner);
    void ShowPage(const QUrl& page);
    void LinkClicked(const QUrl& link);
    void ApplyTexts();

    QTextBrowser* HelpBrowser = nullptr;
    QToolButton* HelpBack = nullptr;
    QToolButton* HelpForward = nullptr;
    QToolButton* HelpContents = nullptr;
    QUrl FirstPage;
};

// Hands an address to the desktop (browser, mail program, file manager); when the desktop has
// nothing to open it with, says so in a warning box.
void OpenOutside(const QUrl& url);
