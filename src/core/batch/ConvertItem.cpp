#include "core/batch/ConvertItem.h"
#include "core/encode/CoderConfig.h"
#include "core/encode/Mp3Encoder.h"

#include <exception>

namespace {
// What the item's input is, as the coder reads it: the file, or a stretch of an image.
void SetInput(TMp3Encoder& coder, const TPlannedItem& item) {
    coder.InputFiles() = {item.Source};
    if (item.Part) {
        coder.InputFiles() = {item.Part->Image};
        coder.InputFirstFrame = item.Part->FirstFrame;
        coder.InputFrames = item.Part->Frames;
    }
}
} // namespace

std::shared_ptr<const TTrackLoudness> MeasurePlannedItem(const TPlannedItem& item,
                                                         const TOptionRecord& options,
                                                         const std::atomic<bool>& cancel) {
    TMp3Encoder coder;
    ConfigureCoder(coder, options);
    SetInput(coder, item);
    coder.ProcessEvents = [&coder, &cancel] {
        if (cancel.load(std::memory_order_relaxed)) coder.Cancel();
    };
    try {
        return coder.MeasureInput(coder.InputFiles().front());
    } catch (const std::exception&) {
        return nullptr;
    }
}

TRunItem ConvertPlannedItem(const TPlannedItem& item, const TOptionRecord& options,
                            const std::function<void(uint16_t percent)>& progress,
                            const std::atomic<bool>& cancel, unsigned cores,
                            const std::function<void(TMp3Encoder&)>& configure) {
    TMp3Encoder coder;
    ConfigureCoder(coder, options);
    if (configure) configure(coder);
    coder.SetSplitCores(cores);
    coder.AlbumGainToApply = item.AlbumGainToApply;
    SetInput(coder, item);
    if (item.Part) {
        // After `configure`, which may set the tag options as a whole.
        coder.Tags = PlannedTagOptions(item, coder.Tags);
        // Tracks played one after another must give the album back: only the information
        // frame tells a player the encoder's delay and padding to drop at every join.
        coder.SetWriteVBRHeader(true);
    }
    coder.OutputFiles() = {item.Output};
    coder.KeepExisting = item.KeepExisting;
    if (progress) coder.OnProgress = [&progress](TMp3Encoder&, uint16_t p) { progress(p); };
    coder.ProcessEvents = [&coder, &cancel] {
        if (cancel.load(std::memory_order_relaxed)) coder.Cancel();
    };
    bool finished = false;
    std::string written;
    coder.OnEndFile = [&finished, &written](TMp3Encoder&, uint16_t, const std::string& output) {
        finished = true;
        written = output;
    };
    try {
        if (cancel.load()) return {.Result = TRunResult::Cancelled};
        coder.Encode();
        if (!finished) return {.Result = TRunResult::Cancelled};
        return {.Result = TRunResult::Success,
                .Warning = coder.FileWarning,
                .Output = written != item.Output ? written : std::string(),
                .InputSeconds = coder.LastInputSeconds,
                .Measurement = coder.LastLoudness};
    } catch (const std::exception& e) {
        return {.Result = TRunResult::Failed, .Reason = e.what()};
    }
}
