/*
 * Turns a run into plain records with totals, then into JSON, then into a file. ReportOf copies
 * what it needs out of the run's finished items, so the report does not depend on the run
 * afterwards. ReportJson only formats those records, and WriteReport formats and saves them in one
 * call.
 */
#include "core/batch/RunReport.h"
#include "core/io/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

// Gives 0 for a file that is missing or unreadable. On an error file_size returns the largest
// uintmax_t, which would ruin the byte totals if it were added.
uint64_t SizeOf(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

const char* ResultName(TRunResult result) {
    switch (result) {
    case TRunResult::Success:
        return "success";
    case TRunResult::Skipped:
        return "skipped";
    case TRunResult::Failed:
        return "error";
    // Takes Cancelled and also None, the same grouping as the last branch of the counting in
    // ReportOf, so names and totals agree.
    default:
        return "cancelled";
    }
}

} // namespace

TRunReport ReportOf(const TConversionRun& run) {
    TRunReport report;
    for (const TRunItem& item : run.Items()) {
        // Waiting and running items are left out entirely, so the totals cover finished items
        // only.
        if (item.State != TRunState::Done) continue;
        const TPlannedItem& planned = run.Plan().Items[item.PlanIndex];
        TReportItem r;
        r.Input = planned.Source;
        // The name the item took when its file was written (a number, when another writer had
        // taken the planned one meanwhile), as its result line says.
        r.Output = item.Output.empty() ? planned.Output : item.Output;
        r.Result = ResultName(item.Result);
        r.Reason = item.Result == TRunResult::Success ? item.Warning : item.Reason;
        r.Seconds = item.Seconds;
        r.SourceTrashed = item.SourceTrashed;
        // A trashed source is gone from its place; its size was taken before the run.
        r.InputBytes = item.SourceTrashed ? item.Size : SizeOf(planned.Source);
        if (item.Result == TRunResult::Success) {
            // Read for a success alone: for other results the planned output may name an older
            // file that this run did not write, so OutputBytes stays 0.
            r.OutputBytes = SizeOf(r.Output);
            r.LengthSeconds = item.InputSeconds;
            r.Loudness = item.Loudness;
            ++report.Converted;
            if (!item.Warning.empty()) ++report.Warned;
        } else if (item.Result == TRunResult::Skipped) {
            ++report.Skipped;
        } else if (item.Result == TRunResult::Failed) {
            ++report.Failed;
        } else {
            ++report.Cancelled;
        }
        // Input bytes are summed for skipped, failed and cancelled items too, while output bytes
        // come from successes. The sums must be taken before r is moved into the list.
        report.InputBytes += r.InputBytes;
        report.OutputBytes += r.OutputBytes;
        report.Items.push_back(std::move(r));
    }
    report.Seconds = double(run.ElapsedMs()) / 1000.0;
    return report;
}

std::string ReportJson(const TRunReport& report) {
    using json = nlohmann::ordered_json;
    // An explicit array makes a report without items print [] rather than null. The ordered JSON
    // type keeps the keys in the order they are written here.
    json items = json::array();
    for (const TReportItem& r : report.Items) {
        // Each key is present for every item; a loudness that was not measured becomes null, so a
        // reader can tell it from a measured 0.
        json item = {{"input", r.Input},
                     {"output", r.Output},
                     {"result", r.Result},
                     {"reason", r.Reason},
                     {"seconds", r.Seconds},
                     {"input_bytes", r.InputBytes},
                     {"output_bytes", r.OutputBytes},
                     {"length_seconds", r.LengthSeconds},
                     {"loudness_lufs", r.Loudness ? json(*r.Loudness) : json(nullptr)},
                     {"source_trashed", r.SourceTrashed}};
        items.push_back(std::move(item));
    }
    const json totals = {{"items", report.Items.size()},
                         {"converted", report.Converted},
                         {"converted_with_warnings", report.Warned},
                         {"skipped", report.Skipped},
                         {"failed", report.Failed},
                         {"cancelled", report.Cancelled},
                         {"seconds", report.Seconds},
                         {"input_bytes", report.InputBytes},
                         {"output_bytes", report.OutputBytes}};
    const json doc = {{"items", items}, {"totals", totals}};
    // With the library's default error handler, dump would throw on a name that is not valid UTF-8
    // and no report would be written.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string WriteReport(const std::string& path, const TRunReport& report) {
    const std::string text = ReportJson(report);
    TAtomicFile out(path);
    // Each step returns 0 on success. Commit is reached only after the whole text was written.
    if (const int e = out.Create()) return "Cannot create file " + path + ": " + out.Why(e);
    if (const int e = out.Write(text.data(), text.size()))
        return FailureText("Write error", path, e);
    if (const int e = out.Commit()) return FailureText("Write error", path, e);
    return {};
}
