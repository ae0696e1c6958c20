// The file list's commands: adding (dialog and drops), identifying, removing, toolbar picture.
#include "core/Errors.h"
#include "core/identify/Identify.h"
#include "core/identify/MpegHeader.h"
#include "core/identify/SheetLength.h"
#include "core/identify/WavHeader.h"
#include "core/io/FileSize.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "core/settings/SettingsKeys.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"
#include "gui/mainwindow/FileDropTarget.h"
#include "gui/mainwindow/FileListIndex.h"
#include "gui/mainwindow/FolderAdd.h"
#include "gui/mainwindow/MainWindow.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr int RemovePictureUsable = 1;
constexpr int RemovePictureUnusable = 7;

// The readers and the size lookup take a path as bytes in the encoding of native file calls, so a
// QString is converted here before it reaches them.
std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Builds Qt's name filter form, where the patterns stand in parentheses with spaces between them:
// a name "Sound" with the patterns *.a and *.b gives "Sound (*.a *.b)".
QString FilterOf(const QString& name, const std::vector<const char*>& patterns) {
    QStringList globs;
    for (const char* p : patterns)
        globs << QString::fromLatin1(p);
    return name + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QStringList OpenFilters(int32_t action) {
    const auto types = SupportedSourceTypes();
    // Relies on the supported types never being empty and on the wave type standing first among
    // them.
    const QString wave = FilterOf(QString::fromLatin1(types.front().Name), types.front().Patterns);
    const QString all = Tx(TextId::OpenAllFiles) + QStringLiteral(" (*)");
    // The WAV to MP3 command asks for what it can convert.
    if (action == 0) return {wave, all};
    std::vector<const char*> every;
    QStringList filters;
    for (const TSourceType& type : types) {
        every.insert(every.end(), type.Patterns.begin(), type.Patterns.end());
        filters << FilterOf(QString::fromLatin1(type.Name), type.Patterns);
    }
    // Put in front only after the loop, because its patterns are collected there. Three types thus
    // give five filters: all supported, the three types, all files.
    filters.prepend(FilterOf(Tx(TextId::OpenAllSupported), every));
    filters << all;
    return filters;
}

} // namespace

void TMainWindow::Addfile1Click(QObject* Sender) {
    OpenFilesRequest request;
    request.Title = Tx(TextId::OpenTitle);
    request.NameFilters = OpenFilters(PendingConversion.Action);
    request.ReadOnlyTicked = true;
    // Albums sit side by side: the next one is most likely beside the last one chosen.
    request.Folder = QString::fromStdString(ReadKey(IniFile(SettingsFile()), Keys::AddFilesFolder));
    const QStringList chosen = AskOpenFiles(this, request);
    // A cancelled dialog skips the adding and leaves the remembered folder as it was, but the
    // steps after this block still run.
    if (!chosen.isEmpty() && !chosen.first().isEmpty()) {
        TAddBatch batch(*this);
        for (const QString& path : chosen)
            AddFileToList(path, MainListView);
        batch.Finish();
        // Only a convenience: a settings file that cannot be written costs the user nothing here.
        try {
            IniFile ini(SettingsFile());
            TKeyWrites()
                .Set(Keys::AddFilesFolder, QFileInfo(chosen.first()).absolutePath().toStdString())
                .WriteTo(ini);
        } catch (const TslnError&) {
        }
    }
    UpdateToolButtons();
    // Comes before the check of ConvertPending: with no row in the list there is nothing a waiting
    // conversion could work on.
    if (MainListView->topLevelItemCount() == 0) ResetConvertStruct();
    // Carries on with a conversion that was asked for before the files were chosen. Rows listed
    // earlier are enough for this, even when the dialog added none.
    if (PendingConversion.ConvertPending) ToolButton3ConvertClick(Sender);
}

void TMainWindow::AddFileToList(const QString& Path, QTreeWidget* List) {
    AddFileToList(Path, IdentifyFile(Path), List);
}

