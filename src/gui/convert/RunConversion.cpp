// The Convert commands and the run that converts the list item by item.
#include "core/convert/OutputPath.h"
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/app/main.h"
#include "gui/convert/Unit_Convert.h"
#include "gui/convert/Unit_WAVtoMP3.h"
#include "gui/settings/Unit_Option.h"

#include <QFile>
#include <QTreeWidget>

#include <filesystem>
#include <map>
#include <system_error>

namespace {

// The coder services the event loop after every chunk, so a Convert command can arrive while a
// run is under way (a shortcut, the tray, a handler called directly). One run at a time.
bool RunActive = false;

constexpr int StatusColumn = 3;

std::string SameFileKey(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path(path).lexically_normal().string() : canonical.string();
}

bool AnyWavItem(const QTreeWidget* list, int count) {
    for (int i = 0; i < count; ++i)
        if (const QTreeWidgetItem* item = list->topLevelItem(i))
            if (IsWavFileName(QFile::encodeName(item->text(0)).toStdString())) return true;
    return false;
}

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

    // The chosen folder (often the default one, which nobody has made yet) is made before the
    // first item. If that fails the items report "Cannot create file ..." one by one.
    if (TConvertStruct.Action == 0 && !TConvertStruct.OutputDir.empty() &&
        AnyWavItem(MainListView, count)) {
        std::error_code ignored;
        std::filesystem::create_directories(TConvertStruct.OutputDir, ignored);
    }

    // Output file of every item converted in this run -> the item it came from. With one folder
    // for all, two inputs of the same base name would otherwise silently overwrite each other.
    std::map<std::string, std::string> written;

    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = MainListView->topLevelItem(i);
        if (!item) break;
        const std::string source = QFile::encodeName(item->text(0)).toStdString();
        TConvertStruct.SourceFile = source;
        if (TConvertStruct.Action != 0) continue;

        std::string outputKey;
        if (IsWavFileName(source))
            outputKey = SameFileKey(OutputPathFor(source, TConvertStruct.OutputDir));
        const auto earlier = outputKey.empty() ? written.end() : written.find(outputKey);
        if (earlier != written.end()) {
            ShowErrorBox(QString::fromStdString("Cannot convert " + source + ": its output " +
                                                OutputPathFor(source, TConvertStruct.OutputDir) +
                                                " was already written in this run from " +
                                                earlier->second));
        } else {
            // A failure to show one item's window must not end the run.
            RunGuarded([this] { ShowModalForm<TFormWAVtoMP3>(this); });
        }

        if (QTreeWidgetItem* same = MainListView->topLevelItem(i))
            same->setText(StatusColumn, QString::fromStdString(TConvertStruct.ResultStatus));
        if (TConvertStruct.ResultStatus == "Success" && !outputKey.empty())
            written.emplace(outputKey, source);
        TConvertStruct.ResultStatus.clear();
    }

    SetLedState(lsFree);
}
