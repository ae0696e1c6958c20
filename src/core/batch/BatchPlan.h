#pragma once
// What a conversion run does with each item of a batch, decided in one place for every front end:
// the conversion window and `tessaline-cli convert` both execute the plan this returns, so the
// same batch gives the same outputs and the same per-item results in both.
//
// Two items clash when their outputs name the same directory entry: the output's folder is
// resolved (".", "..", symbolic links, as far as it exists) and the file name compared. The final
// name is not resolved, because the finished file is renamed over that entry, which replaces a
// link rather than what it points to. With portable names (the default) names that differ only in
// letter case are one name, as on FAT, exFAT and case-folding folders where one file would replace
// the other; without them "A.mp3" and "a.mp3" are two files. Where two names are one file after
// all (a case-insensitive mount, a hard link) and the file already exists, its device and inode
// tell, so the second item is refused there as well.
//
// The run's rules of the write gate (core/io/WriteGate.h) are applied once the whole plan is
// made: no output is any file the run reads (any item's source, a sheet's image), and no output
// leaves the folder the user chose (the output folder, the folder an item was added from, or the
// item's own folder), by its name or through a link to a folder elsewhere.
#include "core/batch/CueTracks.h"
#include "core/identify/Identify.h"
#include "core/io/WriteGate.h"
#include "core/settings/OptionWords.h"
#include "core/tags/OutputTag.h"

#include <optional>

#include <string>
#include <vector>

enum class TBatchAction {
    None,     // nothing is done for any item (a request without a chosen action)
    WavToMp3, // ".wav" files by name, checked to be RIFF/WAVE; every other item is skipped
    // Every item whose content is WAV, FLAC, AIFF, Ogg Vorbis or Opus, whatever its name; MP3
    // items are skipped; anything else is an error.
    AudioToMp3,
    // The command line's rule: ".wav" names as WavToMp3, except that a FLAC, AIFF, Ogg Vorbis or
    // Opus file under such a name is converted, and every other item whose content is one of those
    // four; the rest (MP3 files among them) is skipped.
    WavOrAudioToMp3,
};

// What to do when an item's MP3 file exists already: TExistingRule (core/settings/OptionWords.h).

// The action the conversion request's `Action` field stands for (the convert dialog's position:
// 0 "WAV To MP3", 1 "Audio To MP3").
TBatchAction BatchActionFromRequest(int action);

// Whether `action` converts a listed file of this content (as identified when it was listed)
// under this name, as PlanBatch would decide for a file that has not changed since: MP3 files by
// none, a CUE sheet's tracks by every action, WAV to MP3 only WAV content in a ".wav" name.
bool ActionConverts(TBatchAction action, const std::string& path, TFileType type);

struct TBatchItem {
    std::string Path; // as listed
    // The folder the item was added from, for rules that keep a folder structure below the output
    // folder; empty for a file added on its own.
    std::string AddedFrom;
};

struct TBatchRequest {
    std::vector<TBatchItem> Items; // in list order; earlier items win a clash
    TBatchAction Action = TBatchAction::WavToMp3;
    std::string OutputDir; // empty: each output beside its input
    // With an OutputDir: each output at its item's path relative to the folder it was added from
    // (items added on their own go to OutputDir itself).
    bool KeepStructure = false;
    TExistingRule Existing = TExistingRule::Replace;
    // Empty: each output is named after its source. Otherwise a name pattern (NamePattern.h),
    // expanded below the folder the output would go to; the clash and existing-file rules then
    // apply to the names it gives. A pattern that does not parse fails every item it would name.
    std::string NamePattern{};
    bool PortableNames = true;
    // With KeepStructure: the folders and names taken from the sources are made safe for FAT and
    // exFAT as a pattern's names are with PortableNames (a device's mirror; a plain conversion
    // keeps the names it is given).
    bool SafeStructure = false;
    // The tags the pattern reads: those the output's ID3 tag is made of.
    TTagOptions Tags{};
    // A ".cue" item stands for its image's tracks, one MP3 each, named by NamePattern or else by
    // kSheetNamePattern; an image listed beside its sheet is then not converted a second time.
    // Off, a sheet is a file like any other that is no audio.
    bool CueSheets = true;
};

// Tracks of one image would all be named after it.
inline constexpr const char* kSheetNamePattern = "[{track:02} - ]{title}";

enum class TItemOutcome {
    None,    // the action does nothing with it; its Status is left alone
    Convert, // encode Source into Output
    Skip,    // Status "Skip"; Reason says why where it is not the file's type
    Error,   // not converted; Reason says why
};

struct TPlannedItem {
    std::string Source;   // for a track of a sheet: the sheet
    size_t ListIndex = 0; // the request item it comes from (a sheet gives one item per track)
    std::optional<TImagePart> Part; // a track of a sheet: what is encoded, and its tags
    std::string Output;             // set for Convert, and for Error where an output was planned
    TItemOutcome Outcome = TItemOutcome::None;
    std::string Reason; // for Error (and Skip by the existing-file rule): why, without the source
    // For an item skipped for its type: what its content is ("FLAC", "MP3"; FileTypeName), so a
    // window can say which action would convert it. Empty where the content is unknown.
    std::string SkippedType;
    // Keep both files: a file that has the output's name by the time it is written is not
    // replaced; the next free number is taken then (another run may have written meanwhile).
    bool KeepExisting = false;
    // With album gain applied: the gain in dB every track of the item's album is scaled by, set
    // by the run once it has measured all of them. None: the item measures itself.
    std::optional<double> AlbumGainToApply;
};

struct TBatchPlan {
    // One per request item, same order; a sheet's tracks one after another in its place.
    std::vector<TPlannedItem> Items;
    bool PortableNames = true; // the request's: names that differ only in case are one name
    TBatchAction Action = TBatchAction::WavToMp3; // the request's, for a window to name the run
    size_t Count(TItemOutcome outcome) const;
};

// Decides every item and creates the output folders that items to be converted need. An item
// whose folder cannot be created is an Error naming the folder and the system's reason.
TBatchPlan PlanBatch(const TBatchRequest& request);

// The files the plan's items read (every source and image that exists), for the run's rules.
TRunFiles RunInputs(const TBatchPlan& plan);
// Those and the files the run writes: every planned output and `written` (the names items took
// at the moment of writing), for a file the run writes besides its MP3s (a report, a playlist).
TRunFiles RunFilesOf(const TBatchPlan& plan, const std::vector<std::string>& written);

// Where the plan would put the item's output if it were converted, without looking at other
// items or existing files and without making any folder (the convert dialog's example). Empty
// when the request's pattern does not parse.
std::string PlannedOutput(const TBatchItem& item, const TBatchRequest& request);

// Makes the chosen output folder (with its parents) if it is missing and checks that a file can
// be made in it, before any item starts: a folder that cannot be used is one error for the run,
// not one per item. Empty when it can be used, else "Cannot create folder <folder>: <reason>" or
// "Cannot write to folder <folder>: <reason>".
std::string PrepareOutputFolder(const std::string& folder);
// The tags an item's output carries (those its name is made of): its source's, or for a track of
// a sheet its image's with what the sheet says of the track.
TTagData PlannedItemTags(const TPlannedItem& item, const TTagOptions& options, bool withCover);
// The options to encode the item with: for a track, with what the sheet says of it.
TTagOptions PlannedTagOptions(const TPlannedItem& item, const TTagOptions& options);

// "<reason>: <source>", for a front end that shows one line per failed item.
std::string FailureText(const TPlannedItem& item);