// Ends in one of three ways: refused as unsupported, refused as already listed, or appended as a
// row. Taking the type from the caller saves a drop from reading each file twice.
void TMainWindow::AddFileToList(const QString& Path, const TIdentifyResult& Type,
                                QTreeWidget* List) {
    if (!Type.Supported()) {
        if (AddBatchOpen) {
            RefusedFiles.push_back({Path, false, Type.RefusedChannels});
        } else {
            // Outside a batch the list of refusals serves as a one-entry buffer, so that
            // RefusalMessage words this case too. It is emptied again before the box opens, so the
            // entry cannot turn up in a later message.
            RefusedFiles.clear();
            RefusedFiles.push_back({Path, false, Type.RefusedChannels});
            const QString message = RefusalMessage();
            RefusedFiles.clear();
            ShowWarningBox(message);
        }
        return;
    }
    TFileListIndex& index = TFileListIndex::Of(List);
    // The same keys serve the lookup and the new row, so a later duplicate is compared with
    // exactly what was stored here.
    const TFileKeys keys = FileKeysFor(Path);
    if (index.Contains(keys)) {
        if (AddBatchOpen)
            RefusedFiles.push_back({Path, true});
        else
            ShowWarningBox(Path + MessageTexts[1]);
        return;
    }
    AppendFileItem(List, Path, Type.Type, Type.Tracks, Type.Seconds, FindFileSize(NativePath(Path)),
                   keys);
}

TIdentifyResult TMainWindow::IdentifyFile(const QString& Path) {
    return IdentifyWithLength(NativePath(Path));
}

TIdentifyResult TMainWindow::TestWAVFile(const QString& Path) {
    TWavHeader reader;
    TIdentifyResult result;
    // A file that loads without a valid header is no read error: ReadError stays false and the
    // type keeps its default.
    result.ReadError = !reader.Load(NativePath(Path));
    if (reader.HeaderValid) result.Type = TFileType::WAV;
    return result;
}

TIdentifyResult TMainWindow::TestMPEGFile(const QString& Path) {
    TMpegHeader reader;
    TIdentifyResult result;
    result.ReadError = !reader.Load(NativePath(Path));
    if (!result.ReadError && reader.IsValidAudio()) result.Type = TFileType::MP3;
    return result;
}

void TMainWindow::UpdateToolButtons() {
    const bool selected = MainListView->selectionModel()->hasSelection();
    SetToolButtonImage(ToolButton2Del, selected ? RemovePictureUsable : RemovePictureUnusable);
}

// The two pairs follow different conditions: with three rows and none selected, Remove All is
// usable while Remove Selected and the toolbar button are not.
void TMainWindow::UpdateRemoveCommands() {
    const bool selected = MainListView->selectionModel()->hasSelection();
    const bool any = MainListView->topLevelItemCount() > 0;
    for (QAction* a : {RemoveSelected1, RemoveSelected2})
        a->setEnabled(selected);
    for (QAction* a : {RemoveAll1, RemoveAll2})
        a->setEnabled(any);
    ToolButton2Del->setEnabled(selected);
    UpdateToolButtons();
}

void TMainWindow::RemoveSelected1Click(QObject*) {
    // First selected to last, as the list shows them.
    QList<QTreeWidgetItem*> doomed;
    for (int row = 0; row < MainListView->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = MainListView->topLevelItem(row);
        if (item->isSelected()) doomed << item;
    }
    // Deleting an item takes it out of the tree and moves the later rows up, so deleting inside
    // the loop above would skip the row after each removed one.
    for (QTreeWidgetItem* item : doomed)
        delete item;
    UpdateToolButtons();
}

void TMainWindow::RemoveAll1Click(QObject*) {
    // The tree deletes its items here, so no pointer to a row may be used afterwards.
    MainListView->clear();
    UpdateToolButtons();
}

void TMainWindow::MainListViewClick(QObject*) {
    UpdateToolButtons();
}

void TMainWindow::RegisterDropTarget() {
    // A target that is already a direct child of the list ends the call, so registering twice does
    // not handle each drop twice.
    if (MainListView->findChild<TFileDropTarget*>(QString(), Qt::FindDirectChildrenOnly)) return;
    TFileListIndex::Of(MainListView);
    new TFileDropTarget(MainListView, [this](const QStringList& paths) {
        RunGuarded([&] { HandleAppMessage(paths); });
    });
}

