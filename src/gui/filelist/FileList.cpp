// The file list's commands: adding (dialog and drops), identifying, removing, toolbar picture.
#include "core/filelist/Identify.h"
#include "core/filelist/MPEGaudio.h"
#include "core/filelist/WAVfile.h"
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/app/main.h"
#include "gui/filelist/FileDrops.h"
#include "gui/filelist/FileListIndex.h"
#include "gui/filelist/FolderAdd.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QToolButton>
#include <QTreeWidget>

namespace {

constexpr int RemovePictureUsable = 1;
constexpr int RemovePictureUnusable = 7;

// The bytes Qt itself uses for this path on disk, so that readers taking a std::string open the
// same file.
std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QStringList OpenFilters(int32_t action) {
    const QString wave = QStringLiteral("Windows Wave Format(WAV) (*.wav)");
    const QString all = QStringLiteral("All Files(*.*) (*)");
    if (action == 0) return {wave, all};
    // Every format the list takes by content, so a FLAC or Ogg library shows in the first view.
    return {QStringLiteral("All Supported types (*.wav *.flac *.aif *.aiff *.aifc *.ogg *.oga "
                           "*.opus)"),
            wave, all};
}

} // namespace

void TFormMain::Addfile1Click(QObject* Sender) {
    OpenFilesRequest request;
    request.Title = QStringLiteral("Open");
    request.NameFilters = OpenFilters(TConvertStruct.Action);
    request.ReadOnlyTicked = true;
    const QStringList chosen = AskOpenFiles(this, request);
    if (!chosen.isEmpty() && !chosen.first().isEmpty()) {
        for (const QString& path : chosen)
            AddFileToList(path, MainListView);
    }
    UpdateToolButtons();
    if (MainListView->topLevelItemCount() == 0) ResetConvertStruct();
    if (TConvertStruct.ConvertPending) ToolButton3ConvertClick(Sender);
}

// Identifies the file, tests for a duplicate, then appends; a refusal at either test shows a
// warning and appends nothing. FileTypeText is how IdentifyFile hands the type over, so it is
// emptied first and read only in the last step.
void TFormMain::AddFileToList(const QString& Path, QTreeWidget* List) {
    FileTypeText.clear();
    if (!IdentifyFile(Path)) {
        ShowWarningBox(MessageTexts[0] + Path);
        return;
    }
    TFileListIndex& index = TFileListIndex::Of(List);
    const TFileKeys keys = FileKeysFor(Path);
    if (index.Contains(keys)) {
        ShowWarningBox(Path + MessageTexts[1]);
        return;
    }
    AppendFileItem(List, Path, FileTypeText, FindFileSize(NativePath(Path)), keys);
}

bool TFormMain::IdentifyFile(const QString& Path) {
    // The leading :: reaches the free function; the bare name would find this method instead.
    const TIdentifyResult result = ::IdentifyFile(NativePath(Path));
    FileTypeText = QString::fromStdString(result.TypeText(MessageTexts[2].toStdString()));
    return result.Supported();
}

// FileTypeText tells three outcomes apart: a file that fails to load leaves MessageTexts[2], one
// without a valid header leaves it empty, and a valid one leaves "WAV".
bool TFormMain::TestWAVFile(const QString& Path) {
    TWAVfile reader;
    if (!reader.Load(NativePath(Path))) {
        FileTypeText = MessageTexts[2];
        return false;
    }
    FileTypeText = reader.HeaderValid ? QStringLiteral("WAV") : QString();
    return reader.HeaderValid;
}

// Leaves FileTypeText in the same three ways as TestWAVFile, with IsValidAudio deciding between
// "MP3" and empty.
bool TFormMain::TestMPEGFile(const QString& Path) {
    TMPEGaudio reader;
    if (!reader.Load(NativePath(Path))) {
        FileTypeText = MessageTexts[2];
        return false;
    }
    const bool valid = reader.IsValidAudio();
    FileTypeText = valid ? QStringLiteral("MP3") : QString();
    return valid;
}

void TFormMain::UpdateToolButtons() {
    const bool selected = MainListView->selectionModel()->hasSelection();
    // Only the picture changes; the button's enabled state is not touched here, and
    // RemoveSelected1Click without a selection deletes nothing.
    SetToolButtonImage(ToolButton2Del, selected ? RemovePictureUsable : RemovePictureUnusable);
}

void TFormMain::RemoveSelected1Click(QObject*) {
    // First selected to last, as the list shows them.
    QList<QTreeWidgetItem*> doomed;
    // Collected before any is deleted, because a deletion shifts the rows below it: with rows 1
    // and 2 selected, deleting row 1 inside this loop would move the other to row 1 while the loop
    // went on at 2.
    for (int row = 0; row < MainListView->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = MainListView->topLevelItem(row);
        if (item->isSelected()) doomed << item;
    }
    for (QTreeWidgetItem* item : doomed)
        delete item;
    UpdateToolButtons();
}

void TFormMain::RemoveAll1Click(QObject*) {
    MainListView->clear();
    UpdateToolButtons();
}

void TFormMain::MainListViewClick(QObject*) {
    UpdateToolButtons();
}

void TFormMain::RegisterDropTarget() {
    // The target is a child of the list, so finding one there makes a repeated call do nothing.
    if (MainListView->findChild<TFileDropTarget*>(QString(), Qt::FindDirectChildrenOnly)) return;
    TFileListIndex::Of(MainListView);
    new TFileDropTarget(MainListView, [this](const QStringList& paths) {
        RunGuarded([&] { HandleAppMessage(paths); });
    });
}

// Unsupported files are sorted out here first, which spares the user AddFileToList's warning about
// each of them; its warning about a duplicate still appears.
void TFormMain::HandleAppMessage(const QStringList& DroppedPaths) {
    // A folder among them makes the whole drop one folder addition, so the drop's order holds.
    for (const QString& path : DroppedPaths) {
        // isDir follows symbolic links, so a link to a folder counts as a folder.
        if (QFileInfo(path).isDir()) {
            AddFolders(DroppedPaths);
            return;
        }
    }
    // A refused path is passed over without a word; the toolbar and any pending conversion are
    // left alone.
    for (const QString& path : DroppedPaths)
        if (IdentifyFile(path)) AddFileToList(path, MainListView);
}

void TFormMain::AddFolder1Click(QObject*) {
    const QString folder = AskFolder(this, LanguageText("c10001", "Select Folder"));
    if (!folder.isEmpty()) AddFolders({folder});
}

void TFormMain::AddFolders(const QStringList& Paths) {
    TFolderAdder::Of(this).Add(Paths);
}

bool TFormMain::AddingFolders() const {
    // Only looks for an adder, without going through TFolderAdder::Of; a window that has none yet
    // is not adding.
    const auto* adder = findChild<TFolderAdder*>(QString(), Qt::FindDirectChildrenOnly);
    return adder && adder->Busy();
}
