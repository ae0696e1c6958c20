// The Convert commands and the run that converts the list item by item.
#include "core/convert/BatchPlan.h"
#include "core/convert/Playlist.h"
#include "core/settings/Unit_Util.h"
#include "gui/convert/RunReportForm.h"
#include "gui/app/Seams.h"
#include "gui/app/main.h"
#include "gui/convert/Unit_Convert.h"
#include "gui/convert/Unit_WAVtoMP3.h"
#include "gui/filelist/FolderAdd.h"
#include "gui/lang/UiTexts.h"
#include "gui/settings/Unit_Option.h"

#include <QFile>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// The coder services the event loop after every chunk, so a Convert command can arrive while a
// run is under way (a shortcut, the tray, a handler called directly). One run at a time.
bool RunActive = false;

constexpr int StatusColumn = 3;

} // namespace

void TFormMain::ToolButton3ConvertClick(QObject* Sender) {
    if (RunActive) return;
    TConvertStruct.ConvertPending = true;
    if (MainListView->topLevelItemCount() == 0) {
        // The add-files command comes back here once files are in the list.
        Addfile1Click(Sender);
        return;
    }
    RunConversion();
}

void TFormMain::LastReport1Click(QObject*) {
    ShowModalForm<TFormRunReport>(this);
}

void TFormMain::WAVtoMP31Click(QObject* Sender) {
    if (RunActive) return;
    TConvertStruct.Action = 0;
    ToolButton3ConvertClick(Sender);
}

void TFormMain::RunConversion() {
    if (RunActive) return;
    struct RunScope {
        TFormMain* window;
        explicit RunScope(TFormMain* w) : window(w) { RunActive = true; }
        ~RunScope() {
            if (window->LedState() == lsBusy) window->SetLedState(lsFree);
            ResetConvertStruct();
            RunActive = false;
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
        TConvertStruct.ExampleSource = QFile::encodeName(example->text(0)).toStdString();
        TConvertStruct.ExampleAddedFrom =
            QFile::encodeName(example->data(0, AddedFromRole).toString()).toStdString();
    }
    ShowModalForm<TFormConvert>(this);
    while (TConvertStruct.ShowOptions) {
        ShowModalForm<TFormOptions>(this);
        ShowModalForm<TFormConvert>(this);
    }

    SetLedState(lsBusy);
    const int count = MainListView->topLevelItemCount();
    TBatchRequest request;
    request.Action = BatchActionFromRequest(TConvertStruct.Action);
    request.OutputDir = TConvertStruct.OutputDir;
    request.KeepStructure = TConvertStruct.KeepStructure;
    request.Existing = ExistingRuleFromIndex(TOptionStruct.Existing);
    request.NamePattern = TConvertStruct.NamePattern;
    request.PortableNames = TConvertStruct.PortableNames;
    request.Tags.Copy = TOptionStruct.CopyTags;
    request.Tags.CoverFiles = TOptionStruct.CoverFiles;
    const bool writePlaylist = TConvertStruct.WritePlaylist;
    for (int i = 0; i < count; ++i)
        if (const QTreeWidgetItem* item = MainListView->topLevelItem(i))
            request.Items.push_back(
                {QFile::encodeName(item->text(0)).toStdString(),
                 QFile::encodeName(item->data(0, AddedFromRole).toString()).toStdString()});
    const TBatchPlan plan = PlanBatch(request);

    if (plan.Count(TItemOutcome::None) < plan.Items.size()) {
        // Items are matched by position: the list cannot change while the window is modal.
        auto* window =
            new TFormWAVtoMP3(this, plan, TOptionStruct, unsigned(std::max(0, TOptionStruct.Jobs)));
        // A sheet's row stands for all its tracks: one that failed or was cancelled is not hidden
        // by a later one that converted.
        std::map<size_t, int> rowRank;
        window->OnItemDone = [this, &plan, &request, &rowRank](size_t index, const QString& status,
                                                               const QString& reason) {
            const TPlannedItem& planned = plan.Items[index];
            QTreeWidgetItem* item = MainListView->topLevelItem(int(planned.ListIndex));
            if (!item) return;
            const int rank = status == QLatin1String("Error") ? 3 : status.isEmpty() ? 2
                             : status == QLatin1String("Skip") ? 1 : 0;
            auto [seen, fresh] = rowRank.try_emplace(planned.ListIndex, rank);
            if (!fresh) {
                if (rank < seen->second) return;
                seen->second = rank;
            }
            SetItemStatus(item, status);
            item->setToolTip(StatusColumn, reason);
            // Why an existing MP3 file was left alone, in the user's language.
            const bool existing = planned.Outcome == TItemOutcome::Skip &&
                                  !planned.Reason.empty() && !planned.Output.empty();
            SetItemSkipReason(item,
                              int(request.Existing == TExistingRule::Update ? TextId::SkipNotOlder
                                                                            : TextId::SkipExists),
                              existing ? QFile::decodeName(QByteArray::fromStdString(planned.Output))
                                       : QString());
        };
        std::string playlistError;
        if (writePlaylist)
            window->AtRunEnd = [&request, &playlistError](const TConversionRun& run) {
                const std::string path = PlaylistPathFor(run, request.OutputDir, request.Tags,
                                                         request.PortableNames);
                if (!path.empty())
                    playlistError = WritePlaylist(path, PlaylistEntries(run, request.Tags));
            };
        std::optional<TRunTotals> totals;
        window->OnFinished = [&totals](const TRunTotals& t) { totals = t; };
        ShowModalForm(window);
        if (totals) ReportRun(*totals);
        if (!playlistError.empty())
            ShowWarningBox(Tx(TextId::RunPlaylistError)
                               .arg(QFile::decodeName(QByteArray::fromStdString(playlistError))));
    }

    SetLedState(lsFree);
}

void TFormMain::ReportRun(const TRunTotals& totals) {
    const QString counts = Tx(TextId::RunCounts)
                               .arg(totals.Converted)
                               .arg(totals.Skipped)
                               .arg(totals.Failed)
                               .arg(totals.Cancelled);
    // Someone who left the batch alone learns that it is over.
    if (!isActiveWindow()) ShowTrayBalloon(Tx(TextId::RunDone), counts);
    if (totals.Failed == 0 && totals.Cancelled == 0 && totals.Warnings.empty()) return;
    QString text = Tx(TextId::RunSummary).arg(counts, RunClock(totals.ElapsedMs + 500));
    // Failures first, then files converted with a warning (cut short, say), each with its reason.
    for (const auto* list : {&totals.Failures, &totals.Warnings})
        for (const TRunFailure& failure : *list)
            text += QStringLiteral("\n%1: %2")
                        .arg(QFile::decodeName(QByteArray::fromStdString(failure.Source)),
                             QString::fromStdString(failure.Reason));
    ShowWarningBox(text);
}
