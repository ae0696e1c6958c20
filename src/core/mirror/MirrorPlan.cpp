/*
 * Compares a library, its destination and the mirror's record, and turns the differences into an
 * ordered list of steps without writing anything. PlanMirror reads the record, walks both trees,
 * cuts the library down to this shard's folders and folds cue images into their sheets. The
 * remaining files are matched with their rows in the record, rows without a source become
 * removals, and a last pass widens changes to whole albums. Several lookup tables hold views or
 * pointers into the record and the file list, so neither may be restructured once they are built.
 * MirrorPreviewText renders the finished plan.
 */
#include "core/mirror/MirrorPlan.h"

#include "core/batch/NamePattern.h"
#include "core/identify/CueImage.h"
#include "core/identify/CueSheet.h"
#include "core/identify/FolderWalk.h"
#include "core/identify/MpegHeader.h"
#include "core/io/ContentHash.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// What a name says a file is; the mirror decides by name so that an unchanged library is never
// opened. Files that are none of these are "other".
TSourceKind KindByName(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A name whose only dot comes first has no extension, and the longest ones known here, such as
    // ".flac", have five characters with the dot; "notes.backup" stops here.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 5)
        return TSourceKind::Other;
    const std::string ext = Lower(name.substr(dot));
    if (ext == ".mp3") return TSourceKind::Mp3;
    if (ext == ".cue") return TSourceKind::Sheet;
    if (ext == ".wav" || ext == ".flac" || ext == ".aif" || ext == ".aiff" || ext == ".aifc" ||
        ext == ".ogg" || ext == ".oga" || ext == ".opus")
        return TSourceKind::Audio;
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") {
        const std::string stem = Lower(name.substr(0, dot));
        if (stem == "cover" || stem == "folder" || stem == "front") return TSourceKind::Cover;
    }
    return TSourceKind::Other;
}

struct TFound {
    std::string Rel;
    TSourceKind Kind;
    TFileStamp Stamp;
};

// Every file below `root` by its own names: regular files and links to regular files; hidden names
// and links to folders are passed over (a link could lead the mirror anywhere).
void Walk(const std::string& root, const std::string& rel, std::vector<TFound>& out,
          std::vector<std::string>& problems) {
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        problems.push_back(dir + ": " + std::strerror(errno));
        return;
    }
    std::vector<std::string> folders;
    // `out` already holds the files of folders walked before; sorting from here on leaves them in
    // place.
    const size_t first = out.size();
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' || e->d_name[0] == 0) continue;
        const std::string_view name = e->d_name;
        struct stat st {};
        // Looks at the entry itself, so a link shows as a link; an entry gone since readdir is
        // passed over.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            folders.emplace_back(name);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // The second look follows the link, so the stamp is the target's and editing the
            // target counts as a change. A dangling link fails here.
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        } else if (!S_ISREG(st.st_mode)) {
            continue;
        }
        std::string path;
        path.reserve(rel.size() + 1 + name.size());
        if (!rel.empty()) path.append(rel).append(1, '/');
        path.append(name);
        out.push_back(
            {std::move(path),
             KindByName(name),
             {uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec}});
    }
    ::closedir(d);
    // In the order a file manager and the window's list show them: a folder's files, then its
    // folders, each by natural order.
    std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
              [](const TFound& a, const TFound& b) { return NaturalCompare(a.Rel, b.Rel) < 0; });
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return NaturalCompare(a, b) < 0; });
    // The folder was closed before this, so deep trees do not pile up open directories.
    for (const std::string& f : folders)
        Walk(root, rel.empty() ? f : rel + "/" + f, out, problems);
}

// What stands in the destination, by path below it, read in one walk as the library is (one
// look at each folder, not a path resolved for every output).
struct TDestEntry {
    TFileStamp Stamp;
    // False for folders, links and special files, which still occupy their path and so block an
    // output.
    bool Regular = false;
};
using TDestination = std::unordered_map<std::string, TDestEntry>;

void WalkDestination(const std::string& root, const std::string& rel, TDestination& out) {
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR* d = ::opendir(dir.c_str());
    // A destination that does not exist yet reads as empty, which leaves every output path free.
    if (!d) return;
    std::vector<std::string> folders;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = rel.empty() ? name : rel + "/" + name;
        // A link to a folder is no folder to this look, so it is listed but not entered. Real
        // folders are both listed and entered.
        if (S_ISDIR(st.st_mode)) folders.push_back(name);
        out.emplace(path, TDestEntry{{uint64_t(st.st_size),
                                      int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec},
                                     S_ISREG(st.st_mode)});
    }
    ::closedir(d);
    for (const std::string& f : folders)
        WalkDestination(root, rel.empty() ? f : rel + "/" + f, out);
}

