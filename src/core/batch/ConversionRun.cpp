/*
 * Carries out a batch plan on a pool of workers and keeps the state front ends look at. The
 * constructor turns the plan's items into weighed entries and groups them into albums; Start makes
 * the pool, whose workers call Job with an entry index. Job encodes or passes on a planned skip or
 * error, then EndItem records the result and EndIfDone closes the run once nothing is running and
 * all items have ended or the run was stopped. mutex_ guards the shared state but is released
 * while encoding and while hooks run. Wait needs a started run.
 */
#include "core/batch/ConversionRun.h"
#include "core/batch/WorkerPool.h"
#include "core/encode/ReplayGainFile.h"
#include "core/io/Trash.h"
#include "core/loudness/AppliedGain.h"
#include "core/tags/OutputTag.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

// Entries are held by pointer: the atomics cannot be moved, and the encoder's callback and cancel
// flag refer to the entry for as long as its job runs.
struct TConversionRun::Entry {
    TRunItem item;                   // under mutex_, but for the two atomics below
    std::atomic<bool> cancel{false}; // read by the encoder after every chunk
    // Written by the encoder after every chunk, read whenever a front end looks: a lock per
    // chunk would cost the coders more than the looking is worth.
    std::atomic<int> percent{0};
};

// Does its work on the caller's thread, reading file sizes and, for album gain, tags, so that
// PlanIndex, Size, totalSize_ and the album membership are fixed before a worker exists. Later
// code reads these without mutex_ for that reason.
TConversionRun::TConversionRun(TBatchPlan plan, TOptionRecord options, unsigned jobs,
                               TItemEncoder encoder)
    : plan_(std::move(plan)), options_(std::move(options)), jobs_(jobs),
      encoder_(std::move(encoder)) {
    if (!encoder_)
        encoder_ = [](const TPlannedItem& item, const TOptionRecord& o,
                      const std::function<void(uint16_t)>& progress,
                      const std::atomic<bool>& cancel, unsigned cores) {
            return ConvertPlannedItem(item, o, progress, cancel, cores);
        };
    for (size_t i = 0; i < plan_.Items.size(); ++i) {
        const TPlannedItem& planned = plan_.Items[i];
        // Items without an outcome get no entry, so entry indexes and plan indexes differ. For
        // outcomes None, Convert, Skip, entries_[0] has PlanIndex 1. Job and albumOf_ count
        // entries, while running_, ended_ and the public calls use plan indexes.
        if (planned.Outcome == TItemOutcome::None) continue;
        auto entry = std::make_unique<Entry>();
        entry->item.PlanIndex = i;
        entry->item.Size = 0; // a skipped or failed item is no work worth weighing
        if (planned.Outcome == TItemOutcome::Convert) {
            std::error_code ec;
            if (planned.Part) {
                // A track weighs its share of the image: roughly its bytes of 16-bit stereo.
                const int64_t frames =
                    planned.Part->Frames >= 0 ? planned.Part->Frames : 44100 * 60;
                // A negative frame count is weighed as 44100 * 60 = 2,646,000 frames, which gives
                // 10,584,000 bytes. The lower bound of 1 keeps an empty track from weighing
                // nothing, so a run with something to convert has a total above 0.
                entry->item.Size = std::max<uintmax_t>(uintmax_t(frames) * 4, 1);
            } else {
                // A source that cannot be sized (gone since it was listed) weighs as little as
                // an empty one: file_size's error value would outweigh the whole run.
                const uintmax_t bytes = std::filesystem::file_size(planned.Source, ec);
                entry->item.Size = ec ? 1 : std::max<uintmax_t>(bytes, 1);
            }
        }
        totalSize_ += entry->item.Size;
        entries_.push_back(std::move(entry));
    }
    // -1 marks an entry that belongs to no album: one that is not converted, or any entry when no
    // album gain is asked for.
    albumOf_.assign(entries_.size(), -1);
    if (options_.ReplayGain == TReplayGainScope::TrackAndAlbum ||
        options_.ApplyGain == TApplyGain::Album) {
        // The source's own album tag, whether or not tags are copied: it is the same recording.
        TTagOptions sourceTags;
        sourceTags.CoverFiles = false;
        std::map<std::pair<std::string, std::string>, long> keys;
        for (size_t k = 0; k < entries_.size(); ++k) {
            const TPlannedItem& planned = plan_.Items[entries_[k]->item.PlanIndex];
            if (planned.Outcome != TItemOutcome::Convert) continue;
            // An album is a folder together with an album tag, so the same title in two folders
            // makes two albums, and files of one folder whose tag comes back empty count as one.
            // The path is normalised as text only: "a/./b" and "a/b" are one folder, but links are
            // not resolved.
            const std::string folder =
                std::filesystem::path(planned.Source).parent_path().lexically_normal().string();
            const std::string album =
                ItemTags(planned.Source, sourceTags, false).Get(TTagField::Album);
            // The number offered is the one a new album would get, so albums_ may grow only after
            // the insertion and only for a fresh key. Folders and tags met in the order X, Y, X
            // give 0, 1 and 0 again.
            const auto [it, fresh] =
                keys.emplace(std::make_pair(folder, album), long(albums_.size()));
            if (fresh) albums_.emplace_back();
            albumOf_[k] = it->second;
            // Counted up here for each track to be converted, and down again in EndAlbumTrack as
            // each one ends.
            ++albums_[size_t(it->second)].left;
            albums_[size_t(it->second)].members.push_back(k);
        }
    }
}

