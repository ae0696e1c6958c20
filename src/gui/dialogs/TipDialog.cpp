/*
 * Builds a small window with a picture beside the tip and, below them, the start-up box and two
 * buttons. Tips has to be filled before the first show, because showEvent calls StartShowing only
 * while started_ is false. StartShowing seeds the generator and passes to ShowRandomTip when there
 * are tips; NextClick draws again the same way. Accepting and rejecting the dialog both end in
 * finished, which is passed on as Closed with the state of the box.
 */
#include "gui/dialogs/TipDialog.h"
#include "gui/common/UiTexts.h"

#include "gui/common/DialogLook.h"
#include "gui/common/ToolPictures.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>

namespace {
constexpr int ClientWidth = 432;
constexpr int ClientHeight = 220;
} // namespace

TTipDialog::TTipDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("mxTipDialogMain"));
    setWindowTitle(Tx(TextId::TipTitle));
    setFont(DialogFont(owner));
    // A fixed frame with a title bar and no buttons on it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // The picture column on the workspace colour, the tip on white.
    auto* pictureColumn = new QFrame(this);
    pictureColumn->setObjectName(QStringLiteral("TipPicturePanel"));
    pictureColumn->setAutoFillBackground(true);
    QPalette workspace = pictureColumn->palette();
    workspace.setColor(QPalette::Window, QColor(0xAB, 0xAB, 0xAB));
    pictureColumn->setPalette(workspace);
    pictureColumn->setFixedWidth(56);
    ImageTip = new QLabel(pictureColumn);
    ImageTip->setObjectName(QStringLiteral("ImageTip"));
    ImageTip->setPixmap(MakeAppIcon().pixmap(32, 32));
    ImageTip->setFixedSize(32, 32);
    ImageTip->setAccessibleName(TxPlain(TextId::TipPicture));
    auto* pictureLayout = new QVBoxLayout(pictureColumn);
    pictureLayout->setContentsMargins(12, 12, 12, 12);
    pictureLayout->addWidget(ImageTip, 0, Qt::AlignHCenter | Qt::AlignTop);
    pictureLayout->addStretch(1);

    auto* tipArea = new QFrame(this);
    tipArea->setObjectName(QStringLiteral("TipArea"));
    tipArea->setAutoFillBackground(true);
    QPalette white = tipArea->palette();
    white.setColor(QPalette::Window, Qt::white);
    // Set along with the background, since a dark desktop theme could otherwise leave light text
    // on white.
    white.setColor(QPalette::WindowText, Qt::black);
    tipArea->setPalette(white);

    LabelHeading = new QLabel(Tx(TextId::TipHeading), tipArea);
    LabelHeading->setObjectName(QStringLiteral("LabelHeading"));
    QFont heading(QStringLiteral("Times New Roman"));
    heading.setStyleHint(QFont::Serif);
    heading.setBold(true);
    // pointSize is -1 for a font sized in pixels, and the heading then takes 14 points; a 9-point
    // dialog font gives 15.
    heading.setPointSize(font().pointSize() > 0 ? font().pointSize() + 6 : 14);
    LabelHeading->setFont(heading);

    LabelTip = new QLabel(tipArea);
    LabelTip->setObjectName(QStringLiteral("LabelTip"));
    LabelTip->setWordWrap(true);
    LabelTip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelTip->setTextFormat(Qt::PlainText);

    auto* tipLayout = new QVBoxLayout(tipArea);
    tipLayout->setContentsMargins(10, 10, 10, 10);
    tipLayout->addWidget(LabelHeading);
    tipLayout->addSpacing(6);
    tipLayout->addWidget(LabelTip, 1);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(pictureColumn);
    panelLayout->addWidget(tipArea, 1);

    CheckBoxStartup = new QCheckBox(Tx(TextId::TipStartup), this);
    CheckBoxStartup->setObjectName(QStringLiteral("CheckBoxStartup"));
    CheckBoxStartup->setChecked(true);
    ButtonNext = new QPushButton(Tx(TextId::TipNext), this);
    ButtonNext->setObjectName(QStringLiteral("ButtonNext"));
    // Enter keeps closing the dialog even while this button has the focus; Space still presses it.
    ButtonNext->setAutoDefault(false);
    ButtonClose = new QPushButton(Tx(TextId::TipClose), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckBoxStartup);
    buttons->addStretch(1);
    buttons->addWidget(ButtonNext);
    buttons->addWidget(ButtonClose);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(8, 8, 8, 8);
    all->addWidget(panel, 1);
    all->addLayout(buttons);
    // ClientWidth x ClientHeight is the smallest size: a larger font or a longer translation of
    // the box and the buttons makes the dialog grow.
    all->activate();
    // The larger value counts in each direction: a layout minimum of 470 x 200 gives a dialog of
    // 470 x 220.
    setMinimumSize(all->minimumSize().expandedTo(QSize(ClientWidth, ClientHeight)));
    resize(minimumSize());

    connect(ButtonNext, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::finished, this, [this] { emit Closed(ShowAtStartup()); });

    // Both ends of the distribution are included, so a count of 5 draws 0 to 4. A count of 0 would
    // be an invalid range, which is why callers test for an empty list first.
    RandomIndex = [this](qsizetype count) {
        return qsizetype(std::uniform_int_distribution<qsizetype>(0, count - 1)(generator_));
    };

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool TTipDialog::ShowAtStartup() const {
    return CheckBoxStartup->isChecked();
}

void TTipDialog::SetShowAtStartup(bool on) {
    CheckBoxStartup->setChecked(on);
}

void TTipDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event comes again when a hidden window returns; the tip on display then stays as it
    // was.
    if (!started_) StartShowing();
}

// Sets started_ itself, so a direct call before the window is shown keeps showEvent from drawing a
// second tip.
void TTipDialog::StartShowing() {
    started_ = true;
    generator_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    ButtonNext->setEnabled(Tips.size() > 1);
    if (Tips.isEmpty())
        LabelTip->setText(Tx(TextId::TipEmpty));
    else
        ShowRandomTip();
}

void TTipDialog::NextClick() {
    if (!Tips.isEmpty()) ShowRandomTip();
}

// Needs a non-empty Tips, which both callers check. Earlier draws are not remembered, so a tip can
// come twice in a row.
void TTipDialog::ShowRandomTip() {
    qsizetype index = RandomIndex(Tips.size());
    // RandomIndex can be replaced from outside, so a result out of range falls back to the first
    // tip.
    if (index < 0 || index >= Tips.size()) index = 0;
    LabelTip->setText(Tips.at(index));
}