// Whether the destination's file at `rel` is the output the record holds (IsRecordedOutput).
bool IsOurs(const TDestination& dest, const std::string& rel, const TFileStamp& recorded) {
    auto it = dest.find(rel);
    return it != dest.end() && it->second.Regular &&
           (recorded.MtimeNs == kPending || it->second.Stamp == recorded);
}

// The output of a source below the destination: its folders and name, made safe for FAT when the
// profile says so, with ".mp3" for audio (as the batch names them) and a shrunk cover's ".jpg".
std::string OutputRel(const std::string& rel, TSourceKind kind, const TDeviceProfile& profile) {
    const fs::path p(rel);
    // stem drops just the last extension: "Live/a.b.flac" gives "Live/a.b.mp3", and
    // "Live/Cover.png" gives "Live/Cover.jpg" once CoverMaxSide is above 0.
    std::string name = p.filename().string();
    if (kind == TSourceKind::Audio || kind == TSourceKind::Mp3)
        name = p.stem().string() + ".mp3";
    else if (kind == TSourceKind::Cover && profile.CoverMaxSide > 0)
        name = p.stem().string() + ".jpg";
    // Each folder is made safe by itself, so the separators between them are not taken for
    // forbidden characters.
    fs::path out;
    for (const fs::path& part : p.parent_path())
        out /= profile.FatNames ? SafeNameComponent(part.string(), true) : part.string();
    out /= profile.FatNames ? SafeNameComponent(name, true) : name;
    return out.generic_string();
}

// 64-bit FNV-1a: every host must place a folder in the same shard, and std::hash promises no such
// agreement between programs. The multiplication is meant to wrap modulo 2^64.
uint64_t Fnv1a(const std::string& text) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool ReadUnsigned(const char* name, unsigned& value) {
    const char* text = std::getenv(name);
    if (!text || !*text) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // `*end` refuses trailing text such as "3x"; the bound also catches a number too large for
    // strtoul and keeps later sums such as id + 1 from wrapping. `value` changes only on success,
    // so a caller's default stands.
    if (*end || v > 1000000) return false;
    value = unsigned(v);
    return true;
}

} // namespace

unsigned ShardOf(const std::string& relativePath, unsigned n) {
    // The remainder lies in 0..n-1 and shards count from 1: with n = 4, a remainder of 3 is shard
    // 4. With n of 0 or 1 there is no split.
    return n <= 1 ? 1 : unsigned(Fnv1a(relativePath) % n) + 1;
}

// The first scheduler variable that reads as a number decides. On false, `why` is set and `shard`
// may already hold the rejected values.
bool ShardFromEnvironment(unsigned count, TShard& shard, std::string& why) {
    unsigned id = 0, min = 0, n = 0;
    if (ReadUnsigned("SLURM_ARRAY_TASK_ID", id)) {
        // An array may start anywhere: id 7 with minimum 5 and count 4 gives shard 3 of 4. A
        // missing minimum stays 0, and a missing count falls back to the caller's.
        ReadUnsigned("SLURM_ARRAY_TASK_MIN", min);
        if (!ReadUnsigned("SLURM_ARRAY_TASK_COUNT", n)) n = count;
        if (id < min) {
            why = "SLURM_ARRAY_TASK_ID is below SLURM_ARRAY_TASK_MIN";
            return false;
        }
        shard = {id - min + 1, n};
    } else if (ReadUnsigned("JOB_COMPLETION_INDEX", id)) {
        // Kubernetes counts completions from 0, so index 0 is shard 1.
        shard = {id + 1, count};
    } else if (ReadUnsigned("PARALLEL_SEQ", id)) {
        // GNU parallel counts its jobs from 1 already.
        shard = {id, count};
    } else {
        why = "no job index in the environment (SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX or "
              "PARALLEL_SEQ)";
        return false;
    }
    if (shard.N == 0) {
        why = "the number of shards is not known: give it as auto/N";
        return false;
    }
    if (shard.K == 0 || shard.K > shard.N) {
        why =
            "job index " + std::to_string(shard.K) + " is not within 1.." + std::to_string(shard.N);
        return false;
    }
    return true;
}

