/*
 * Sets the look of dialog controls and the frame of dialogs through plain Qt widget calls. The
 * functions keep no state of their own; what they set lives in the widget passed in.
 */
#include "gui/settings/DialogLook.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

void ApplyFlatLook(QWidget* control, bool flat) {
    control->setProperty(FlatLookProperty, flat);
    if (auto* button = qobject_cast<QPushButton*>(control))
        button->setFlat(flat);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setFlat(flat);
}

void SetEditBackground(QWidget* edit, QPalette::ColorRole systemRole) {
    // The Active colour goes into all three groups, so a disabled or unfocused edit does not fall
    // back to another shade.
    const QColor colour = QApplication::palette().color(QPalette::Active, systemRole);
    QPalette palette = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    edit->setPalette(palette);
    // A spin box draws through its inner line edit, which keeps its own palette.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(edit))
        if (auto* inner = spin->findChild<QLineEdit*>()) inner->setPalette(palette);
}

void SetFixedDialogFrame(QDialog* dialog, const QString& caption, int clientWidth,
                         int clientHeight) {
    dialog->setWindowTitle(caption);
    // CustomizeWindowHint drops the default title bar buttons, leaving those listed. Setting flags
    // hides a visible window, so call this before showing.
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    dialog->setFixedSize(clientWidth, clientHeight);
    dialog->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    dialog->setSizeGripEnabled(false);
}
