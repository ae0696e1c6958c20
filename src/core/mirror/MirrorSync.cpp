/*
 * Carries out a mirror plan on the destination folder and keeps the mirror's record in step with
 * the files. Start does the moves and removals itself, then hands every conversion and copy to one
 * run, whose items map back to plan steps by index. The run calls the encoder for the work and
 * EndItem for the result, and a step's source is committed to the record only once its last item
 * has succeeded. Both share State, where a mutex guards the steps, hashes and totals. The index
 * tables must be complete before the run starts, and the run must be over before State goes.
 */
#include "core/mirror/MirrorSync.h"

#include "core/batch/ConvertItem.h"
#include "core/io/AtomicFile.h"
#include "core/io/ContentHash.h"
#include "core/io/WriteGate.h"
#include "core/tags/CoverShrink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Works on the text of the paths alone, without touching the disk or resolving links, so both must
// be in the same normalized form: "/m/dev/A/t.mp3" below "/m/dev" gives "A/t.mp3", the form the
// record uses.
std::string RelativeTo(const std::string& path, const std::string& base) {
    return fs::path(path).lexically_relative(base).generic_string();
}

// Folders left empty by a removal or a move go too, up to the destination: a pruned album leaves
// no empty folder on the device. rmdir takes only an empty folder, so nothing else can go.
void RemoveEmptyFolders(fs::path folder, const fs::path& dest) {
    // The length test ends the climb even where the two paths never compare equal. With dest
    // "/m/dev/" the folder "/m/dev/A" (8 characters against 7) is tried, and its parent "/m/dev"
    // (6) is not, although it differs from dest by the slash.
    while (!folder.empty() && folder != dest && folder.string().size() > dest.string().size()) {
        // A folder that stays keeps its parent from being empty, so the first refusal ends the
        // climb.
        if (::rmdir(folder.c_str()) != 0) return;
        folder = folder.parent_path();
    }
}

// `from` copied to `to` through the atomic writer (and so the write gate); "" or the reason.
std::string CopyFile(const std::string& from, const std::string& to,
                     const std::atomic<bool>& cancel) {
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer, and O_NOCTTY
    // keeps a terminal device from becoming the process's controlling terminal.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) return "Cannot open file " + from + ": " + std::strerror(errno);
    TAtomicFile out(to);
    if (const int e = out.Create()) {
        ::close(in);
        return "Cannot create file " + to + ": " + out.Why(e);
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        // Looked at once per block, so a cancel waits for at most one read and one write of 1 MiB.
        // Every return from inside this loop leaves the output uncommitted.
        if (cancel.load()) {
            ::close(in);
            // The encoder in Start compares this exact word to tell a cancelled copy from a failed
            // one; with another text the item would count as failed.
            return "cancelled";
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may overwrite errno.
            const int e = errno;
            ::close(in);
            return FailureText("Read Error", from, e);
        }
        if (const int e = out.Write(buffer.data(), size_t(got))) {
            ::close(in);
            return FailureText("Write Error", to, e);
        }
    }
    ::close(in);
    if (const int e = out.Commit()) return FailureText("Write Error", to, e);
    return {};
}

} // namespace

// What Start prepares and the run's callbacks use. Start fills everything but the progress in
// steps and the hashes before the run begins; from then on the callbacks read the rest and change
// only steps, hashes, totals and the manifest.
struct TMirrorSync::State {
    std::unique_ptr<TManifest> manifest;
    std::string src, dest, fingerprint;
    // Points into plan_.Record, so plan_ must be neither replaced nor have its record changed
    // while the sync lives.
    const TManifestRows* before = nullptr;        // the record as the plan found it
    std::vector<size_t> stepOf;                   // per run plan index: its step
    // Keyed by the full output path. It needs no lock because it is complete before the run starts
    // and is only searched afterwards.
    std::map<std::string, TSourceKind> copyKinds; // outputs copied, not encoded: their kind
    // How far one step has come. left counts the items still to end, failed stays set once one of
    // them did not succeed, and outputs gathers what the successful ones wrote.
    struct Progress {
        size_t left = 0;
        bool failed = false;
        std::vector<TManifestOutput> outputs;
    };
    std::map<size_t, Progress> steps;          // by step index
    std::map<std::string, std::string> hashes; // by source below the library
    // Mutable so that Totals, a const method, can lock it.
    mutable std::mutex mutex;                  // steps, hashes, totals
    TMirrorTotals totals;
};

