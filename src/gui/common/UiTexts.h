#pragma once
// The texts the windows show, in the language chosen in View > Language (English built in).
// Windows read them when they are created; the main window applies them again when the language
// changes. How to add a text: see core/lang/TextTable.inc.
#include "core/lang/Texts.h"
#include "gui/common/AppState.h"

#include <QString>

#include <cstdint>
#include <string>

// The text in the current language.
QString Tx(TextId id);
// The text without its accelerator mark ("&Cancel" -> "Cancel"), for accessible names and for
// places that show no mnemonics.
QString TxPlain(TextId id);
// A tooltip's text, as rich text so that Qt wraps a long explanation into lines of a readable
// width instead of one line across the screen.
QString TxTip(TextId id);

// A reason the core gave (a failed or skipped item, a refused file) in the current language: the
// core words its reasons in English from a fixed set of forms ("Read Error: <path>: <why>"); a
// form the texts know is put into the language with its parts kept, and a part that is itself a
// known form is translated too. The system's own words (errno texts) stay as the system gave
// them. Anything else comes back as it is.
QString TxReason(const QString& reason);
QString TxReason(const std::string& reason);

// A file size for the list: bytes below 1 KB in the language's word, larger sizes as the
// desktop's locale writes them (1024-based, two decimals).
QString SizeText(uint64_t bytes);

// Loads the texts of a language (a language file under AppDir); English or "" gives the built-in
// texts. Called at start-up and when the user picks a language.
void SetTextLanguage(const std::string& language);
