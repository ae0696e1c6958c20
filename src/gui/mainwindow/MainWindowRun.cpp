// The Convert commands and the run that converts the list item by item.
#include "core/batch/BatchPlan.h"
#include "core/batch/Playlist.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"
#include "gui/dialogs/BatchWindow.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/MirrorDialog.h"
#include "gui/dialogs/OptionsDialog.h"
#include "gui/dialogs/RunReportWindow.h"
#include "gui/mainwindow/FolderAdd.h"
#include "gui/mainwindow/MainWindow.h"

#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

namespace {

// The coder services the event loop after every chunk, so a Convert command can arrive while a
// run is under way (a shortcut, the tray, a handler called directly). One run at a time.
bool RunActive = false;

struct TSkipReason {
    TextId Text = TextId::SkipExists;
    QString Arg; // empty: no reason to give
};

// Why an item was passed over, in the user's language: the existing MP3 file, or the item's type
// and the action that would convert it.
TSkipReason SkipReasonOf(const TPlannedItem& planned, TExistingRule rule) {
    if (planned.Outcome != TItemOutcome::Skip) return {};
    if (!planned.Reason.empty() && !planned.Output.empty())
        return {rule == TExistingRule::Update ? TextId::SkipNotOlder : TextId::SkipExists,
                QFile::decodeName(QByteArray::fromStdString(planned.Output))};
    if (planned.SkippedType.empty()) return {};
    return {planned.SkippedType == "MP3" ? TextId::SkipMp3 : TextId::SkipOtherAction,
            QString::fromStdString(planned.SkippedType)};
}

} // namespace

void TMainWindow::ToolButton3ConvertClick(QObject* Sender) {
    if (RunActive) return;
    PendingConversion.ConvertPending = true;
    if (MainListView->topLevelItemCount() == 0) {
        // The add-files command comes back here once files are in the list.
        Addfile1Click(Sender);
        return;
    }
    RunConversion();
}

void TMainWindow::MirrorLibrary1Click(QObject*) {
    if (RunActive) return;
    // A sync is a run too: no conversion starts beside it, and the menu item waits for its end.
    RunActive = true;
    MirrorLibrary1->setEnabled(false);
    struct Scope {
        TMainWindow* window;
        ~Scope() {
            RunActive = false;
            window->MirrorLibrary1->setEnabled(true);
            if (window->LedState() == lsBusy) window->SetLedState(lsFree);
        }
    } scope{this};
    auto* dialog = new TMirrorDialog(this);
    dialog->OnSyncStart = [this] { SetLedState(lsBusy); };
    dialog->OnSyncEnd = [this](const TMirrorTotals&) { SetLedState(lsFree); };
    ShowModalForm(dialog);
}

void TMainWindow::LastReport1Click(QObject*) {
    ShowModalForm<TRunReportWindow>(this);
}

void TMainWindow::WAVtoMP31Click(QObject* Sender) {
    if (RunActive) return;
    PendingConversion.Action = PendingConversion.MenuAction = 0;
    ToolButton3ConvertClick(Sender);
}

void TMainWindow::AudioToMP31Click(QObject* Sender) {
    if (RunActive) return;
    PendingConversion.Action = PendingConversion.MenuAction = 1;
    ToolButton3ConvertClick(Sender);
}

