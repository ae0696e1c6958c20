// The (empty) tag editor window.
#include "gui/dialogs/Id3EditorDialog.h"

#include "gui/common/DialogLook.h"
#include "gui/common/UiTexts.h"

#include <QShowEvent>

TId3EditorDialog::TId3EditorDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormID3Editor"));
    SetFixedDialogFrame(this, Tx(TextId::MenuId3Editor), 547, 358);
}

void TId3EditorDialog::showEvent(QShowEvent* event) {
    // Centred on the main window, not wherever the window system would put a dialog.
    if (QWidget* owner = parentWidget()) {
        const QRect frame = owner->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}
