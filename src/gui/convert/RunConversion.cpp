// The Convert commands and the run that converts the list item by item.
#include "gui/app/main.h"

void TFormMain::ToolButton3ConvertClick(QObject*) {}
void TFormMain::WAVtoMP31Click(QObject*) {}
void TFormMain::RunConversion() {}