size_t TMirrorPlan::Count(TMirrorAction action) const {
    return size_t(std::count_if(Steps.begin(), Steps.end(),
                                [&](const TMirrorStep& s) { return s.Action == action; }));
}

const char* MirrorActionWord(TMirrorAction action) {
    switch (action) {
    case TMirrorAction::Convert:
        return "convert";
    case TMirrorAction::Copy:
        return "copy";
    case TMirrorAction::Move:
        return "move";
    case TMirrorAction::Remove:
        return "remove";
    case TMirrorAction::Unchanged:
        return "unchanged";
    case TMirrorAction::NotOurs:
        return "not ours";
    case TMirrorAction::Failed:
        return "failed";
    }
    return "";
}

// A failure that rules out planning returns early with Error set and no steps. An unreadable
// folder or a single bad file does not stop the plan; it shows in Problems or as a Failed step.
TMirrorPlan PlanMirror(const TMirrorRequest& request) {
    TMirrorPlan plan;
    plan.Request = request;
    const TMirrorRequest& r = plan.Request;
    const std::string src = fs::path(r.Source).lexically_normal().string();
    const std::string dest = fs::path(r.Destination).lexically_normal().string();
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0) {
        plan.Error = "Cannot read folder " + r.Source + ": " + std::strerror(errno);
        return plan;
    }
    if (!S_ISDIR(st.st_mode)) {
        plan.Error = "Cannot read folder " + r.Source + ": " + std::strerror(ENOTDIR);
        return plan;
    }
    {
        // Resolves links, and accepts a destination that does not exist yet. The added slash
        // compares whole names: "/music2/" does not begin with "/music/", while equal folders
        // begin with each other and are refused. With the destination inside the library, its
        // outputs would be sources of the next sync.
        const fs::path a = fs::weakly_canonical(src), b = fs::weakly_canonical(dest);
        const std::string as = a.string() + "/", bs = b.string() + "/";
        if (bs.rfind(as, 0) == 0 || as.rfind(bs, 0) == 0) {
            plan.Error = "The destination " + r.Destination + " and the library " + r.Source +
                         " must not lie one inside the other";
            return plan;
        }
    }
    plan.ManifestPath = dest + "/" + TManifest::FileName(r.Shard.K, r.Shard.N);
    TManifestRows& rows = plan.Record;
    try {
        // Opened without `create`, so planning never makes a record, and closed again at the end
        // of the statement.
        rows = TManifest(plan.ManifestPath, false).Sources();
    } catch (const std::exception& e) {
        plan.Error = e.what();
        return plan;
    }
    TDestination there;
    WalkDestination(dest, "", there);
    // The outputs the record says are the mirror's, by path, for "not ours".
    std::unordered_map<std::string_view, const TManifestOutput*> recorded;
    // Keys and pointers reach into `rows`, so its entries must stay as they are from here on.
    recorded.reserve(rows.size());
    for (const auto& [path, row] : rows)
        for (const TManifestOutput& o : row.Outputs)
            recorded[o.Path] = &o;

    std::vector<TFound> found;
    found.reserve(rows.size() + 64);
    Walk(src, "", found, plan.Problems);
    // By folder: an album's loudness is measured over all its tracks, so they stay on one host.
    if (r.Shard.N > 1)
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const TFound& f) {
                                       const size_t slash = f.Rel.rfind('/');
                                       const std::string folder =
                                           slash == std::string::npos ? "" : f.Rel.substr(0, slash);
                                       return ShardOf(folder, r.Shard.N) != r.Shard.K;
                                   }),
                    found.end());

    // A sheet stands for its image: the image is no source of its own, and a sheet has changed
    // when its image has.
    std::unordered_map<std::string_view, size_t> byRel;
    // The views point into the Rel strings of `found`, so it must not grow, shrink or be sorted
    // after this.
    byRel.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i)
        byRel[found[i].Rel] = i;
    std::unordered_set<std::string_view> images;
    for (TFound& f : found) {
        if (f.Kind != TSourceKind::Sheet) continue;
        TCueSheet sheet;
        std::string error;
        // A sheet that does not load keeps its own stamp, and the audio it would have named stays
        // a source.
        if (!LoadCueSheet(src + "/" + f.Rel, sheet, error)) continue;
        // A set, so an image named by twelve tracks is added to the stamp once.
        std::set<std::string> files;
        for (const TCueTrack& t : sheet.Tracks)
            files.insert(t.File);
        for (const std::string& file : files) {
            const std::string image = FindCueImage(src + "/" + f.Rel, file);
            if (image.empty()) continue;
            const std::string rel = fs::path(image).lexically_relative(src).generic_string();
            auto it = byRel.find(rel);
            if (it == byRel.end()) continue;
            images.insert(found[it->second].Rel);
            // The sheet's step carries this joined stamp, to be compared with the recorded one: a
            // 2000-byte sheet and a 5000000-byte image give 5002000 bytes and the later of the two
            // times.
            f.Stamp.Size += found[it->second].Stamp.Size;
            f.Stamp.MtimeNs = std::max(f.Stamp.MtimeNs, found[it->second].Stamp.MtimeNs);
        }
    }

    const std::string fingerprint =
        ProfileFingerprint(r.Profile, ApplyProfile(r.Options, r.Profile));
    // Images are left out, so audio that was mirrored by itself before a sheet named it now counts
    // as vanished, like a deleted file.
    std::unordered_set<std::string_view> present;
    present.reserve(found.size());
    for (const TFound& f : found)
        if (!images.count(f.Rel)) present.insert(f.Rel);
    // Sources that vanished, by size, for finding them again under a new name.
    std::multimap<uint64_t, const TManifestSource*> vanished;
    // A hash is needed to recognise the content again, and a single output because a move is
    // checked against one file.
    for (const auto& [path, row] : rows)
        if (!present.count(path) && row.Complete && !row.Hash.empty() && row.Outputs.size() == 1)
            vanished.emplace(row.Stamp.Size, &row);
    // Old paths whose output a move has claimed: no second file may claim them, and they get no
    // removal.
    std::set<std::string> movedAway;

    auto hashOf = [&](TMirrorStep& step) -> const std::string& {
        if (step.Hash.empty()) {
            std::string why;
            step.Hash = ContentHash(src + "/" + step.Source, why);
        }
        return step.Hash;
    };
    // Where an output would go: free, ours to replace, or someone else's file.
    auto blockedBy = [&](const std::string& outRel) -> std::string {
        // An empty answer means the path may be used; otherwise the answer names the file in the
        // way. A recorded output changed since then counts as somebody else's.
        if (!there.count(outRel)) return {};
        auto it = recorded.find(outRel);
        if (it != recorded.end() && IsOurs(there, outRel, it->second->Stamp)) return {};
        return dest + "/" + outRel;
    };

    plan.Steps.reserve(found.size() + rows.size());
    for (const TFound& f : found) {
        if (images.count(f.Rel)) continue;
        // Being in `present`, such a file is not removed either: a copy made while CopyOther was
        // on stays, without a step.
        if (f.Kind == TSourceKind::Other && !r.CopyOther) continue;
        TMirrorStep step;
        step.Kind = f.Kind;
        step.Source = f.Rel;
        step.Stamp = f.Stamp;
        auto row = rows.find(f.Rel);
        // A row left incomplete by an interrupted sync goes the way of a new file, and its
        // recorded outputs may still be replaced.
        const bool known = row != rows.end() && row->second.Complete;
        if (known) {
            const TManifestSource& m = row->second;
            bool changed = m.Stamp != f.Stamp;
            if (r.Checksum) {
                step.Hash = m.Hash;
                // With Checksum the time no longer matters: a different size settles it, and at
                // equal size the content is hashed, so a file merely touched is unchanged.
                if (m.Stamp.Size != f.Stamp.Size) {
                    changed = true;
                } else {
                    step.Hash.clear();
                    changed = hashOf(step) != m.Hash;
                }
            }
            bool missing = false, altered = false;
            for (const TManifestOutput& o : m.Outputs) {
                auto it = there.find(o.Path);
                if (it == there.end() || !it->second.Regular)
                    missing = true;
                else if (!IsOurs(there, o.Path, o.Stamp))
                    altered = true;
            }
            if (!changed && m.Profile == fingerprint && !missing) {
                step.Action = TMirrorAction::Unchanged;
                // An altered output by itself is no reason to convert. If the source changes as
                // well, and is not a sheet, blockedBy refuses the path and the step becomes
                // NotOurs.
                if (altered) step.Why = "its output was changed in the destination; left as it is";
                plan.Steps.push_back(std::move(step));
                continue;
            }
            step.Why = changed                    ? "changed"
                       : m.Profile != fingerprint ? "profile changed"
                                                  : "output missing";
        } else {
            step.Why = "new";
            // The same content as a vanished source: the output moves with it.
            if (f.Kind != TSourceKind::Sheet) {
                // Size is compared first, so a new file is hashed for this only when a vanished
                // source was just as long; an empty record costs no hashing.
                auto [a, b] = vanished.equal_range(f.Stamp.Size);
                for (auto it = a; it != b; ++it) {
                    const TManifestSource& old = *it->second;
                    if (movedAway.count(old.Path) || hashOf(step) != old.Hash) continue;
                    if (!IsOurs(there, old.Outputs.front().Path, old.Outputs.front().Stamp))
                        continue;
                    step.Action = TMirrorAction::Move;
                    step.From = old.Path;
                    step.Why = "renamed from " + old.Path;
                    step.OldOutputs = old.Outputs;
                    movedAway.insert(old.Path);
                    break;
                }
            }
        }
        if (step.Action != TMirrorAction::Move) {
            step.Action = f.Kind == TSourceKind::Audio || f.Kind == TSourceKind::Sheet
                              ? TMirrorAction::Convert
                              : TMirrorAction::Copy;
            if (f.Kind == TSourceKind::Cover && r.Profile.CoverMaxSide > 0) step.Why += ", shrunk";
            // Said so, as a conversion that loses more than a lossless source would.
            const std::string lower = Lower(fs::path(f.Rel).extension().string());
            if (lower == ".ogg" || lower == ".oga" || lower == ".opus")
                step.Why += ", lossy to lossy";
        }
        if (f.Kind == TSourceKind::Mp3 && step.Action == TMirrorAction::Copy) {
            // Only MP3 files about to be copied get this far, so the headers of unchanged and
            // renamed ones are not read.
            TMpegHeader header;
            if (!header.Load(src + "/" + f.Rel) || !header.IsValidAudio()) {
                step.Action = TMirrorAction::Failed;
                step.Why = "not an MP3 file that can be read";
            } else if (header.BitRate() > r.Profile.Mp3Cap) {
                // A file at the cap is still copied: with a cap of 192, a 192 kbit/s file is
                // copied and a 256 kbit/s one is encoded again.
                step.Action = TMirrorAction::Convert;
                step.Why += ", " + std::to_string(header.BitRate()) +
                            " kbit/s is above the cap of " + std::to_string(r.Profile.Mp3Cap) +
                            " kbit/s";
            }
        }
        if (f.Kind != TSourceKind::Sheet && step.Action != TMirrorAction::Failed) {
            const std::string out = OutputRel(f.Rel, f.Kind, r.Profile);
            step.Outputs = {out};
            if (r.Profile.MaxPathLength > 0 && out.size() > size_t(r.Profile.MaxPathLength)) {
                step.Action = TMirrorAction::Failed;
                step.Why = "its output's path is longer than " +
                           std::to_string(r.Profile.MaxPathLength) + " bytes: " + out;
            } else if (const std::string other = blockedBy(out);
                       !other.empty() && !(step.Action == TMirrorAction::Move &&
                                           step.OldOutputs.front().Path == out)) {
                // A move is let through when the path in the way is its own old output, as when
                // "a.aif" becomes "a.aiff" and both give "a.mp3".
                step.Action = TMirrorAction::NotOurs;
                step.Why = "a file the mirror did not write is in the way: " + other;
                // Gives the old source back, so it can still match a later file or be removed as
                // gone.
                if (!step.From.empty()) movedAway.erase(step.From);
                step.From.clear();
                step.OldOutputs.clear();
            }
        }
        plan.Steps.push_back(std::move(step));
    }

    for (const auto& [path, row] : rows) {
        // Incomplete rows are included, so the outputs of an item that never finished go with
        // their vanished source.
        if (present.count(path) || movedAway.count(path)) continue;
        // A source of this shard only: another shard's rows are never in this record anyway.
        TMirrorStep step;
        step.Action = TMirrorAction::Remove;
        step.Kind = KindByName(path);
        step.Source = path;
        step.Why = "gone";
        for (const TManifestOutput& o : row.Outputs)
            step.Outputs.push_back(o.Path);
        step.OldOutputs = row.Outputs;
        plan.Steps.push_back(std::move(step));
    }
    // An album's loudness is measured over the tracks of one run: when one track of an album is
    // made again, added or gone, its other tracks are made again with it, or their album gain
    // (the tags, or the audio itself) would be another album's.
    const TOptionRecord effective = ApplyProfile(r.Options, r.Profile);
    if (effective.ReplayGain == TReplayGainScope::TrackAndAlbum ||
        effective.ApplyGain == TApplyGain::Album) {
        auto folderOf = [](const std::string& path) {
            return fs::path(path).parent_path().string();
        };
        // A rename within an album leaves the album as it was; one out of it changes two.
        std::unordered_set<std::string> touched;
        // All steps are looked at before any is altered, since a track may stand in the list ahead
        // of the one that touches its album.
        for (const TMirrorStep& s : plan.Steps) {
            // An MP3 source or a sheet neither marks an album here nor is made again with it
            // below.
            const bool audio = s.Kind == TSourceKind::Audio;
            if (audio && (s.Action == TMirrorAction::Convert || s.Action == TMirrorAction::Remove))
                touched.insert(folderOf(s.Source));
            if (audio && s.Action == TMirrorAction::Move &&
                folderOf(s.Source) != folderOf(s.From)) {
                touched.insert(folderOf(s.Source));
                touched.insert(folderOf(s.From));
            }
        }
        // Held back until the loop ends: adding to plan.Steps inside it could move the elements
        // being walked.
        std::vector<TMirrorStep> removals;
        for (TMirrorStep& s : plan.Steps) {
            if (s.Kind != TSourceKind::Audio || !touched.count(folderOf(s.Source))) continue;
            if (s.Action == TMirrorAction::Unchanged) {
                s.Action = TMirrorAction::Convert;
                s.Why = "its album changed";
            } else if (s.Action == TMirrorAction::Move) {
                // Made again with the album; what it was made as before goes.
                TMirrorStep gone;
                gone.Action = TMirrorAction::Remove;
                gone.Source = s.From;
                gone.Why = "renamed to " + s.Source;
                for (const TManifestOutput& o : s.OldOutputs)
                    gone.Outputs.push_back(o.Path);
                gone.OldOutputs = std::move(s.OldOutputs);
                removals.push_back(std::move(gone));
                s.Action = TMirrorAction::Convert;
                s.Why = "renamed from " + s.From + ", its album changed";
                s.From.clear();
                s.OldOutputs.clear();
            }
        }
        for (TMirrorStep& gone : removals)
            plan.Steps.push_back(std::move(gone));
    }
    // The record comes in no order; removals are listed by name, as the rest is.
    const auto firstRemoval =
        std::find_if(plan.Steps.begin(), plan.Steps.end(),
                     [](const TMirrorStep& s) { return s.Action == TMirrorAction::Remove; });
    // Removals were added after every other step, so sorting from the first of them leaves the
    // library's order alone; without removals the range is empty.
    std::sort(firstRemoval, plan.Steps.end(),
              [](const TMirrorStep& a, const TMirrorStep& b) { return a.Source < b.Source; });
    return plan;
}

