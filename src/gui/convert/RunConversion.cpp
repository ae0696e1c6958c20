// The Convert commands and the run that converts the list item by item.
#include "core/convert/BatchPlan.h"
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/app/main.h"
#include "gui/convert/Unit_Convert.h"
#include "gui/convert/Unit_WAVtoMP3.h"
#include "gui/filelist/FolderAdd.h"
#include "gui/lang/UiTexts.h"
#include "gui/settings/Unit_Option.h"

#include <QFile>
#include <QTreeWidget>

namespace {

// The coder services the event loop after every chunk, so a Convert command can arrive while a
// run is under way (a shortcut, the tray, a handler called directly). One run at a time.
bool RunActive = false;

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
    for (int i = 0; i < count; ++i)
        if (const QTreeWidgetItem* item = MainListView->topLevelItem(i))
            request.Items.push_back(
                {QFile::encodeName(item->text(0)).toStdString(),
                 QFile::encodeName(item->data(0, AddedFromRole).toString()).toStdString()});
    const TBatchPlan plan = PlanBatch(request);

    for (size_t i = 0; i < plan.Items.size(); ++i) {
        const TPlannedItem& planned = plan.Items[i];
        TConvertStruct.SourceFile = planned.Source;
        switch (planned.Outcome) {
        case TItemOutcome::None:
            continue;
        case TItemOutcome::Error:
            ShowErrorBox(QString::fromStdString(FailureText(planned)));
            break;
        default:
            // A failure to show one item's window must not end the run.
            RunGuarded([this, &planned] { ShowModalForm<TFormWAVtoMP3>(this, planned); });
            break;
        }
        if (QTreeWidgetItem* same = MainListView->topLevelItem(int(i))) {
            SetItemStatus(same, QString::fromStdString(TConvertStruct.ResultStatus));
            // Why an existing MP3 file was left alone.
            QString why;
            if (planned.Outcome == TItemOutcome::Skip && !planned.Reason.empty())
                why = Tx(request.Existing == TExistingRule::Update ? TextId::SkipNotOlder
                                                                   : TextId::SkipExists)
                          .arg(QFile::decodeName(QByteArray::fromStdString(planned.Output)));
            same->setToolTip(3, why); // the Status column
        }
        TConvertStruct.ResultStatus.clear();
    }

    SetLedState(lsFree);
}
