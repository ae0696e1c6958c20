// Mirroring a library: what each sync does to each kind of change, that it never touches a file it
// did not write, that a sync stopped half-way is finished by the next one without making anything
// twice, and what a device profile makes of names.
#include "core/batch/ConvertItem.h"
#include "core/mirror/Manifest.h"
#include "core/mirror/MirrorPlan.h"
#include "core/mirror/MirrorSync.h"
#include "support/RunLatch.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

// The test files' writers with the folders they need.
void Put(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    WriteFile(p, bytes);
}
void PutText(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    WriteText(p, text);
}

std::vector<uint8_t> Wav(double seconds, double freq = 440) {
    return CanonicalWav(2, 44100, 16, ToneS16(freq, 44100, 2, seconds));
}

// A real MP3 at a constant bitrate, made by the program's own encoder.
void WriteMp3(const fs::path& path, int kbit, const TempDir& scratch) {
    const fs::path wav = scratch / ("mp3-source-" + std::to_string(kbit) + ".wav");
    WriteFile(wav, Wav(0.5, 330));
    TPlannedItem item;
    item.Source = wav.string();
    item.Output = path.string();
    item.Outcome = TItemOutcome::Convert;
    TOptionRecord o;
    o.DisableVBR = true;
    o.CurrentBitrate = kbit;
    o.ReplayGain = TReplayGainScope::Off;
    std::atomic<bool> cancel{false};
    fs::create_directories(path.parent_path());
    ASSERT_EQ(ConvertPlannedItem(item, o, {}, cancel).Result, TRunResult::Success);
}

TDeviceProfile TestProfile() {
    TDeviceProfile p;
    p.Name = "Test";
    p.Vbr = false;
    p.Bitrate = 64;
    p.Mp3Cap = 192;
    return p;
}

struct SyncResult {
    TMirrorTotals totals;
    std::vector<std::string> encoded; // sources below the library the encoder was run on
    std::map<TMirrorAction, size_t> planned;
};

// Plans and runs one sync; counts the items the encoder was asked to make.
SyncResult Sync(const fs::path& library, const fs::path& mirror, const TDeviceProfile& profile,
                const std::function<void(TMirrorSync&)>& during = {}) {
    TMirrorRequest r;
    r.Source = library.string();
    r.Destination = mirror.string();
    r.Profile = profile;
    r.Options.ReplayGain = TReplayGainScope::Off;
    TMirrorPlan plan = PlanMirror(r);
    EXPECT_EQ(plan.Error, "");
    SyncResult result;
    for (const TMirrorStep& s : plan.Steps)
        ++result.planned[s.Action];
    auto encoded = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    TMirrorSync sync(std::move(plan), 2, [&](TItemEncoder inner) -> TItemEncoder {
        return [=](const TPlannedItem& item, const TOptionRecord& o,
                   const std::function<void(uint16_t)>& progress, const std::atomic<bool>& cancel,
                   unsigned cores) {
            {
                std::lock_guard lock(*mutex);
                encoded->push_back(fs::path(item.Source).lexically_relative(library).string());
            }
            return inner(item, o, progress, cancel, cores);
        };
    });
    EXPECT_TRUE(sync.Start()) << sync.Error();
    if (during) during(sync);
    sync.Wait();
    result.totals = sync.Totals();
    result.encoded = *encoded;
    std::sort(result.encoded.begin(), result.encoded.end());
    return result;
}

size_t Planned(const SyncResult& r, TMirrorAction a) {
    auto it = r.planned.find(a);
    return it == r.planned.end() ? 0 : it->second;
}

} // namespace

