/*
 * Gives a CUE sheet a playing time by loading it, grouping its tracks by image file and
 * identifying each image. One image without a usable length makes the whole sum 0, so a partial
 * time is not reported.
 */
#include "core/identify/SheetLength.h"

#include "core/identify/CueImage.h"

#include <algorithm>
#include <map>

double CueSheetSeconds(const std::string& sheetPath, const TCueSheet& sheet) {
    std::map<std::string, int64_t> firstStart; // FILE as written -> CD frames
    for (const TCueTrack& t : sheet.Tracks) {
        if (t.File.empty() || t.Index01 < 0) return 0;
        auto [start, fresh] = firstStart.try_emplace(t.File, t.Index01);
        // Tracks need not come in time order, so the lowest start of each file is kept.
        if (!fresh) start->second = std::min(start->second, t.Index01);
    }
    double total = 0;
    for (const auto& [file, start] : firstStart) {
        const std::string image = FindCueImage(sheetPath, file);
        // Only what the conversion would cut: no sheet, no MP3.
        if (image.empty() || IsCueSheetName(image)) return 0;
        const TIdentifyResult id = IdentifyFile(image);
        if (!id.Supported() || id.Type == TFileType::MP3 || id.Seconds <= 0) return 0;
        // At 75 CD frames a second, a 200-second image whose earliest start is frame 150 adds 198
        // seconds.
        total += id.Seconds - double(start) / kCueFramesPerSecond;
    }
    return std::max(total, 0.0);
}

TIdentifyResult IdentifyWithLength(const std::string& path) {
    TIdentifyResult id = IdentifyFile(path);
    if (id.Type == TFileType::CUE) {
        TCueSheet sheet;
        std::string error;
        if (LoadCueSheet(path, sheet, error)) id.Seconds = CueSheetSeconds(path, sheet);
    }
    return id;
}