// The first track of an album to get here measures all its members; the others wait on the album's
// own lock and then take the stored value, while other albums go on. False means this track was
// cancelled. True with an empty gain means the album has none. No member is encoded before the
// measuring is complete, so none of the sources can have gone to the Trash by then.
bool TConversionRun::AlbumGainToApply(size_t album, const std::atomic<bool>& cancel,
                                      std::optional<double>& gain) {
    Album& a = albums_[album];
    std::lock_guard lock(a.measuring);
    if (!a.measured) {
        std::vector<std::shared_ptr<const TTrackLoudness>> tracks;
        for (size_t m : a.members) {
            // A track that cannot be read fails when it is converted; the others still make
            // the album.
            if (auto t =
                    MeasurePlannedItem(plan_.Items[entries_[m]->item.PlanIndex], options_, cancel))
                tracks.push_back(std::move(t));
            // Left unmeasured: the album's next track to start measures it again.
            if (cancel.load()) return false;
        }
        std::vector<const TTrackLoudness*> measured;
        for (const auto& t : tracks)
            measured.push_back(t.get());
        // An album without a gain is marked as measured too, so its other tracks do not repeat the
        // work.
        if (const std::optional<TReplayGain> g = AlbumGain(measured)) a.applied = GainToApply(*g);
        a.measured = true;
    }
    gain = a.applied;
    return true;
}

