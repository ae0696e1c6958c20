#pragma once
// What a conversion run did, item by item, in a form that outlives the run: written as JSON by
// `tessaline-cli convert --report`, kept and shown by the window for its last run.
#include "core/batch/ConversionRun.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TReportItem {
    std::string Input;
    std::string Output; // where the MP3 went, or would have gone
    std::string Result; // "success", "skipped", "error" or "cancelled"
    std::string Reason; // why it was skipped or failed; a success's warning
    double Seconds = 0;
    uint64_t InputBytes = 0;
    uint64_t OutputBytes = 0;       // of a success's MP3
    double LengthSeconds = 0;       // the input's length, when known
    std::optional<double> Loudness; // in LUFS, when it was measured
    bool SourceTrashed = false;
};

struct TRunReport {
    std::vector<TReportItem> Items; // in list order
    size_t Converted = 0, Skipped = 0, Failed = 0, Cancelled = 0;
    size_t Warned = 0; // of Converted, those with a warning
    double Seconds = 0;
    uint64_t InputBytes = 0, OutputBytes = 0;
};

// The report of an ended run (of the items it has ended so far, for one still going).
TRunReport ReportOf(const TConversionRun& run);
// As JSON: {"items":[{...}], "totals":{...}}; the totals' "converted" counts every success and
// "converted_with_warnings" those of them with a warning (a success's "reason"). Names that are
// not UTF-8 get U+FFFD in place of their broken bytes.
std::string ReportJson(const TRunReport& report);
// Through a temporary file and a rename; "" on success, else why it failed.
std::string WriteReport(const std::string& path, const TRunReport& report);
