/*
 * Finds the audio file that a sheet's FILE entry means, looking only in the sheet's own folder. An
 * exact name wins at once, then a name equal but for letter case; files sharing only the stem are
 * collected and put to IdentifyFile after the whole folder has been read.
 */
#include "core/identify/CueImage.h"

#include "core/identify/CueSheet.h"
#include "core/identify/Identify.h"
#include "core/io/Text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

std::string FindCueImage(const std::string& sheetPath, const std::string& fileName) {
    std::string name = fileName;
    // Backslashes are ordinary characters in a Linux path, so they are turned first:
    // "C:\Rips\Album.wav" becomes "Album.wav".
    std::replace(name.begin(), name.end(), '\\', '/');
    name = fs::path(name).filename().string();
    if (name.empty() || name == "." || name == "..") return {};
    const fs::path folder = fs::path(sheetPath).parent_path();
    const fs::path exact = folder / name;
    std::error_code ec;
    if (fs::is_regular_file(exact, ec)) return exact.string();

    const std::string wantedName = AsciiUpper(name);
    const std::string wantedStem = AsciiUpper(fs::path(name).stem().string());
    std::vector<fs::path> sameStem;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path found = folder / it->path().filename();
        if (AsciiUpper(found.filename().string()) == wantedName) return found.string();
        if (AsciiUpper(found.stem().string()) == wantedStem && !IsCueSheetName(found.string()))
            sameStem.push_back(found);
    }
    // Directory order is no order at all; the same folder must give the same image every time.
    std::sort(sameStem.begin(), sameStem.end());
    for (const fs::path& candidate : sameStem) {
        const TIdentifyResult id = IdentifyFile(candidate.string());
        // For "Album.wav" an "Album.flac" will do, but an MP3 with the same stem is passed over.
        if (id.Supported() && id.Type != TFileType::MP3) return candidate.string();
    }
    return {};
}