// Gathers the loudness of the tracks that succeeded; the call for the album's last track writes
// the common gain into all their MP3s. Failed and cancelled tracks still have to be counted, or
// the last one would not be recognised: with three tracks of which the first fails, the third call
// writes the gain of the other two. The returned warning may therefore name files of other items.
std::string TConversionRun::EndAlbumTrack(size_t k, TRunResult result, const std::string& output,
                                          std::shared_ptr<const TTrackLoudness> loudness) {
    if (albumOf_[k] < 0 || options_.ReplayGain != TReplayGainScope::TrackAndAlbum) return {};
    std::vector<std::pair<std::string, std::shared_ptr<const TTrackLoudness>>> tracks;
    {
        std::lock_guard lock(albumMutex_);
        Album& album = albums_[size_t(albumOf_[k])];
        if (result == TRunResult::Success && loudness)
            album.tracks.emplace_back(output, std::move(loudness));
        // Counting down under albumMutex_ lets just one thread see 0. It takes the list with it,
        // so the slow file writing below needs no lock.
        if (--album.left > 0) return {};
        tracks = std::move(album.tracks);
    }
    {
        // albumMutex_ is released before mutex_ is taken, so the two are not held together here. A
        // stopped run writes no album gain.
        std::lock_guard lock(mutex_);
        if (stopped_) return {};
    }
    std::vector<const TTrackLoudness*> measured;
    for (const auto& t : tracks)
        measured.push_back(t.second.get());
    const std::optional<TReplayGain> gain = AlbumGain(measured);
    if (!gain) return {};
    std::string warning;
    for (const auto& [mp3, unused] : tracks) {
        if (const std::string why = WriteAlbumGain(mp3, *gain); !why.empty())
            warning +=
                (warning.empty() ? "" : "; ") + ("Album gain not written: " + mp3 + ": " + why);
        if (AfterAlbumTrack) AfterAlbumTrack(mp3);
    }
    return warning;
}

// Wait is skipped for a run that was not started, since finished_ would not come true. The pool
// goes first because its jobs use the other members.
TConversionRun::~TConversionRun() {
    Stop();
    if (Started()) Wait();
    pool_.reset();
}

// No more workers than entries, but an empty run still counts as one: with 8 allowed and 3 entries
// the answer is 3.
unsigned TConversionRun::Workers() const {
    return unsigned(
        std::min<size_t>(TWorkerPool::WorkersFor(jobs_), std::max<size_t>(entries_.size(), 1)));
}

// A second call does nothing. If the run is empty or was stopped beforehand, no pool is made and
// EndIfDone ends it on this thread, hooks included.
void TConversionRun::Start() {
    std::unique_lock lock(mutex_);
    if (started_) return;
    started_ = true;
    begin_ = std::chrono::steady_clock::now();
    if (!stopped_ && !entries_.empty()) {
        TCoreSharing sharing;
        sharing.SplitLong = options_.SplitLong;
        // One flag per entry, in the order of the indexes Job receives, telling the pool which
        // jobs encode.
        for (const auto& entry : entries_)
            sharing.Encodes.push_back(plan_.Items[entry->item.PlanIndex].Outcome ==
                                      TItemOutcome::Convert);
        // The workers take the lock as they start; they wait until the pool is in place.
        pool_ = std::make_unique<TWorkerPool>(
            entries_.size(), jobs_, [this](size_t k, unsigned cores) { Job(k, cores); },
            std::move(sharing));
    }
    EndIfDone(lock);
}