// One library through two syncs: every kind of change, and a file of the user's in the way.
TEST(Mirror, EachChangeDoesWhatItShould) {
    TempDir lib, dest, scratch;
    Put(lib / "A/01 One.wav", Wav(0.4));
    Put(lib / "A/02 Two.wav", Wav(0.4, 550));
    Put(lib / "B/Gone.wav", Wav(0.3));
    Put(lib / "C/Old name.wav", Wav(0.3, 660));
    WriteMp3(lib / "D/low.mp3", 128, scratch);
    WriteMp3(lib / "D/high.mp3", 320, scratch);
    // An album image with its sheet: two tracks, and the image is no source of its own.
    Put(lib / "E/album.wav", Wav(2.0));
    PutText(lib / "E/album.cue", "FILE \"album.wav\" WAVE\n"
                                 "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:01:00\n");
    Put(lib / "E/notes.txt", {'x'});
    // The user's own file where the mirror would put A/02's output.
    PutText(dest / "A/02 Two.mp3", "mine");
    const TDeviceProfile profile = TestProfile();

    const SyncResult first = Sync(lib.path(), dest.path(), profile);
    EXPECT_EQ(Planned(first, TMirrorAction::Convert), 5u) << "A/01, B, C, the sheet, high.mp3";
    EXPECT_EQ(Planned(first, TMirrorAction::NotOurs), 1u);
    EXPECT_EQ(Planned(first, TMirrorAction::Copy), 1u) << "low.mp3 is within the cap";
    EXPECT_EQ(ReadText(dest / "A/02 Two.mp3"), "mine");
    EXPECT_TRUE(fs::exists(dest / "A/01 One.mp3"));
    EXPECT_TRUE(fs::exists(dest / "E/01 - First.mp3"));
    EXPECT_TRUE(fs::exists(dest / "E/02 - Second.mp3"));
    EXPECT_FALSE(fs::exists(dest / "E/album.mp3"));
    EXPECT_FALSE(fs::exists(dest / "E/notes.txt")) << "other files only with CopyOther";
    EXPECT_EQ(ReadFile(dest / "D/low.mp3"), ReadFile(lib / "D/low.mp3")) << "copied as it is";
    EXPECT_TRUE(fs::exists(dest / "D/high.mp3"));
    EXPECT_NE(ReadFile(dest / "D/high.mp3"), ReadFile(lib / "D/high.mp3")) << "encoded again";

    // Nothing changed: nothing is done.
    const SyncResult idle = Sync(lib.path(), dest.path(), profile);
    EXPECT_TRUE(idle.encoded.empty());
    EXPECT_EQ(idle.totals.Unchanged, 6u);

    // Changed, gone, renamed; an output the user deleted is made again.
    Put(lib / "A/01 One.wav", Wav(0.6));
    fs::remove(lib / "B/Gone.wav");
    fs::rename(lib / "C/Old name.wav", lib / "C/New name.wav");
    fs::remove(dest / "E/02 - Second.mp3");
    const auto movedBefore = ReadFile(dest / "C/Old name.mp3");
    const SyncResult second = Sync(lib.path(), dest.path(), profile);
    EXPECT_EQ(second.encoded,
              (std::vector<std::string>{"A/01 One.wav", "E/album.cue", "E/album.cue"}));
    EXPECT_EQ(second.totals.Moved, 1u);
    EXPECT_EQ(second.totals.Removed, 1u);
    EXPECT_EQ(ReadFile(dest / "C/New name.mp3"), movedBefore) << "moved, not encoded again";
    EXPECT_FALSE(fs::exists(dest / "C/Old name.mp3"));
    EXPECT_FALSE(fs::exists(dest / "B")) << "a folder left empty goes too";
    EXPECT_TRUE(fs::exists(dest / "E/02 - Second.mp3"));
    EXPECT_EQ(ReadText(dest / "A/02 Two.mp3"), "mine");

    // Another profile: everything of the mirror's is made again; the user's file still stands.
    TDeviceProfile other = profile;
    other.Bitrate = 96;
    const SyncResult third = Sync(lib.path(), dest.path(), other);
    EXPECT_EQ(third.totals.Converted, 4u) << "A/01, C, the sheet, high.mp3";
    EXPECT_EQ(third.totals.Copied, 1u) << "low.mp3";
    EXPECT_EQ(third.totals.NotOurs, 1u);
    EXPECT_EQ(ReadText(dest / "A/02 Two.mp3"), "mine");
}

