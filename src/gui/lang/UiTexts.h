#pragma once
// The texts the windows show, in the language chosen in View > Language (English built in).
// Windows read them when they are created; the main window applies them again when the language
// changes. How to add a text: see core/lang/TextTable.inc.
#include "core/lang/Texts.h"

#include <QString>

#include <string>

// The text in the current language.
QString Tx(TextId id);
// The text without its accelerator mark ("&Cancel" -> "Cancel"), for accessible names and for
// places that show no mnemonics.
QString TxPlain(TextId id);

// Loads the texts of a language (a language file under AppDir); English or "" gives the built-in
// texts. Called at start-up and when the user picks a language.
void SetTextLanguage(const std::string& language);