void TConversionRun::Job(size_t k, unsigned cores) {
    Entry& entry = *entries_[k];
    const TPlannedItem& planned = plan_.Items[entry.item.PlanIndex];
    {
        std::lock_guard lock(mutex_);
        // Taken from the pool just as the run was stopped: it never starts.
        if (stopped_ || entry.item.State != TRunState::Waiting) return;
        // State and running_ change under one lock, so EndIfDone cannot take the run for idle
        // between them.
        entry.item.State = TRunState::Running;
        ++startedCount_;
        running_.push_back(entry.item.PlanIndex);
        peakRunning_ = std::max(peakRunning_, running_.size());
    }
    // An item's time starts here: it includes measuring its album but not waiting in the queue.
    const auto begin = std::chrono::steady_clock::now();
    TRunResult result;
    std::string reason, warning, output;
    double inputSeconds = 0;
    std::optional<double> loudness;
    bool trashed = false;
    switch (planned.Outcome) {
    case TItemOutcome::Skip:
        result = TRunResult::Skipped;
        reason = planned.Reason;
        break;
    case TItemOutcome::Error:
        result = TRunResult::Failed;
        reason = planned.Reason;
        break;
    default: {
        // The plan is shared by the workers, so the album gain is set on a copy.
        TPlannedItem item = planned;
        TRunItem encoded;
        if (options_.ApplyGain == TApplyGain::Album && albumOf_[k] >= 0 &&
            !AlbumGainToApply(size_t(albumOf_[k]), entry.cancel, item.AlbumGainToApply))
            encoded.Result = TRunResult::Cancelled;
        else
            encoded = encoder_(
                item, options_,
                [&entry](uint16_t p) { entry.percent.store(p, std::memory_order_relaxed); },
                entry.cancel, cores);
        // Any other result from the encoder counts as a failure, so the totals hold skips only
        // where the plan decided them.
        result = encoded.Result == TRunResult::Success || encoded.Result == TRunResult::Cancelled
                     ? encoded.Result
                     : TRunResult::Failed;
        reason = std::move(encoded.Reason);
        warning = std::move(encoded.Warning);
        output = std::move(encoded.Output);
        inputSeconds = encoded.InputSeconds;
        // Must come before EndAlbumTrack, which takes the measurement over.
        if (encoded.Measurement) loudness = IntegratedLoudness(encoded.Measurement->Views());
        if (const std::string w = EndAlbumTrack(k, result, output.empty() ? planned.Output : output,
                                                std::move(encoded.Measurement));
            !w.empty())
            warning += (warning.empty() ? "" : "; ") + w;
        // One track done is not the album done: a sheet and its image stay where they are.
        if (result == TRunResult::Success && options_.TrashSource && !planned.Part) {
            // The name taken at the moment of writing goes before the planned one, which may
            // belong to an older file when both are kept.
            const std::string why =
                TrashVerifiedSource(planned, output.empty() ? planned.Output : output);
            trashed = why.empty();
            if (!trashed)
                warning +=
                    (warning.empty() ? "" : "; ") + ("Source not moved to the Trash: " + why);
        }
        break;
    }
    }
    std::unique_lock lock(mutex_);
    // From here until EndItem has recorded the result the lock is held, so no reader finds the
    // item neither running nor ended.
    running_.erase(std::find(running_.begin(), running_.end(), entry.item.PlanIndex));
    entry.item.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    entry.item.InputSeconds = inputSeconds;
    entry.item.Loudness = loudness;
    entry.item.SourceTrashed = trashed;
    EndItem(lock, entry, result, std::move(reason), std::move(warning), std::move(output));
    EndIfDone(lock);
}

// Returns why the source stays, or an empty text once it is moved. A missing MP3 makes the
// comparison fail and keeps the source; so does an MP3 that is the same file through a link, as
// trashing one would lose the other.
std::string TConversionRun::TrashVerifiedSource(const TPlannedItem& item,
                                                const std::string& output) const {
    // Only a check of the MP3 makes its source safe to let go of.
    if (!options_.Verify) return "the MP3 was not verified";
    std::error_code ec;
    if (std::filesystem::equivalent(item.Source, output, ec) || ec)
        return ec ? "its MP3 cannot be found: " + ec.message() : "it is its own MP3";
    return MoveToTrash(item.Source);
}

// The caller holds the lock and gets it back held, but it is released while the hook runs, so
// state read before the call may have changed after it.
void TConversionRun::EndItem(std::unique_lock<std::mutex>& lock, Entry& entry, TRunResult result,
                             std::string reason, std::string warning, std::string output) {
    entry.item.State = TRunState::Done;
    entry.item.Result = result;
    entry.item.Percent = 100;
    entry.item.Reason = result == TRunResult::Cancelled ? std::string() : std::move(reason);
    entry.item.Warning = std::move(warning);
    entry.item.Output = std::move(output);
    // The position in ended_ and the hook ticket are taken without releasing the lock in between,
    // which is what makes the two orders agree.
    ended_.push_back(entry.item.PlanIndex);
    const TRunItem ended = entry.item;
    changed_.notify_all();
    RunHooks(lock, [this, &ended] {
        if (OnItemEnd) OnItemEnd(ended);
    });
}

