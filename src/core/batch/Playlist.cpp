/*
 * Turns the successful items of a conversion run into an extended M3U playlist. PlaylistEntries
 * collects path, length and display text per item, RenderM3u8 makes the text from those entries,
 * and WritePlaylist renders and saves it in one call. PlaylistPathFor is a separate step that
 * proposes a file name. The path chosen must be known before rendering, because the entries' paths
 * are written relative to its folder.
 */
#include "core/batch/Playlist.h"
#include "core/batch/NamePattern.h"
#include "core/identify/MpegHeader.h"
#include "core/io/AtomicFile.h"
#include "core/io/OutputPath.h"

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// One line of text: a tag may hold line breaks, which would end the #EXTINF line early.
std::string OneLine(std::string s) {
    // A "\r\n" pair becomes two spaces, so the text keeps its byte length.
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// Resolves symbolic links in the part of the path that exists, so that two spellings of one folder
// compare equal when a relative path is worked out. On an error it falls back to cleaning up the
// path as text.
fs::path Absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal() : p;
}

} // namespace

std::vector<TPlaylistEntry> PlaylistEntries(const TConversionRun& run, const TTagOptions& tags) {
    std::vector<TPlaylistEntry> entries;
    for (const TRunItem& item : run.Items()) {
        if (item.Result != TRunResult::Success) continue;
        const TPlannedItem& planned = run.Plan().Items[item.PlanIndex];
        TPlaylistEntry entry;
        // The file the item wrote: a numbered name when another writer took the planned one.
        entry.Path = item.Output.empty() ? planned.Output : item.Output;
        TMpegHeader mp3;
        // Seconds keeps its -1 when the header cannot be loaded or is not valid audio. Otherwise
        // the length is rounded to the nearest second: 215.5 gives 216.
        if (mp3.Load(entry.Path) && mp3.IsValidAudio())
            entry.Seconds = std::llround(mp3.Duration());
        const TTagData t = PlannedItemTags(planned, tags, false);
        std::string title = t.Get(TTagField::Title);
        if (title.empty()) title = FileStem(entry.Path);
        const std::string& artist = t.Get(TTagField::Artist);
        entry.Display = OneLine(artist.empty() ? title : artist + " - " + title);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string RenderM3u8(const std::vector<TPlaylistEntry>& entries,
                       const std::string& playlistPath) {
    const fs::path folder = Absolute(playlistPath).parent_path();
    std::string text = "#EXTM3U\n";
    for (const TPlaylistEntry& e : entries) {
        text += "#EXTINF:" + std::to_string(e.Seconds) + "," + e.Display + "\n";
        const fs::path target = Absolute(e.Path);
        // A song /m/a/x.mp3 with the playlist in /m/lists gives ../a/x.mp3. An empty result means
        // no relative path exists, and the absolute one is written instead.
        fs::path relative = target.lexically_relative(folder);
        text += (relative.empty() ? target : relative).string() + "\n";
    }
    return text;
}

std::string WritePlaylist(const std::string& playlistPath,
                          const std::vector<TPlaylistEntry>& entries) {
    const std::string text = RenderM3u8(entries, playlistPath);
    TAtomicFile out(playlistPath);
    // A nonzero return is an error code at each step. Commit comes last, so a failed write returns
    // before it.
    if (int e = out.Create()) return "Cannot create file " + playlistPath + ": " + out.Why(e);
    if (int e = out.Write(text.data(), text.size()))
        return FailureText("Write Error", playlistPath, e);
    if (int e = out.Commit()) return FailureText("Write Error", playlistPath, e);
    return {};
}

std::string PlaylistPathFor(const TConversionRun& run, const std::string& outputDir,
                            const TTagOptions& tags, bool portable) {
    std::string firstOutput, album;
    bool oneAlbum = true;
    for (const TRunItem& item : run.Items()) {
        if (item.Result != TRunResult::Success) continue;
        const TPlannedItem& planned = run.Plan().Items[item.PlanIndex];
        const std::string itemAlbum = PlannedItemTags(planned, tags, false).Get(TTagField::Album);
        // An empty firstOutput marks that no success has been seen yet, so the first success sets
        // the album the others are compared with. One differing or missing album is enough to fall
        // back to the folder's name.
        if (firstOutput.empty()) {
            firstOutput = item.Output.empty() ? planned.Output : item.Output;
            album = itemAlbum;
        } else if (itemAlbum != album) {
            oneAlbum = false;
        }
    }
    if (firstOutput.empty()) return {};
    const fs::path folder =
        outputDir.empty() ? Absolute(firstOutput).parent_path() : Absolute(outputDir);
    std::string name = oneAlbum && !album.empty() ? album : folder.filename().string();
    // The five bytes kept back are for ".m3u8": 250 + 5 = 255.
    name = CutUtf8(SafeNameComponent(name, portable), 255 - 5);
    // Without this the file would be named ".m3u8" alone.
    if (name.empty()) name = "playlist";
    return (folder / (name + ".m3u8")).string();
}
