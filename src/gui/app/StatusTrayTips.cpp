// Status bar hint texts, the tray icon with its menu and balloon, and the tips of the day.
#include "gui/app/main.h"

void TFormMain::StatusMessageShow(unsigned) {}
void TFormMain::ToolButton1AddMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
void TFormMain::ToolButton2DelMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
void TFormMain::ToolButton3ConvertMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
void TFormMain::ToolButton4OptionMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
void TFormMain::ToolButton5HelpMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
void TFormMain::CreateTrayIcon() {}
void TFormMain::LoadTips() {}
void TFormMain::ShowTips() {}
void TFormMain::FormActivate() {}
void TFormMain::FormHide() {}
void TFormMain::ShowTips1Click(QObject*) {}
void TFormMain::mxTipDialogMainClose(QObject*, bool) {}
void TFormMain::ShowWindowClick(QObject*) {}
void TFormMain::HideWindowClick(QObject*) {}
void TFormMain::Close2Click(QObject*) {}