// Hooks run one at a time without mutex_, so they may call the query methods or Stop. They must
// not call Wait: the run cannot finish while a hook is pending.
void TConversionRun::RunHooks(std::unique_lock<std::mutex>& lock,
                              const std::function<void()>& hooks) {
    ++hooksPending_;
    // Hooks run in the order their items ended (the order of EndedSince), whichever thread
    // reaches the hook lock first.
    const uint64_t ticket = nextHookTicket_++;
    lock.unlock();
    {
        std::unique_lock hookLock(hookMutex_);
        hookTurn_.wait(hookLock, [&] { return servingHookTicket_ == ticket; });
        hooks();
        ++servingHookTicket_;
        hookTurn_.notify_all();
    }
    lock.lock();
    --hooksPending_;
}

// Whoever might be last calls this; the calls that come too early return. Stopping 5 items with 2
// done and 1 running does nothing at first; when that job ends, it cancels the 2 that never
// started. Waiting for pending hooks puts OnRunEnd after the hooks of all items.
void TConversionRun::EndIfDone(std::unique_lock<std::mutex>& lock) {
    if (!started_ || ending_ || hooksPending_ > 0 || !running_.empty()) return;
    const bool allEnded = ended_.size() == entries_.size();
    if (!allEnded && !stopped_) return;
    // Must precede setting ending_, after which ElapsedLocked returns this stored value.
    elapsedAtEnd_ = ElapsedLocked();
    // Set before the loop because EndItem releases the lock, and a second thread would otherwise
    // end the run again.
    ending_ = true;
    for (auto& entry : entries_)
        if (entry->item.State != TRunState::Done)
            EndItem(lock, *entry, TRunResult::Cancelled, {}, {});
    const TRunTotals totals = TotalsLocked();
    RunHooks(lock, [this, &totals] {
        if (OnRunEnd) OnRunEnd(totals);
    });
    // Only now does Wait return, so OnRunEnd has finished by then.
    finished_ = true;
    changed_.notify_all();
}

// Only raises the flag. A waiting item still goes through Job, where the encoder or the album's
// measuring sees it; planned skips and errors keep their result.
void TConversionRun::CancelItem(size_t planIndex) {
    for (auto& entry : entries_)
        if (entry->item.PlanIndex == planIndex) entry->cancel.store(true);
}

// Asks the run to end without waiting for it. Before Start it only leaves the mark that makes
// Start cancel all entries.
void TConversionRun::Stop() {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    for (auto& entry : entries_)
        entry->cancel.store(true);
    if (pool_) pool_->Stop();
    EndIfDone(lock);
}

void TConversionRun::Wait() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finished_; });
    }
    // Done without the lock, which the workers still need to leave Job.
    if (pool_) pool_->Wait();
}

// Wakes when an item ends after the call began, not when a percentage moves. False covers both an
// ended item and a timeout; EndedSince tells them apart.
bool TConversionRun::WaitForChange(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const size_t seen = ended_.size();
    changed_.wait_for(lock, timeout, [&] { return finished_ || ended_.size() != seen; });
    return finished_;
}

bool TConversionRun::Started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool TConversionRun::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool TConversionRun::Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::vector<TRunItem> TConversionRun::Items() const {
    std::lock_guard lock(mutex_);
    std::vector<TRunItem> items;
    for (const auto& entry : entries_) {
        items.push_back(entry->item);
        if (items.back().State == TRunState::Running)
            items.back().Percent = entry->percent.load(std::memory_order_relaxed);
    }
    return items;
}

// Empty for an index the plan does not have and for an item with outcome None.
std::optional<TRunItem> TConversionRun::Item(size_t planIndex) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
        if (entry->item.PlanIndex == planIndex) {
            TRunItem item = entry->item;
            if (item.State == TRunState::Running)
                item.Percent = entry->percent.load(std::memory_order_relaxed);
            return item;
        }
    return std::nullopt;
}

size_t TConversionRun::StartedCount() const {
    std::lock_guard lock(mutex_);
    return startedCount_;
}

