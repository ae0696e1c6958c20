// The file list's commands: adding (dialog and drops), identifying, removing, toolbar picture.
#include "gui/app/main.h"

void TFormMain::Addfile1Click(QObject*) {}
void TFormMain::AddFileToList(const QString&, QTreeWidget*) {}
bool TFormMain::IdentifyFile(const QString&) {
    return false;
}
bool TFormMain::TestWAVFile(const QString&) {
    return false;
}
bool TFormMain::TestMPEGFile(const QString&) {
    return false;
}
void TFormMain::UpdateToolButtons() {}
void TFormMain::RemoveSelected1Click(QObject*) {}
void TFormMain::RemoveAll1Click(QObject*) {}
void TFormMain::MainListViewClick(QObject*) {}
void TFormMain::RegisterDropTarget() {}
void TFormMain::HandleAppMessage(const QStringList&) {}