void TMainWindow::RunConversion() {
    if (RunActive) return;
    struct RunScope {
        TMainWindow* window;
        explicit RunScope(TMainWindow* w) : window(w) {
            RunActive = true;
            window->MirrorLibrary1->setEnabled(false);
        }
        ~RunScope() {
            if (window->LedState() == lsBusy) window->SetLedState(lsFree);
            ResetConvertStruct();
            RunActive = false;
            window->MirrorLibrary1->setEnabled(true);
        }
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;
    } scope(this);

    // The dialog shows where the first selected item (else the first) would go.
    QTreeWidgetItem* example = MainListView->currentItem();
    if (!example || !example->isSelected()) {
        const QList<QTreeWidgetItem*> selected = MainListView->selectedItems();
        example = selected.isEmpty() ? MainListView->topLevelItem(0) : selected.first();
    }
    if (example) {
        PendingConversion.ExampleSource = QFile::encodeName(example->text(0)).toStdString();
        PendingConversion.ExampleAddedFrom =
            QFile::encodeName(example->data(0, AddedFromRole).toString()).toStdString();
    }
    // What each action would leave behind of the listed audio, by the types the list found.
    PendingConversion.LeftUnconverted = {};
    for (int i = 0; i < MainListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = MainListView->topLevelItem(i);
        const QVariant type = item->data(1, TypeRole);
        if (!type.isValid()) continue;
        const std::string path = QFile::encodeName(item->text(0)).toStdString();
        for (size_t action = 0; action < PendingConversion.LeftUnconverted.size(); ++action)
            if (!ActionConverts(BatchActionFromRequest(int(action)), path,
                                TFileType(type.toInt())) &&
                ActionConverts(TBatchAction::AudioToMp3, path, TFileType(type.toInt())))
                ++PendingConversion.LeftUnconverted[action];
    }
    ShowModalForm<TConvertDialog>(this);
    while (PendingConversion.ShowOptions) {
        ShowModalForm<TOptionsDialog>(this);
        ShowModalForm<TConvertDialog>(this);
    }

    SetLedState(lsBusy);
    const int count = MainListView->topLevelItemCount();
    // A folder that cannot be used would fail every item with the same line: one error instead,
    // before anything starts.
    if (count > 0 && BatchActionFromRequest(PendingConversion.Action) != TBatchAction::None &&
        !PendingConversion.OutputDir.empty())
        if (const std::string why = PrepareOutputFolder(PendingConversion.OutputDir);
            !why.empty()) {
            ShowErrorBox(
                Tx(TextId::RunFolderError).arg(QFile::decodeName(QByteArray::fromStdString(why))));
            SetLedState(lsFree);
            return;
        }
    TBatchRequest request;
    request.Action = BatchActionFromRequest(PendingConversion.Action);
    request.OutputDir = PendingConversion.OutputDir;
    request.KeepStructure = PendingConversion.KeepStructure;
    request.Existing = AppOptions.Existing;
    request.NamePattern = PendingConversion.NamePattern;
    request.PortableNames = PendingConversion.PortableNames;
    request.Tags.Copy = AppOptions.CopyTags;
    request.Tags.CoverFiles = AppOptions.CoverFiles;
    const bool writePlaylist = PendingConversion.WritePlaylist;
    // The plan's items are the list's rows as they stand now; a status written later must find
    // its row whatever order the list shows by then.
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < count; ++i)
        if (QTreeWidgetItem* item = MainListView->topLevelItem(i)) rows.push_back(item);
    for (const QTreeWidgetItem* item : rows)
        request.Items.push_back(
            {QFile::encodeName(item->text(0)).toStdString(),
             QFile::encodeName(item->data(0, AddedFromRole).toString()).toStdString()});
    const TBatchPlan plan = PlanBatch(request);

    if (plan.Count(TItemOutcome::None) < plan.Items.size()) {
        // What the last run said of an item is no answer for this one.
        for (QTreeWidgetItem* item : rows) {
            SetItemStatus(item, QString());
            SetItemSkipReason(item, 0, QString());
            SetItemReason(item, QString());
            SetItemOutput(item, QString());
        }
        std::vector<std::string> written; // the MP3s converted rows wrote
        // Items are matched by position in `rows`: the list cannot change while the window is
        // modal.
        auto* window =
            new TBatchWindow(this, plan, AppOptions, unsigned(std::max(0, AppOptions.Jobs)));
        // A sheet's row stands for all its tracks: one that failed or was cancelled is not hidden
        // by a later one that converted.
        std::map<size_t, int> rowRank;
        window->OnItemDone = [this, &plan, &request, &rows, &rowRank, &written](
                                 size_t index, const QString& status, const QString& reason) {
            const TPlannedItem& planned = plan.Items[index];
            if (planned.ListIndex >= rows.size()) return;
            QTreeWidgetItem* item = rows[planned.ListIndex];
            const int rank = status == QLatin1String("Error")  ? 3
                             : status.isEmpty()                ? 2
                             : status == QLatin1String("Skip") ? 1
                                                               : 0;
            auto [seen, fresh] = rowRank.try_emplace(planned.ListIndex, rank);
            if (!fresh) {
                if (rank < seen->second) return;
                seen->second = rank;
            }
            SetItemStatus(item, status);
            SetItemReason(item, reason);
            // Why it was left alone, in the user's language (and again when the language changes).
            const TSkipReason why = SkipReasonOf(planned, request.Existing);
            SetItemSkipReason(item, int(why.Text), why.Arg);
            if (status == QLatin1String("Success") && !planned.Output.empty()) {
                written.push_back(planned.Output);
                SetItemOutput(item, QFile::decodeName(QByteArray::fromStdString(planned.Output)));
            }
        };
        std::string playlistError;
        if (writePlaylist)
            window->AtRunEnd = [&request, &playlistError](const TConversionRun& run) {
                const std::string path =
                    PlaylistPathFor(run, request.OutputDir, request.Tags, request.PortableNames);
                if (path.empty()) return;
                playlistError = WhyNotRunTarget(run, path);
                if (playlistError.empty())
                    playlistError = WritePlaylist(path, PlaylistEntries(run, request.Tags));
            };
        std::optional<TRunTotals> totals;
        // Made from the run's own items, as its totals are: an item the plan would skip but a
        // Stop left unstarted is a cancelled row, as it is a cancelled count.
        std::vector<TSummaryRow> summaryRows;
        window->OnFinished = [&totals, &summaryRows, &request, window](const TRunTotals& t) {
            totals = t;
            summaryRows = SummaryRowsOf(window->Run(), [&request](const TPlannedItem& planned) {
                const TSkipReason why = SkipReasonOf(planned, request.Existing);
                return why.Arg.isEmpty() ? QString() : Tx(why.Text).arg(why.Arg);
            });
        };
        ShowModalForm(window);
        if (totals) {
            // Where the files went: the folder chosen, else the one folder they share.
            QString where;
            RunOutputFolder.clear();
            if (!written.empty()) {
                std::string folder = request.OutputDir;
                if (folder.empty()) {
                    folder = std::filesystem::path(written.front()).parent_path().string();
                    for (const std::string& out : written)
                        if (std::filesystem::path(out).parent_path().string() != folder)
                            folder.clear();
                }
                RunOutputFolder = QFile::decodeName(QByteArray::fromStdString(folder));
                where = folder.empty()
                            ? Tx(TextId::RunWhereBeside).arg(written.size())
                            : Tx(TextId::RunWhere)
                                  .arg(written.size())
                                  .arg(QFile::decodeName(QByteArray::fromStdString(folder)));
            }
            ReportRun(*totals, summaryRows, where);
        }
        if (!playlistError.empty())
            ShowWarningBox(Tx(TextId::RunPlaylistError)
                               .arg(QFile::decodeName(QByteArray::fromStdString(playlistError))));
    }

    SetLedState(lsFree);
}

void TMainWindow::ReportRun(const TRunTotals& totals, const std::vector<TSummaryRow>& rows,
                            const QString& where) {
    const QString counts = RunCountsText(totals.Converted, totals.Warned, totals.Skipped,
                                         totals.Failed, totals.Cancelled);
    // The status bar keeps where the files went until the next hint; no old hint stays.
    StatusHintCode = ~0u;
    StatusText->setText(where);
    // Files spread beside their sources have no one folder to open.
    OpenOutputFolder->setToolTip(RunOutputFolder);
    OpenOutputFolder->setVisible(!where.isEmpty() && !RunOutputFolder.isEmpty());
    // Someone who left the batch alone learns that it is over, and where the files are.
    if (!isActiveWindow())
        ShowTrayBalloon(Tx(TextId::RunDone),
                        where.isEmpty() ? counts : counts + QLatin1Char('\n') + where,
                        where.isEmpty() ? QString() : RunOutputFolder);
    if (rows.empty()) return;
    ShowModalForm<TRunSummaryWindow>(
        this, Tx(TextId::RunSummary).arg(counts, RunClock(totals.ElapsedMs + 500)), rows);
}
