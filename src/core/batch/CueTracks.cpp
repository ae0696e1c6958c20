/*
 * Turns a CUE sheet into sample ranges of its audio image, each with the tag values the sheet
 * gives that track. A first pass over the tracks checks their indexes and finds, identifies and
 * opens each image once, keeping its rate and length. A second pass uses these to compute each
 * track's start and length and to collect its tags. The first problem in either pass ends the work
 * with an error and no tracks.
 */
#include "core/batch/CueTracks.h"

#include "core/decode/AudioSource.h"
#include "core/decode/OpenAudioSource.h"
#include "core/identify/CueImage.h"
#include "core/identify/CueSheet.h"
#include "core/identify/Identify.h"

#include <exception>
#include <map>

namespace {

struct TImageShape {
    uint32_t Rate = 0;
    int64_t Frames = TAudioSource::UnknownLength;
};

// Builds a fresh result, so parts already gathered in the caller's own list are dropped and Tracks
// is empty whenever Error is set.
TSheetTracks Failed(std::string why) {
    TSheetTracks out;
    out.Error = std::move(why);
    return out;
}

std::string TrackText(const TCueTrack& t) {
    return "track " + std::to_string(t.Number);
}

} // namespace

// Multiplies before dividing, in 64 bits, so rounding happens once per index and does not add up.
// At 32000 Hz, CD frame 1 gives 426 and frame 2 gives 853, not 852.
int64_t CueFramesToSamples(int64_t cdFrames, uint32_t rate) {
    // 44.1 kHz gives 588 samples a CD frame exactly; other rates round down the same way for
    // every index, so neighbouring tracks still meet without a gap or an overlap.
    return cdFrames * static_cast<int64_t>(rate) / kCueFramesPerSecond;
}

TSheetTracks ResolveCueSheet(const std::string& sheetPath) {
    TCueSheet sheet;
    std::string error;
    if (!LoadCueSheet(sheetPath, sheet, error)) return Failed(error);

    std::map<std::string, std::string> imageOf; // FILE as written -> the file found
    std::map<std::string, TImageShape> shapes;  // by the file found
    for (const TCueTrack& t : sheet.Tracks) {
        if (!t.Audio) return Failed(TrackText(t) + " is not an audio track");
        if (t.File.empty()) return Failed(TrackText(t) + " names no FILE");
        // A negative index means the sheet has none. INDEX 01 is required because the range starts
        // there; INDEX 00 is optional and only checked for order.
        if (t.Index01 < 0) return Failed(TrackText(t) + " has no INDEX 01");
        if (t.Index00 >= 0 && t.Index00 > t.Index01)
            return Failed("the indexes are out of order at " + TrackText(t));
        // The checks above run for every track, those below once per FILE name.
        if (imageOf.count(t.File)) continue;
        const std::string image = FindCueImage(sheetPath, t.File);
        if (image.empty()) return Failed("the image " + t.File + " is missing");
        // Only what a decoder knows by its header: anything else would be taken for headerless
        // PCM, and a sheet (this one or another) read that way is noise, not an album.
        const TIdentifyResult id = IdentifyFile(image);
        // Tested before the general refusal so that a sheet naming another sheet gets its own
        // message.
        if (id.Type == TFileType::CUE)
            return Failed("the FILE " + image + " is a CUE sheet, not audio");
        if (!id.Supported() || id.Type == TFileType::MP3)
            return Failed("the image " + image + " is no audio file that can be converted");
        try {
            const auto source = OpenAudioSource(image, THeaderlessFormat{});
            shapes[image] = {source->SampleRate(), source->TotalFrames()};
        } catch (const std::exception& e) {
            return Failed(e.what());
        }
        imageOf[t.File] = image;
    }

    TSheetTracks out;
    const std::string total = std::to_string(sheet.Tracks.size());
    for (size_t i = 0; i < sheet.Tracks.size(); ++i) {
        const TCueTrack& t = sheet.Tracks[i];
        const std::string& image = imageOf[t.File];
        const TImageShape& shape = shapes[image];
        TImagePart part;
        part.Image = image;
        // The position in the sheet, not the sheet's own number: a sheet starting at track 5 still
        // gives 1 here. Error messages use the sheet's number.
        part.Track = static_cast<int>(i + 1);
        part.FirstFrame = CueFramesToSamples(t.Index01, shape.Rate);
        int64_t end = shape.Frames;
        // Only a following track in the same FILE ends this one; otherwise it runs to the end of
        // its image.
        if (i + 1 < sheet.Tracks.size() && sheet.Tracks[i + 1].File == t.File) {
            const TCueTrack& next = sheet.Tracks[i + 1];
            if (next.Index01 <= t.Index01)
                return Failed("the indexes are out of order at " + TrackText(next));
            end = CueFramesToSamples(next.Index01, shape.Rate);
        }
        // If the start fits, only an end taken from the next track can be too large, so
        // sheet.Tracks[i + 1] exists when it is named. With 1000 frames, a start of 588 and a next
        // start of 1176, the next track is blamed.
        if (shape.Frames >= 0 && (part.FirstFrame >= shape.Frames || end > shape.Frames))
            return Failed(TrackText(part.FirstFrame >= shape.Frames ? t : sheet.Tracks[i + 1]) +
                          " lies past the end of the image");
        // The end is negative only for an image's last track when the length is unknown; earlier
        // tracks still get an exact length from the next index.
        part.Frames = end < 0 ? -1 : end - part.FirstFrame;

        auto set = [&part](TTagField field, const std::string& value) {
            if (!value.empty()) part.Fields.emplace_back(field, value);
        };
        set(TTagField::Title, t.Title);
        set(TTagField::Artist, t.Performer.empty() ? sheet.Performer : t.Performer);
        set(TTagField::Album, sheet.Title);
        set(TTagField::AlbumArtist, sheet.Performer);
        set(TTagField::Composer, t.Songwriter.empty() ? sheet.Songwriter : t.Songwriter);
        set(TTagField::Track, std::to_string(part.Track) + "/" + total);
        set(TTagField::Date, sheet.Date);
        set(TTagField::Genre, sheet.Genre);
        set(TTagField::DiscNumber, sheet.Disc);
        set(TTagField::Comment, sheet.Comment);
        if (!t.Isrc.empty()) part.Texts.emplace_back("ISRC", t.Isrc);
        if (!sheet.Catalog.empty()) part.Texts.emplace_back("CATALOGNUMBER", sheet.Catalog);
        out.Tracks.push_back(std::move(part));
    }
    return out;
}
