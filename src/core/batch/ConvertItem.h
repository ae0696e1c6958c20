#pragma once
// Encoding one planned item on the calling thread, with its own coder: what a worker of the CLI
// or of the conversion window does with each item to be converted.
#include "core/batch/BatchPlan.h"
#include "core/batch/RunItem.h"
#include "core/encode/Mp3Encoder.h"
#include "core/settings/Options.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Measures item.Source as ConvertPlannedItem would give it to the encoder (for a track of a sheet,
// its stretch of the image). None when cancelled or when the input cannot be read (converting it
// then says why).
std::shared_ptr<const TTrackLoudness> MeasurePlannedItem(const TPlannedItem& item,
                                                         const TOptionRecord& options,
                                                         const std::atomic<bool>& cancel);

// Encodes item.Source into item.Output with the options. `progress` gets the percentage after
// every chunk (on this thread); `cancel` is looked at after every chunk, and a cancelled item
// leaves no partial output. `cores`: how many the item may take (a long file is then split
// across them). `configure` may adjust the coder after the options are applied (a front end's own
// settings, such as the CLI's tag overrides). Fills the encoder's part of the item: Failed comes
// with the coder's message as its reason.
TRunItem ConvertPlannedItem(const TPlannedItem& item, const TOptionRecord& options,
                            const std::function<void(uint16_t percent)>& progress,
                            const std::atomic<bool>& cancel, unsigned cores = 1,
                            const std::function<void(TMp3Encoder&)>& configure = {});