// A sync stopped with one file under way keeps what it finished; the next one makes only the rest.
TEST(Mirror, StoppedSyncIsFinishedWithoutMakingAnythingTwice) {
    TempDir lib, dest;
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav"})
        Put(lib / name, Wav(0.3));
    TMirrorRequest r;
    r.Source = lib.path().string();
    r.Destination = dest.path().string();
    r.Profile = TestProfile();
    r.Options.ReplayGain = TReplayGainScope::Off;
    std::unique_ptr<RunLatch> latch;
    {
        TMirrorSync sync(PlanMirror(r), 1, [&](TItemEncoder inner) {
            latch = std::make_unique<RunLatch>(50, inner);
            latch->HoldOnly({"3.wav"});
            return latch->Encoder();
        });
        ASSERT_TRUE(sync.Start());
        ASSERT_TRUE(latch->WaitHeld(1));
        sync.Stop();
        sync.Wait();
        EXPECT_EQ(sync.Totals().Converted, 2u);
    }
    EXPECT_FALSE(fs::exists(dest / "3.mp3"));
    const SyncResult next = Sync(lib.path(), dest.path(), TestProfile());
    EXPECT_EQ(next.encoded, (std::vector<std::string>{"3.wav", "4.wav"}));
    EXPECT_EQ(next.totals.Unchanged, 2u);
}

// An output recorded as being written when the sync died is the mirror's own, not the user's.
TEST(Mirror, OutputBeingWrittenWhenKilledIsStillOurs) {
    TempDir lib, dest;
    Put(lib / "a.wav", Wav(0.3));
    PutText(dest / "a.mp3", "left by a killed sync");
    {
        TManifest m((dest / TManifest::FileName(1, 1)).string(), true);
        m.RecordOutput("a.wav", {"a.mp3", {0, kPending}});
    }
    TMirrorRequest r;
    r.Source = lib.path().string();
    r.Destination = dest.path().string();
    r.Profile = TestProfile();
    const TMirrorPlan plan = PlanMirror(r);
    ASSERT_EQ(plan.Steps.size(), 1u);
    EXPECT_EQ(plan.Steps[0].Action, TMirrorAction::Convert) << plan.Steps[0].Why;
}

// FAT names: forbidden characters replaced in folders and names; two names one by letter case
// give one output and one refusal, never one file over the other.
TEST(Mirror, FatNamesAreSafeAndHaveNoCaseTwins) {
    TempDir lib, dest;
    Put(lib / "AC:DC/What? Why.wav", Wav(0.3));
    Put(lib / "Twins/Song.wav", Wav(0.3));
    Put(lib / "Twins/song.wav", Wav(0.3, 600));
    TDeviceProfile p = TestProfile();
    p.FatNames = true;
    const SyncResult s = Sync(lib.path(), dest.path(), p);
    EXPECT_TRUE(fs::exists(dest / "AC_DC/What_ Why.mp3"));
    size_t twins = 0;
    for (const auto& e : fs::directory_iterator(dest / "Twins"))
        twins += e.path().extension() == ".mp3";
    EXPECT_EQ(twins, 1u);
    EXPECT_EQ(s.totals.Failed, 1u);
}

// The record is never opened through a link planted in its place.
TEST(Mirror, RecordIsNotWrittenThroughALink) {
    TempDir lib, dest, elsewhere;
    Put(lib / "a.wav", Wav(0.3));
    PutText(elsewhere / "victim", "keep");
    fs::create_symlink(elsewhere / "victim", dest / TManifest::FileName(1, 1));
    TMirrorRequest r;
    r.Source = lib.path().string();
    r.Destination = dest.path().string();
    r.Profile = TestProfile();
    TMirrorSync sync(PlanMirror(r), 1);
    EXPECT_FALSE(sync.Start());
    EXPECT_NE(sync.Error().find("mirror's record"), std::string::npos) << sync.Error();
    EXPECT_EQ(ReadText(elsewhere / "victim"), "keep");
    EXPECT_FALSE(fs::exists(dest / "a.mp3"));
}

// With album gain, one track made again, added or gone makes its album again: its loudness is
// measured over the tracks of one run.
TEST(Mirror, AlbumIsMadeAgainWithOneOfItsTracks) {
    TempDir lib, dest;
    for (const char* name : {"Album/1.wav", "Album/2.wav", "Album/3.wav", "Other/1.wav"})
        Put(lib / name, Wav(0.3));
    TDeviceProfile p = TestProfile();
    p.ApplyAlbumGain = true;
    Sync(lib.path(), dest.path(), p);
    Put(lib / "Album/2.wav", Wav(0.5));
    const SyncResult s = Sync(lib.path(), dest.path(), p);
    EXPECT_EQ(s.encoded, (std::vector<std::string>{"Album/1.wav", "Album/2.wav", "Album/3.wav"}));
}