void TMainWindow::HandleAppMessage(const QStringList& DroppedPaths) {
    // A folder among them makes the whole drop one folder addition, so the drop's order holds.
    for (const QString& path : DroppedPaths) {
        if (QFileInfo(path).isDir()) {
            AddFolders(DroppedPaths);
            return;
        }
    }
    // A refused path is passed over without a word; the toolbar and any pending conversion are
    // left alone. Files already listed are told in one message.
    TAddBatch batch(*this);
    // Identifying comes first and unsupported files never reach AddFileToList, so the batch can
    // only collect files that are already listed.
    for (const QString& path : DroppedPaths)
        if (const TIdentifyResult type = IdentifyFile(path); type.Supported())
            AddFileToList(path, type, MainListView);
    batch.Finish();
}

// Only the batch that finds none open becomes the outer one. A batch opened inside it neither
// clears nor shows anything, and its refusals join the outer message.
TMainWindow::TAddBatch::TAddBatch(TMainWindow& form) : form_(form), outer_(!form.AddBatchOpen) {
    if (outer_) {
        form_.AddBatchOpen = true;
        form_.RefusedFiles.clear();
    }
}

// Also closes the batch when an exception skips Finish; the refusals collected so far are then
// dropped without a message.
TMainWindow::TAddBatch::~TAddBatch() {
    if (!outer_) return;
    form_.AddBatchOpen = false;
    form_.RefusedFiles.clear();
}

void TMainWindow::TAddBatch::Finish() {
    if (!outer_ || !form_.AddBatchOpen) return;
    // The text is built before the refusals are cleared, and the batch is closed before the box
    // opens, so files added while the box is up are not collected into this finished batch.
    const QString message = form_.RefusalMessage();
    form_.AddBatchOpen = false;
    form_.RefusedFiles.clear();
    if (!message.isEmpty()) ShowWarningBox(message);
}

QString TMainWindow::RefusalMessage() const {
    if (RefusedFiles.empty()) return {};
    if (RefusedFiles.size() == 1) {
        const TRefusedFile& f = RefusedFiles.front();
        if (f.AlreadyListed) return f.Path + MessageTexts[1];
        // The usual refusal stays first; the channel count is the reason a user can act on.
        QString text = MessageTexts[0] + f.Path;
        // Zero channels means that the channel count was not the reason, so no second line is
        // added.
        if (f.Channels) text += QLatin1Char('\n') + Tx(TextId::MsgChannels).arg(f.Channels);
        return text;
    }
    QStringList lines{Tx(TextId::MsgRefusedMany)};
    // With eight refusals the message has seven lines: the heading, five named files and "3" in
    // the closing line. With exactly five the closing line is left out.
    const size_t named = std::min(RefusedFiles.size(), size_t(RefusedNamed));
    for (size_t i = 0; i < named; ++i) {
        const TRefusedFile& f = RefusedFiles[i];
        lines << f.Path + QStringLiteral(": ") + RefusalReason(f.AlreadyListed, f.Channels);
    }
    if (RefusedFiles.size() > named)
        lines << Tx(TextId::MsgAndMore).arg(RefusedFiles.size() - named);
    return lines.join(QLatin1Char('\n'));
}

void TMainWindow::AddFolder1Click(QObject*) {
    const QString folder = AskFolder(this, Tx(TextId::FolderSelect));
    if (!folder.isEmpty()) AddFolders({folder});
}

void TMainWindow::AddFolders(const QStringList& Paths) {
    TFolderAdder::Of(this, MainListView, [this] { UpdateToolButtons(); }).Add(Paths);
}

bool TMainWindow::AddingFolders() const {
    // Looks for an existing adder instead of creating one; before the first folder is added there
    // is none and the answer is false.
    const auto* adder = findChild<TFolderAdder*>(QString(), Qt::FindDirectChildrenOnly);
    return adder && adder->Busy();
}
