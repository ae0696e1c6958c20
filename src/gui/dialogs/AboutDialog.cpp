// The About box.
#include "gui/dialogs/AboutDialog.h"
#include "core/lang/Texts.h"

#include "core/io/DataPaths.h"
#include "core/io/IniFile.h"
#include "core/lang/LanguageFile.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/DialogLook.h"
#include "gui/common/Seams.h"
#include "gui/common/ToolPictures.h"
#include "gui/dialogs/DesktopShell.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

namespace {

// The About box's own keys of the current language file; the English texts while the language
// is English or the name could leave the language folder.
QString Text(TextId id) {
    // The table entry supplies both the lookup key and the English fallback, so a caller names
    // nothing but the id.
    const TextEntry& e = TextEntryOf(id);
    return QString::fromStdString(AboutBoxText(AppDir, CurrentLanguage, e.Key, e.English));
}

} // namespace

// Every widget is created with the dialog as its parent, so Qt deletes them with it and there is
// no destructor to write. The layouts are filled once all the widgets exist.
TAboutDialog::TAboutDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AboutForm"));

    ImageLogo = new QLabel(this);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setPixmap(MakeAppIcon().pixmap(64, 64));
    ImageLogo->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the dialog watches the logo's events and eventFilter
    // turns a left-button release into ImageLogoClick.
    ImageLogo->installEventFilter(this);
    // A picture has no text for a screen reader to speak, so it gets a name of its own.
    ImageLogo->setAccessibleName(Text(TextId::AboutLogo));

    LabelProduct = new QLabel(QString::fromStdString(ProductName), this);
    LabelProduct->setObjectName(QStringLiteral("LabelProduct"));
    // Changing a copy of the label's font keeps its family; the label shows the new size and
    // weight once setFont hands the copy back.
    QFont big = LabelProduct->font();
    big.setPointSize(14);
    big.setBold(true);
    LabelProduct->setFont(big);

    LabelVersion = new QLabel(VersionLine(), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);

    LabelDescription = new QLabel(Text(TextId::AboutDescription), this);
    LabelDescription->setObjectName(QStringLiteral("LabelDescription"));
    LabelDescription->setWordWrap(true);
    // Wrapped text needs a width to be measured at; without one a larger font pushes it out.
    LabelDescription->setMinimumWidth(260);

    LabelCredits = new QLabel(Text(TextId::AboutCredits), this);
    LabelCredits->setObjectName(QStringLiteral("LabelCredits"));
    LabelCredits->setWordWrap(true);

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Buttons in a QDialog are auto-default at first, and the focused one would then take
        // Enter. With that off, Enter stays with ButtonOK.
        b->setAutoDefault(false);
        ApplyFlatLook(b, FlatLook);
        return b;
    };
    ButtonHelp = button("ButtonHelp", Text(TextId::AboutHelp));
    ButtonWebSite = button("ButtonWebSite", Text(TextId::AboutWebSite));
    ButtonEmail = button("ButtonEmail", Text(TextId::AboutEmail));
    // A hidden button takes no room in the layout, so the row closes up without a gap.
    ButtonEmail->setVisible(!SupportMailAddress.empty());
    ButtonOK = button("ButtonOK", Text(TextId::AboutOK));
    ButtonOK->setDefault(true);

    // The callable is captured by value because the connections outlive this constructor.
    auto guarded = [](std::function<void()> f) { return [f] { RunGuarded(f); }; };
    connect(ButtonHelp, &QPushButton::clicked, this, guarded([this] { ButtonHelpClick(); }));
    connect(ButtonWebSite, &QPushButton::clicked, this, guarded([this] { ButtonWebSiteClick(); }));
    connect(ButtonEmail, &QPushButton::clicked, this, guarded([this] { ButtonEmailClick(); }));
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(LabelProduct);
    texts->addWidget(LabelVersion);
    texts->addSpacing(8);
    texts->addWidget(LabelDescription);
    texts->addWidget(LabelCredits);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(ImageLogo, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonHelp);
    buttons->addWidget(ButtonWebSite);
    buttons->addWidget(ButtonEmail);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    auto* all = new QVBoxLayout(this);
    // The upper part takes spare height, and the stretch under the credits absorbs it, so the
    // texts stay together at the top.
    all->addLayout(top, 1);
    all->addSpacing(8);
    all->addLayout(buttons);

    SetFixedDialogFrame(this, Text(TextId::AboutTitle), 400, 220);
}

// Part 0 is the dotted version and part 1 the build: "1.23.0" and "1" give "v1.23.0 build 1" after
// the product name.
QString TAboutDialog::VersionLine() {
    return QString::fromStdString(ProductName) + QStringLiteral(" v") + GetVersionText(0) +
           QStringLiteral(" build ") + GetVersionText(1);
}

QString TAboutDialog::WebSiteTarget() {
    if (HomePageAddress.empty()) return {};
    return QString::fromStdString(HomePageAddress) + QStringLiteral("?v") + GetVersionText(0) +
           QLatin1Char('.') + GetVersionText(1);
}

// Opens the plain home page, without the version query that WebSiteTarget adds.
void TAboutDialog::ImageLogoClick() {
    OpenURL(QString::fromStdString(HomePageAddress));
}

void TAboutDialog::ButtonHelpClick() {
    ShowHelp(QCoreApplication::applicationFilePath());
}

void TAboutDialog::ButtonWebSiteClick() {
    OpenURL(WebSiteTarget());
}

void TAboutDialog::ButtonEmailClick() {
    // Hiding the button does not stop a direct call to this public method, so the address is
    // tested here too; otherwise a bare "mailto:" would be opened.
    if (!SupportMailAddress.empty())
        OpenURL(QStringLiteral("mailto:") + QString::fromStdString(SupportMailAddress));
}

bool TAboutDialog::eventFilter(QObject* watched, QEvent* event) {
    // The type test must come before the cast, since QMouseEvent is the right class for mouse
    // events but not for the others that pass through here.
    if (watched == ImageLogo && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        RunGuarded([this] { ImageLogoClick(); });
    // The release is passed on rather than swallowed, so the label still does its own handling
    // after the click has been acted on.
    return QDialog::eventFilter(watched, event);
}