size_t TConversionRun::FinishedCount() const {
    std::lock_guard lock(mutex_);
    return ended_.size();
}

// A front end passes how many it has seen: with ended_ holding 4, 1, 7, from 1 gives 1, 7 and from
// 3 gives nothing.
std::vector<size_t> TConversionRun::EndedSince(size_t from) const {
    std::lock_guard lock(mutex_);
    return from < ended_.size()
               ? std::vector<size_t>(ended_.begin() + std::ptrdiff_t(from), ended_.end())
               : std::vector<size_t>();
}

std::vector<size_t> TConversionRun::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

size_t TConversionRun::PeakRunning() const {
    std::lock_guard lock(mutex_);
    return peakRunning_;
}

// Weighs items by size, counting failed and cancelled ones as done. With sizes 300 at 50 percent
// and 100 done, it is (150 + 100) / 400 = 0.625. Finished takes mutex_ itself, so it is asked
// before the lock.
double TConversionRun::Progress() const {
    if (totalSize_ == 0) return Finished() ? 1.0 : 0.0;
    std::lock_guard lock(mutex_);
    double done = 0;
    for (const auto& entry : entries_) {
        const int percent = entry->item.State == TRunState::Done ? 100
                            : entry->item.State == TRunState::Running
                                ? entry->percent.load(std::memory_order_relaxed)
                                : 0;
        done += double(entry->item.Size) * percent / 100.0;
    }
    return done / double(totalSize_);
}

int64_t TConversionRun::ElapsedMs() const {
    std::lock_guard lock(mutex_);
    return ElapsedLocked();
}

std::optional<int64_t> TConversionRun::LeftMs() const {
    const double fraction = Progress();
    const int64_t elapsed = ElapsedMs();
    if (Finished() || fraction < 0.02 || fraction >= 1.0 || elapsed < 1500) return std::nullopt;
    return int64_t(double(elapsed) * (1 - fraction) / fraction);
}

TRunTotals TConversionRun::Totals() const {
    std::lock_guard lock(mutex_);
    return TotalsLocked();
}

// The caller holds mutex_. Only ended items count, so the numbers add up to the whole run only at
// its end.
TRunTotals TConversionRun::TotalsLocked() const {
    TRunTotals t;
    for (const auto& entry : entries_) {
        const TRunItem& item = entry->item;
        if (item.State != TRunState::Done) continue;
        switch (item.Result) {
        case TRunResult::Success:
            ++t.Converted;
            if (!item.Warning.empty()) {
                ++t.Warned;
                t.Warnings.push_back({plan_.Items[item.PlanIndex].Source, item.Warning});
            }
            break;
        case TRunResult::Skipped:
            ++t.Skipped;
            break;
        case TRunResult::Failed:
            ++t.Failed;
            t.Failures.push_back({plan_.Items[item.PlanIndex].Source, item.Reason});
            break;
        default:
            ++t.Cancelled;
            break;
        }
    }
    t.ElapsedMs = ending_ ? elapsedAtEnd_ : ElapsedLocked();
    return t;
}

// The caller holds mutex_. The time stands still once the run is ending, so the last hooks do not
// add to it.
int64_t TConversionRun::ElapsedLocked() const {
    if (!started_) return 0;
    if (ending_) return elapsedAtEnd_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 begin_)
        .count();
}

// For a further file written beside the MP3s. Outputs are asked of the run as well as the plan,
// because an item may have taken another name when it was written. Empty means the target can be
// used.
std::string WhyNotRunTarget(const TConversionRun& run, const std::string& target) {
    std::string why = WhyNotWritable(target);
    if (why.empty()) {
        std::vector<std::string> written;
        for (const TRunItem& item : run.Items())
            if (!item.Output.empty()) written.push_back(item.Output);
        why = RunFilesOf(run.Plan(), written).WhyClashes(target);
    }
    return why.empty() ? std::string() : "Cannot create file " + target + ": " + why;
}
