// The View > Language submenu and applying a language file to the main window.
#include "gui/app/main.h"

void TFormMain::InitLanguage() {
    SetDefaultMessages();
}
void TFormMain::BuildLanguageMenu() {}
void TFormMain::ApplyLanguage(const QString&) {}
void TFormMain::LanguageItemClick(QAction*) {}
