#pragma once
// Encoding one planned item on the calling thread, with its own coder: what a worker of the CLI
// or of the conversion window does with each item to be converted.
#include "core/batch/BatchPlan.h"
#include "core/encode/Mp3Encoder.h"
#include "core/settings/Options.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class TItemResult { Success, Cancelled, Error };

struct TItemRun {
    TItemResult Result = TItemResult::Error;
    std::string Reason;      // for Error: the coder's message
    std::string Warning;     // for Success: what the user should hear about all the same
    std::string Output;      // for Success: the file written, where it is not the planned one
    double InputSeconds = 0; // for Success: the input's length, when known
    // For Success with ReplayGain: what was measured, for the album's values.
    std::shared_ptr<const TTrackLoudness> Loudness;
};

// Encodes item.Source into item.Output with the options. `progress` gets the percentage after
// every chunk (on this thread); `cancel` is looked at after every chunk, and a cancelled item
// leaves no partial output. `cores`: how many the item may take (a long file is then split
// across them). `configure` may adjust the coder after the options are applied (a front end's own
// settings, such as the CLI's tag overrides).
// Measures item.Source as ConvertPlannedItem would give it to the encoder (for a track of a sheet,
// its stretch of the image). None when cancelled or when the input cannot be read (converting it
// then says why).
std::shared_ptr<const TTrackLoudness> MeasurePlannedItem(const TPlannedItem& item,
                                                         const TOptionRecord& options,
                                                         const std::atomic<bool>& cancel);

TItemRun ConvertPlannedItem(const TPlannedItem& item, const TOptionRecord& options,
                            const std::function<void(uint16_t percent)>& progress,
                            const std::atomic<bool>& cancel, unsigned cores = 1,
                            const std::function<void(TMp3Encoder&)>& configure = {});
