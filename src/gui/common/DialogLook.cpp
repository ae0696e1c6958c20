#include "gui/common/DialogLook.h"
#include "gui/common/UiTexts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// A flat button draws no bevel, and the styles draw the default button's frame and the focus
// frame on the bevel: without these a flat dialog hides which button Enter presses and where
// Tab went. The frame keeps one width in every state, so nothing moves when the focus does.
const char* const FlatButtonStyle = R"(
QPushButton { border: 2px solid transparent; border-radius: 3px; padding: 2px 8px;
              background: transparent; }
QPushButton:hover { border-color: palette(mid); background: palette(midlight); }
QPushButton:pressed { border-color: palette(dark); background: palette(mid); }
QPushButton:default { border-color: palette(shadow); }
QPushButton:focus { border-color: palette(highlight); }
QPushButton:disabled { border-color: transparent; }
)";

} // namespace

void ApplyFlatLook(QWidget* control, bool flat) {
    control->setProperty(FlatLookProperty, flat);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        button->setFlat(flat);
        button->setStyleSheet(flat ? QString::fromLatin1(FlatButtonStyle) : QString());
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setFlat(flat);
    }
}

void SetEditBackground(QWidget* edit, QPalette::ColorRole systemRole) {
    const QColor colour = QApplication::palette().color(QPalette::Active, systemRole);
    QPalette palette = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    edit->setPalette(palette);
    // A spin box draws through its inner line edit, which keeps its own palette.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(edit))
        if (auto* inner = spin->findChild<QLineEdit*>()) inner->setPalette(palette);
}

QFont DialogFont(const QWidget* owner) {
    constexpr int DesignedPointSize = 8;
    int size = DesignedPointSize;
    if (owner) size = std::max(size, owner->window()->font().pointSize());
    return QFont(QStringLiteral("MS Sans Serif"), size);
}

void SetDialogFrame(QDialog* dialog, const QString& caption) {
    dialog->setWindowTitle(caption);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog->setFont(DialogFont(dialog->parentWidget()));
    dialog->setSizeGripEnabled(false);
}

void FitDialog(QDialog* dialog, int clientWidth, int clientHeight) {
    const QSize designed(clientWidth, clientHeight);
    QSize size = designed;
    if (QLayout* layout = dialog->layout()) {
        layout->activate();
        size = layout->totalSizeHint().expandedTo(designed);
        // Wrapped texts get the height they need at the width the dialog has.
        if (layout->hasHeightForWidth())
            size.setHeight(std::max(size.height(), layout->totalHeightForWidth(size.width())));
    }
    // A frame the user cannot resize, but measured in the font the dialog has.
    dialog->setFixedSize(size);
}

void SetFixedDialogFrame(QDialog* dialog, const QString& caption, int clientWidth,
                         int clientHeight) {
    SetDialogFrame(dialog, caption);
    FitDialog(dialog, clientWidth, clientHeight);
}

void SetToolTips(std::initializer_list<std::pair<TextId, std::vector<QWidget*>>> explanations) {
    for (const auto& [tip, controls] : explanations)
        for (QWidget* control : controls)
            control->setToolTip(TxTip(tip));
}
