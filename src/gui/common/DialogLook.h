#pragma once
// The flat and the raised look of the dialogs' controls, and the two edit backgrounds the dialogs
// switch between. Shared by the options dialog, the convert dialog and the conversion window.
#include "core/lang/Texts.h"

#include <QFont>
#include <QPalette>
#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

// Name of the dynamic property that tells which look a control carries (true: flat).
inline const char* const FlatLookProperty = "flatLook";

// Buttons and group boxes lose their raised frames in the flat look; every control carries the
// look in FlatLookProperty, which the style sheet of the program may draw.
void ApplyFlatLook(QWidget* control, bool flat);

// Gives an edit or spin box the system colour of the role as its background, in every state.
void SetEditBackground(QWidget* edit, QPalette::ColorRole systemRole);

// The dialogs' font: the form layout's family at the size of the owner's font (the language
// file's size on the main window), never below 8 points, the size every dialog is laid out for.
QFont DialogFont(const QWidget* owner);

// The title bar with the close box only, and the dialogs' font. Called before the controls are
// laid out, so their sizes are measured in that font.
void SetDialogFrame(QDialog* dialog, const QString& caption);

// The dialog's fixed size: the client size it is laid out for at 8 points, or what its layout
// needs where that is more, so with a larger font or a longer translation nothing is cut. Called
// once the layout is complete and the controls hold their texts.
void FitDialog(QDialog* dialog, int clientWidth, int clientHeight);

// Both of the above, for a dialog whose layout is already complete.
void SetFixedDialogFrame(QDialog* dialog, const QString& caption, int clientWidth,
                         int clientHeight);

// Each explanation (a language key) as the tooltip of the controls it explains: the option and
// the label that names it, so that it shows wherever the pointer rests.
void SetToolTips(std::initializer_list<std::pair<TextId, std::vector<QWidget*>>> explanations);
