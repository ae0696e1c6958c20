#pragma once
// The About box: the program's picture and name, its version and build, what it does, and buttons
// for the help, the web site and a mail to support.
//
// Its texts follow the language: unless the current language is "english" (in any case), they
// are read from the "string" section of that language's file, each with the English text as
// default:
//   a80000 caption "About Tessaline"       a80004 mail button "&Email"
//   a80001 description                     a80005 close button "&OK"
//   a80002 help button "&Help"             a80006 credits line
//   a80003 web-site button "&Web Site"
#include <QDialog>

class QLabel;
class QPushButton;

class TAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* owner = nullptr);

    QLabel* ImageLogo = nullptr; // a click opens the home page
    QLabel* LabelProduct = nullptr;
    QLabel* LabelVersion = nullptr; // "Tessaline v1.23.0 build 1"
    QLabel* LabelDescription = nullptr;
    QLabel* LabelCredits = nullptr;
    QPushButton* ButtonHelp = nullptr;
    QPushButton* ButtonWebSite = nullptr;
    QPushButton* ButtonEmail = nullptr; // hidden when the build sets no support address
    QPushButton* ButtonOK = nullptr;

    // The text of the version line.
    static QString VersionLine();
    // The address the web-site button opens: the home page with the version appended, or an
    // empty text (the bundled guide) when the build sets no home page.
    static QString WebSiteTarget();

    void ImageLogoClick();
    void ButtonHelpClick();
    void ButtonWebSiteClick();
    void ButtonEmailClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
