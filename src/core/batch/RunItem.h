#pragma once
// One item of a conversion run as it stands or as it ended: what the window's rows, the CLI's
// lines, the report and the playlist read. An item encoder fills the part it knows (the result,
// why, the file written, the input's length and what it measured); the run adds the rest.
#include "core/loudness/Loudness.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum class TRunState { Waiting, Running, Done };
enum class TRunResult {
    None,      // not ended yet, or the action does nothing with the item
    Success,   // converted
    Skipped,   // by the plan (not for this action, or the existing-file rule)
    Failed,    // by the plan or by the encoder; Reason says why
    Cancelled, // its own Cancel, Stop, or never started after Stop
};

// Every member has an initializer, so that an encoder names only what it fills:
// {.Result = TRunResult::Failed, .Reason = why}.
struct TRunItem {
    // From the encoder: Success, Failed or Cancelled (the run takes anything else for Failed).
    TRunResult Result = TRunResult::None;
    std::string Reason{};    // for Failed, and for Skipped where the plan gave one
    std::string Warning{};   // a Success that the user should hear about
    std::string Output{};    // for Success: the file written, where it is not the planned one
    double InputSeconds = 0; // a converted input's length, when known
    // For Success with ReplayGain: the encoder's measurement, for the album's values. The run
    // hands it on to the album and keeps only its integrated loudness, in Loudness.
    std::shared_ptr<const TTrackLoudness> Measurement{};

    // From the run.
    size_t PlanIndex = 0;
    TRunState State = TRunState::Waiting;
    int Percent = 0;
    uint64_t Size = 1;                // its weight in the overall progress (the source's size)
    double Seconds = 0;               // spent on it, from its start to its end
    bool SourceTrashed = false;       // moved to the Trash after its MP3 was verified
    std::optional<double> Loudness{}; // integrated, in LUFS, when measured (and not silence)
};