std::string MirrorPreviewText(const TMirrorPlan& plan, size_t perAction) {
    if (!plan.Error.empty()) return plan.Error + "\n";
    auto count = [&](TMirrorAction a) { return plan.Count(a); };
    std::string text = std::to_string(count(TMirrorAction::Convert)) + " to convert, " +
                       std::to_string(count(TMirrorAction::Copy)) + " to copy, " +
                       std::to_string(count(TMirrorAction::Move)) + " to move, " +
                       std::to_string(count(TMirrorAction::Remove)) + " to remove, " +
                       std::to_string(count(TMirrorAction::Unchanged)) + " unchanged";
    if (const size_t n = count(TMirrorAction::NotOurs))
        text += ", " + std::to_string(n) + " not ours";
    if (const size_t n = count(TMirrorAction::Failed)) text += ", " + std::to_string(n) + " failed";
    text += "\n";
    for (const TMirrorAction a :
         {TMirrorAction::Convert, TMirrorAction::Copy, TMirrorAction::Move, TMirrorAction::Remove,
          TMirrorAction::NotOurs, TMirrorAction::Failed}) {
        size_t shown = 0;
        for (const TMirrorStep& s : plan.Steps) {
            if (s.Action != a) continue;
            // With perAction 2 and five steps, two are printed, then the third prints "... and 3
            // more" and ends the list; with 0 there is just the count.
            if (shown++ == perAction) {
                text += "  ... and " + std::to_string(count(a) - perAction) + " more\n";
                break;
            }
            text += std::string("  ") + MirrorActionWord(a) + ": " + s.Source;
            if (!s.Why.empty()) text += " (" + s.Why + ")";
            text += "\n";
        }
    }
    for (const std::string& p : plan.Problems)
        text += "  cannot read: " + p + "\n";
    return text;
}
