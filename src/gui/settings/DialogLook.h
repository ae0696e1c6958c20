#pragma once
// The flat and the raised look of the dialogs' controls, and the two edit backgrounds the dialogs
// switch between. Shared by the options dialog, the convert dialog and the conversion window.
#include <QPalette>
#include <QString>

class QDialog;
class QWidget;

// Name of the dynamic property that tells which look a control carries (true: flat).
inline const char* const FlatLookProperty = "flatLook";

// Buttons and group boxes lose their raised frames in the flat look; every control carries the
// look in FlatLookProperty, which the style sheet of the program may draw.
void ApplyFlatLook(QWidget* control, bool flat);

// Gives an edit or spin box the system colour of the role as its background, in every state.
void SetEditBackground(QWidget* edit, QPalette::ColorRole systemRole);

// The designed frame of the dialogs: fixed client size, a title bar with the close box only, the
// font of the form layout, centred over the owner.
void SetFixedDialogFrame(QDialog* dialog, const QString& caption, int clientWidth,
                         int clientHeight);