TMirrorSync::TMirrorSync(TMirrorPlan plan, unsigned jobs, TEncoderWrap wrap)
    : plan_(std::move(plan)), jobs_(jobs), wrap_(std::move(wrap)),
      state_(std::make_unique<State>()) {}

// The run's callbacks hold this object and a bare pointer to its State, so the run is stopped and
// waited for before either is destroyed.
TMirrorSync::~TMirrorSync() {
    if (run_) {
        run_->Stop();
        run_->Wait();
    }
}

// False, with error_ set, when the sync cannot begin or the record cannot be written. No run
// exists then, so Wait and Stop do nothing, but moves and removals made before the failure stay
// made.
bool TMirrorSync::Start() {
    State& s = *state_;
    const TMirrorRequest& r = plan_.Request;
    if (!plan_.Error.empty()) {
        error_ = plan_.Error;
        return false;
    }
    s.src = fs::path(r.Source).lexically_normal().string();
    s.dest = fs::path(r.Destination).lexically_normal().string();
    std::error_code ec;
    fs::create_directories(s.dest, ec);
    if (ec) {
        error_ = "Cannot create folder " + r.Destination + ": " + ec.message();
        return false;
    }
    try {
        s.manifest = std::make_unique<TManifest>(plan_.ManifestPath, true);
        s.before = &plan_.Record;
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    const TOptionRecord options = [&] {
        TOptionRecord o = ApplyProfile(r.Options, r.Profile);
        // A mirror never touches its library, and replaces only what its record calls its own.
        o.TrashSource = false;
        o.Existing = TExistingRule::Replace;
        return o;
    }();
    // Taken after the overrides above, so it describes the options the run really uses. It is
    // stored with each source this sync commits.
    s.fingerprint = ProfileFingerprint(r.Profile, options);
    TMirrorTotals& t = s.totals;
    // Adds to the totals without the mutex, so it may be used only before the run starts.
    auto problem = [&](const TMirrorStep& step, const std::string& why) {
        t.Problems.push_back(step.Source + ": " + why);
    };

    // Moves and removals first: they are quick, and they free names the conversions may take.
    for (TMirrorStep& step : plan_.Steps) {
        try {
            if (step.Action == TMirrorAction::Move) {
                const std::string from = s.dest + "/" + step.OldOutputs.front().Path;
                const std::string to = s.dest + "/" + step.Outputs.front();
                // The output is moved only while it still matches its recorded stamp; a file put
                // in its place since then stays where it is and the step fails.
                const std::string why =
                    IsRecordedOutput(from, step.OldOutputs.front().Stamp)
                        ? GatedMove(from, to, s.dest)
                        : "its output " + from + " is no longer the one the mirror wrote";
                if (!why.empty()) {
                    step.Action = TMirrorAction::Failed;
                    step.Why = why;
                    ++t.Failed;
                    problem(step, why);
                    continue;
                }
                TFileStamp stamp;
                StampOf(to, stamp);
                // The new row is written before the old one is forgotten: if either call throws,
                // the output still belongs to at least one row.
                s.manifest->CommitSource({step.Source,
                                          step.Stamp,
                                          step.Hash,
                                          s.fingerprint,
                                          true,
                                          {{step.Outputs.front(), stamp}}});
                s.manifest->Forget(step.From);
                // When both names are the same, nothing has left the folder.
                if (from != to) RemoveEmptyFolders(fs::path(from).parent_path(), s.dest);
                ++t.Moved;
            } else if (step.Action == TMirrorAction::Remove) {
                for (const TManifestOutput& o : step.OldOutputs) {
                    const std::string full = s.dest + "/" + o.Path;
                    struct stat st {};
                    // An output that is already missing needs no removal and is no problem. lstat
                    // looks at a link itself, not at what it points to.
                    if (::lstat(full.c_str(), &st) != 0) continue;
                    if (r.KeepRemoved) continue;
                    if (!IsRecordedOutput(full, o.Stamp)) {
                        problem(step,
                                "left " + full + ": it was changed since the mirror wrote it");
                        continue;
                    }
                    if (const std::string why = GatedRemove(full, s.dest); !why.empty()) {
                        problem(step, why);
                        continue;
                    }
                    RemoveEmptyFolders(fs::path(full).parent_path(), s.dest);
                }
                // The row goes even where an output was kept or had been changed by someone else.
                // Such a file is no longer recorded, so it counts as not the mirror's own from
                // here on.
                s.manifest->Forget(step.Source);
                ++t.Removed;
            } else if (step.Action == TMirrorAction::Unchanged) {
                ++t.Unchanged;
            } else if (step.Action == TMirrorAction::NotOurs) {
                ++t.NotOurs;
                problem(step, step.Why);
            } else if (step.Action == TMirrorAction::Failed) {
                ++t.Failed;
                problem(step, step.Why);
            }
        } catch (const std::exception& e) {
            error_ = e.what();
            return false;
        }
    }

    // One run for everything to convert or copy.
    TBatchRequest request;
    request.Action = TBatchAction::AudioToMp3;
    request.OutputDir = s.dest;
    request.KeepStructure = true;
    request.Existing = TExistingRule::Replace;
    request.PortableNames = r.Profile.FatNames;
    request.SafeStructure = r.Profile.FatNames;
    request.Tags.Copy = options.CopyTags;
    request.CueSheets = true;
    // Leads from a request item to its step. With steps 0 unchanged, 1 audio, 2 copy and 3 a
    // sheet, this holds {1, 3}. If the sheet yields two tracks, stepOf becomes {1, 3, 3}, and the
    // loop for the copies appends 2.
    std::vector<size_t> stepOfRequest;
    for (size_t i = 0; i < plan_.Steps.size(); ++i) {
        const TMirrorStep& step = plan_.Steps[i];
        if (step.Action != TMirrorAction::Convert) continue;
        // MP3s to encode again are left to the second loop, which takes the output name the plan
        // already gave them; audio and sheets get their names from PlanBatch.
        if (step.Kind != TSourceKind::Audio && step.Kind != TSourceKind::Sheet) continue;
        request.Items.push_back({s.src + "/" + step.Source, s.src});
        stepOfRequest.push_back(i);
    }
    TBatchPlan batch = PlanBatch(request);
    for (const TPlannedItem& item : batch.Items)
        s.stepOf.push_back(stepOfRequest[item.ListIndex]);
    // MP3s (copied, or encoded again above the cap), covers and other files, as items of the same
    // run, so that a window shows them with the rest.
    for (size_t i = 0; i < plan_.Steps.size(); ++i) {
        const TMirrorStep& step = plan_.Steps[i];
        const bool copy = step.Action == TMirrorAction::Copy;
        if (!copy && !(step.Action == TMirrorAction::Convert && step.Kind == TSourceKind::Mp3))
            continue;
        TPlannedItem item;
        item.Source = s.src + "/" + step.Source;
        // One past the request's list, as no request item stands behind this one; its step is
        // found through stepOf instead.
        item.ListIndex = request.Items.size();
        item.Output = s.dest + "/" + step.Outputs.front();
        item.Outcome = TItemOutcome::Convert;
        // Tested before any folder is made, so that a path leading out of the destination creates
        // nothing there.
        if (std::string why = WhyOutsideFolder(item.Output, s.dest); !why.empty()) {
            item.Outcome = TItemOutcome::Error;
            item.Reason = "Cannot create file " + item.Output + ": " + why;
        } else {
            fs::create_directories(fs::path(item.Output).parent_path(), ec);
            if (ec) {
                item.Outcome = TItemOutcome::Error;
                item.Reason = "Cannot create folder " +
                              fs::path(item.Output).parent_path().string() + ": " + ec.message();
            }
        }
        // Being in this map is what makes the encoder copy instead of encode. An MP3 above the cap
        // is left out and so goes to the converter.
        if (copy) s.copyKinds[item.Output] = step.Kind;
        batch.Items.push_back(std::move(item));
        // Pushed together with the item: stepOf and batch.Items share one index, which EndItem
        // gets as PlanIndex. Nothing may be inserted, removed or reordered in either afterwards.
        s.stepOf.push_back(i);
    }
    // No output onto a file that is not the mirror's own, however the plan came to name it (a
    // sheet's tracks are named only now); no path longer than the device takes.
    std::map<std::string, TFileStamp> recorded;
    for (const auto& [path, row] : *s.before)
        for (const TManifestOutput& o : row.Outputs)
            recorded[o.Path] = o.Stamp;
    for (size_t k = 0; k < batch.Items.size(); ++k) {
        TPlannedItem& item = batch.Items[k];
        if (item.Outcome != TItemOutcome::Convert) continue;
        const std::string rel = RelativeTo(item.Output, s.dest);
        struct stat st {};
        auto it = recorded.find(rel);
        // A file in the way is replaced only if it is recorded and unchanged since. Even a
        // dangling link counts as in the way, because lstat finds the link itself.
        if (::lstat(item.Output.c_str(), &st) == 0 &&
            (it == recorded.end() || !IsRecordedOutput(item.Output, it->second))) {
            item.Outcome = TItemOutcome::Skip;
            item.Reason = "a file the mirror did not write is in the way: " + item.Output;
        } else if (r.Profile.MaxPathLength > 0 && rel.size() > size_t(r.Profile.MaxPathLength)) {
            item.Outcome = TItemOutcome::Error;
            item.Reason = "its output's path is longer than " +
                          std::to_string(r.Profile.MaxPathLength) + " bytes: " + rel;
        }
    }
    // Skipped and failed items count too, since they also end in EndItem. A sheet of 12 tracks
    // starts with left at 12; a counted item that never ended would keep its step from being
    // committed.
    for (size_t k = 0; k < batch.Items.size(); ++k)
        if (batch.Items[k].Outcome != TItemOutcome::None) ++s.steps[s.stepOf[k]].left;

    // A copy for the encoder to hold, which is still called after Start has returned.
    const TDeviceProfile profile = r.Profile;
    State* state = state_.get();
    TItemEncoder mirrorEncoder = [state, profile](const TPlannedItem& item, const TOptionRecord& o,
                                                  const std::function<void(uint16_t)>& progress,
                                                  const std::atomic<bool>& cancel,
                                                  unsigned cores) -> TRunItem {
        const std::string sourceRel = RelativeTo(item.Source, state->src);
        const std::string outRel = RelativeTo(item.Output, state->dest);
        // Before the output is written: a sync killed in between still knows the file is its own.
        try {
            state->manifest->RecordOutput(sourceRel, {outRel, {0, kPending}});
        } catch (const std::exception& e) {
            return {.Result = TRunResult::Failed, .Reason = e.what()};
        }
        // The content as it was converted, to know the file again when it is renamed.
        if (!item.Part) {
            std::string why;
            // Hashed outside the lock, so that reading a large file does not hold up the other
            // items.
            std::string hash = ContentHash(item.Source, why);
            std::lock_guard lock(state->mutex);
            state->hashes[sourceRel] = std::move(hash);
        }
        const auto kind = state->copyKinds.find(item.Output);
        if (kind == state->copyKinds.end())
            return ConvertPlannedItem(
                item, o, progress, cancel, cores,
                [&profile](TMp3Encoder& coder) { ApplyProfileTags(coder.Tags, profile); });
        // A cover is shrunk only when the profile sets a largest side; with 0 it is copied byte
        // for byte, like MP3s and other files.
        const std::string why =
            kind->second == TSourceKind::Cover && profile.CoverMaxSide > 0
                ? ShrinkCoverFile(item.Source, item.Output, profile.CoverMaxSide,
                                  profile.CoverJpegQuality)
                : CopyFile(item.Source, item.Output, cancel);
        if (progress) progress(100);
        if (why == "cancelled") return {.Result = TRunResult::Cancelled};
        if (!why.empty()) return {.Result = TRunResult::Failed, .Reason = why};
        return {.Result = TRunResult::Success};
    };
    // The batch is moved into the run here, so the callbacks read the planned items through
    // run_->Plan().
    run_ = std::make_unique<TConversionRun>(std::move(batch), options, jobs_,
                                            wrap_ ? wrap_(mirrorEncoder) : mirrorEncoder);
    // The album's loudness is written into its tracks once the last one is done, after some of
    // them were recorded: the record follows, or the next sync would take them for the user's.
    run_->AfterAlbumTrack = [state](const std::string& output) {
        TManifestOutput now{RelativeTo(output, state->dest), {}};
        if (!StampOf(output, now.Stamp)) return;
        std::lock_guard lock(state->mutex);
        // The stamp is mended in two places: here for a step not yet committed, which would
        // otherwise write the old stamp with its commit, and in the manifest for a track already
        // recorded.
        for (auto& [step, progress] : state->steps)
            for (TManifestOutput& o : progress.outputs)
                if (o.Path == now.Path) o.Stamp = now.Stamp;
        try {
            state->manifest->UpdateOutput(now);
        } catch (const std::exception& e) {
            state->totals.Problems.push_back(output + ": " + e.what());
        }
    };
    // EndItem comes first and has released the mutex when the listener is called, so the listener
    // can call Totals without a deadlock and finds this item counted.
    run_->OnItemEnd = [this](const TRunItem& item) {
        EndItem(item);
        if (OnItemEnd) OnItemEnd(item);
    };
    run_->Start();
    return true;
}

// Books one ended item under its step, and with the last one commits the source and clears away
// its former outputs. The mutex is held throughout, so two items of one sheet cannot both take
// themselves for the last.
void TMirrorSync::EndItem(const TRunItem& item) {
    State& s = *state_;
    const size_t stepIndex = s.stepOf[item.PlanIndex];
    const TMirrorStep& step = plan_.Steps[stepIndex];
    const TPlannedItem& planned = run_->Plan().Items[item.PlanIndex];
    std::lock_guard lock(s.mutex);
    State::Progress& p = s.steps[stepIndex];
    TMirrorTotals& t = s.totals;
    try {
        if (item.Result == TRunResult::Success) {
            const std::string output = item.Output.empty() ? planned.Output : item.Output;
            TManifestOutput out{RelativeTo(output, s.dest), {}};
            StampOf(output, out.Stamp);
            s.manifest->RecordOutput(step.Source, out);
            p.outputs.push_back(out);
        } else {
            p.failed = true;
            if (item.Result == TRunResult::Cancelled) {
                ++t.Cancelled;
            } else if (item.Result == TRunResult::Skipped) {
                // The items Start marked as skipped are those with a file in the way that the
                // mirror did not write, hence this count.
                ++t.NotOurs;
                t.Problems.push_back(step.Source + ": " + item.Reason);
            } else {
                ++t.Failed;
                t.Problems.push_back(step.Source + ": " + item.Reason);
            }
        }
        // The decrement has to run for failed items as well, so it stands first. With three tracks
        // of which the second fails, left goes 2, 1, 0, and the third returns here because failed
        // is set: nothing is committed and the old outputs stay.
        if (--p.left > 0 || p.failed) return;
        (step.Action == TMirrorAction::Copy ? t.Copied : t.Converted)++;
        auto hash = s.hashes.find(step.Source);
        // A source with no entry in hashes is committed with an empty hash.
        s.manifest->CommitSource({step.Source, step.Stamp,
                                  hash != s.hashes.end() ? hash->second : std::string(),
                                  s.fingerprint, true, p.outputs});
        // What the source made before and makes no more (a sheet whose tracks were renamed, a
        // cover now shrunk to ".jpg") goes, where it is still the mirror's own.
        auto before = s.before->find(step.Source);
        // A source new to the record made nothing before, so there is nothing to clear away.
        if (before == s.before->end()) return;
        for (const TManifestOutput& old : before->second.Outputs) {
            bool kept = false;
            for (const TManifestOutput& now : p.outputs)
                kept = kept || now.Path == old.Path;
            const std::string full = s.dest + "/" + old.Path;
            // If the record had "A/cover.png" and the step now wrote "A/cover.jpg", the PNG goes,
            // provided its stamp still matches. A path written again is kept, as it now holds the
            // new output.
            if (kept || !IsRecordedOutput(full, old.Stamp)) continue;
            if (GatedRemove(full, s.dest).empty())
                RemoveEmptyFolders(fs::path(full).parent_path(), s.dest);
        }
    } catch (const std::exception& e) {
        ++t.Failed;
        t.Problems.push_back(step.Source + ": " + e.what());
    }
}

void TMirrorSync::Wait() {
    if (run_) run_->Wait();
}

void TMirrorSync::Stop() {
    if (run_) run_->Stop();
}

// Returns a copy taken under the lock, so it can be asked for while the run is still going.
TMirrorTotals TMirrorSync::Totals() const {
    std::lock_guard lock(state_->mutex);
    return state_->totals;
}
