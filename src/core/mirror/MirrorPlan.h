#pragma once
// What a sync of a mirrored library does, decided before anything is written: for every file
// below the source folder and every row of the mirror's record, one step. A preview shows these
// steps; a sync (MirrorSync.h) carries them out.
//
// The plan reads the folder tree (names, sizes and times) and the record; it opens no audio file
// of an unchanged library. It reads a file's content only where it must: a new file of the size of
// one that vanished (is it the same file, renamed?), every file with Checksum, a new or changed
// MP3's first frames (its bitrate) and CUE sheets (which image they cut).
#include "core/mirror/DeviceProfile.h"
#include "core/mirror/Manifest.h"
#include "core/settings/Options.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// One of N hosts sharing the work: the files whose folder falls to shard K (an album's tracks
// stay together).
struct TShard {
    unsigned K = 1, N = 1;
};

struct TMirrorRequest {
    std::string Source;      // the library
    std::string Destination; // the mirror
    TDeviceProfile Profile;
    TOptionRecord Options;    // the user's; the profile's encoding is applied over them
    bool Checksum = false;    // a file has changed when its content has, whatever its time says
    bool KeepRemoved = false; // outputs of vanished sources stay (and are forgotten)
    bool CopyOther = false;   // files that are neither audio nor covers are copied too
    TShard Shard;
};

enum class TMirrorAction {
    Convert,   // encoded (again) into the destination
    Copy,      // copied as it is (an MP3 within the cap, a cover, another file), or a shrunk cover
    Move,      // the source was renamed: its output is moved, not made again
    Remove,    // the source is gone: its outputs go
    Unchanged, // nothing to do
    NotOurs,   // a file the mirror did not write stands where an output would go: left alone
    Failed,    // cannot be done (the reason says why)
};
inline constexpr size_t MirrorActionCount = 7;

enum class TSourceKind { Audio, Mp3, Sheet, Cover, Other };

struct TMirrorStep {
    TMirrorAction Action = TMirrorAction::Unchanged;
    TSourceKind Kind = TSourceKind::Audio;
    std::string Source; // below the source folder (for Remove: the vanished source)
    // Why: "new", "changed", "profile changed", "output missing", "renamed from <old>", "gone",
    // "above the cap of <n> kbit/s"; for NotOurs and Failed the reason.
    std::string Why;
    std::string From; // Move: the vanished source it was
    // Below the destination: what it writes (for a sheet, known once its tracks are named), where
    // a move goes, what a removal takes.
    std::vector<std::string> Outputs;
    std::vector<TManifestOutput> OldOutputs; // Move: where the outputs are now
    TFileStamp Stamp;                        // the source's, when read
    std::string Hash;                        // the source's content hash, where it was taken
};

struct TMirrorPlan {
    TMirrorRequest Request;
    std::string ManifestPath;
    std::vector<TMirrorStep> Steps;    // in the order of the source tree, removals last
    std::vector<std::string> Problems; // folders that could not be read, with the reason
    std::string Error;                 // the sync cannot be done at all (no source folder, ...)
    TManifestRows Record;              // the mirror's record as the plan read it
    size_t Count(TMirrorAction action) const;
};

// Decides every step. Never writes.
TMirrorPlan PlanMirror(const TMirrorRequest& request);

// The steps as text for a person: one line of counts ("12 to convert, 3 to copy, 1 to move, 2 to
// remove, 140 unchanged"), then the first `perAction` lines of each kind of step.
std::string MirrorPreviewText(const TMirrorPlan& plan, size_t perAction);
// "convert", "copy", "move", "remove", "unchanged", "not ours", "failed"
const char* MirrorActionWord(TMirrorAction action);

// The shard a path below the source folder (a folder's, for the mirror) falls to (1..n): the
// same on every host.
unsigned ShardOf(const std::string& relativePath, unsigned n);
// The shard from the environment of a job array: Slurm (SLURM_ARRAY_TASK_ID, with
// SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT), Kubernetes indexed jobs (JOB_COMPLETION_INDEX,
// from 0) or GNU parallel (PARALLEL_SEQ, from 1); `count` when the environment has none (0: it
// must say). False, with `why`, when no index or no count is found.
bool ShardFromEnvironment(unsigned count, TShard& shard, std::string& why);
