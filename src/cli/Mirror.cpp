// `tessaline-cli mirror`: a library kept as MP3 in another folder (a phone's, a car stereo's
// stick), synced as the library changes. What it does is decided by the core's mirror; this prints
// it, a line a file, as the conversion command does.
#include "Commands.h"

#include "core/io/DataPaths.h"
#include "core/io/ReadOnlyFile.h"
#include "core/mirror/DeviceProfile.h"
#include "core/mirror/MirrorPlan.h"
#include "core/mirror/MirrorSync.h"
#include "core/settings/Options.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

// CLI11 writes into these fields while the command line is parsed, through the bindings
// AddMirrorCommand makes, and RunMirror reads them afterwards. The initial values stand for
// options that were not given.
struct MirrorOptions {
    std::string source, destination;
    std::string settings;
    std::string profile = "Phone";
    bool listProfiles = false;
    bool dryRun = false;
    bool checksum = false;
    bool keepRemoved = false;
    bool copyOther = false;
    std::string shard; // K/N, auto or auto/N
    // Empty when --jobs is absent, which differs from an explicit 0: RunMirror falls back to the
    // settings' Jobs only when this is empty.
    std::optional<unsigned> jobs;
};

// Set by the signal handler and polled in RunMirror's progress loop; the handler does nothing but
// this store, since little else is allowed inside one.
std::atomic<bool> stopAsked{false};
extern "C" void OnStopSignal(int) {
    stopAsked.store(true);
}

// "K/N", "auto" or "auto/N"; false with the reason for anything else.
bool ParseShardText(const std::string& text, TShard& shard, std::string& why) {
    // No --shard at all: shard keeps whatever the caller had in it.
    if (text.empty()) return true;
    const size_t slash = text.find('/');
    // Without a slash the position is npos, so first becomes the whole text, as for a bare "auto".
    const std::string first = text.substr(0, slash);
    unsigned n = 0;
    try {
        if (slash != std::string::npos) {
            size_t used = 0;
            n = unsigned(std::stoul(text.substr(slash + 1), &used));
            // stoul stops quietly at the first character that is no digit. For "2/8x" it uses 1 of
            // the 2 characters after the slash, and the mismatch refuses the text.
            if (used != text.size() - slash - 1) throw std::invalid_argument(text);
        }
        // n is still 0 for a bare "auto" and 4 for "auto/4".
        if (first == "auto") return ShardFromEnvironment(n, shard, why);
        size_t used = 0;
        const unsigned k = unsigned(std::stoul(first, &used));
        if (used != first.size() || slash == std::string::npos) throw std::invalid_argument(text);
        // K counts from 1, so 1/4 and 4/4 pass while 0/4 and 5/4 are refused. shard is assigned
        // after this, so a refused K/N leaves it untouched.
        if (k == 0 || n == 0 || k > n) throw std::invalid_argument(text);
        shard = {k, n};
        return true;
    } catch (const std::exception&) {
        // Reached by stoul's own exceptions (no digits, number out of range) as well as by the
        // throws above, so every such mistake gets the same message.
        why = "--shard takes K/N with 1 <= K <= N, auto or auto/N: " + text;
        return false;
    }
}

int RunMirror(const MirrorOptions& opt) {
    const std::filesystem::path ini = CliSettingsFile(opt.settings);
    // Comes before the check for the two folders, so that --list-profiles works without them.
    if (opt.listProfiles) {
        for (const TDeviceProfile& p : AllProfiles(ini))
            std::cout << p.Name << '\t' << DescribeProfile(p) << '\n';
        return std::cout ? 0 : 2;
    }
    if (opt.source.empty() || opt.destination.empty()) {
        std::cerr << "tessaline-cli mirror: give the library's folder and the mirror's folder\n";
        return 2;
    }
    // Only a file named by the user is checked. The option's own check asks whether it exists;
    // this one asks whether it can be read.
    if (!opt.settings.empty()) {
        if (const std::string why = WhyNotReadable(opt.settings); !why.empty()) {
            std::cerr << "tessaline-cli mirror: cannot read the settings file " << opt.settings
                      << ": " << why << '\n';
            return 2;
        }
    }
    const std::vector<TDeviceProfile> profiles = AllProfiles(ini);
    const TDeviceProfile* profile = FindProfile(profiles, opt.profile);
    if (!profile) {
        std::string names;
        for (const TDeviceProfile& p : profiles)
            names += (names.empty() ? "" : ", ") + ("\"" + p.Name + "\"");
        std::cerr << "tessaline-cli mirror: no profile named \"" << opt.profile
                  << "\" (profiles: " << names << ")\n";
        return 2;
    }
    TMirrorRequest request;
    request.Source = opt.source;
    request.Destination = opt.destination;
    request.Profile = *profile;
    request.Options = LoadOptionsFrom(ini, ExecutableDir());
    request.Checksum = opt.checksum;
    request.KeepRemoved = opt.keepRemoved;
    request.CopyOther = opt.copyOther;
    if (std::string why; !ParseShardText(opt.shard, request.Shard, why)) {
        std::cerr << "tessaline-cli mirror: " << why << '\n';
        return 2;
    }
    TMirrorPlan plan = PlanMirror(request);
    if (!plan.Error.empty()) {
        std::cerr << "tessaline-cli mirror: " << plan.Error << '\n';
        return 1;
    }
    // Leaves before the signal handlers are set and before a TMirrorSync exists.
    if (opt.dryRun) {
        std::cout << MirrorPreviewText(plan, 10);
        return std::cout ? 0 : 2;
    }

    // From here on an interrupt no longer ends the process; it sets the flag, and the loop below
    // turns that into Stop.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGHUP, OnStopSignal);
    // With a reader that goes away, as in a pipe to head, a write now fails instead of killing the
    // process in the middle of a sync. The failure shows in the exit code at the end.
    std::signal(SIGPIPE, SIG_IGN);
    // --jobs wins over the settings; a negative number in the settings becomes 0 rather than
    // wrapping to a huge unsigned one.
    const unsigned jobs = opt.jobs ? *opt.jobs : unsigned(std::max(0, request.Options.Jobs));
    // plan is moved from here, so later code must go through sync.Plan().
    TMirrorSync sync(std::move(plan), jobs);
    if (!sync.Start()) {
        std::cerr << "tessaline-cli mirror: " << sync.Error() << '\n';
        return 1;
    }
    for (const TMirrorStep& step : sync.Plan().Steps) {
        if (step.Action == TMirrorAction::Move)
            std::cout << "Moved\t" << step.From << '\t' << step.Source << '\n';
        else if (step.Action == TMirrorAction::Remove)
            std::cout << "Removed\t" << step.Source << '\n';
    }
    TConversionRun& run = *sync.Run();
    // Index of the first item not yet reported. It lives outside the loop so that no item is
    // printed twice.
    size_t printed = 0;
    for (bool finished = false; !finished;) {
        // Taken before the items are read, so the pass that learns of the end still prints the
        // last results. The timeout lets stopAsked be noticed while no item changes.
        finished = run.WaitForChange(std::chrono::milliseconds(100));
        // Runs again on each pass once the flag is set, so Stop has to tolerate repeated calls.
        if (stopAsked.load()) sync.Stop();
        const std::vector<TRunItem> items = run.Items();
        // Stops at the first unfinished item to keep the lines in list order: with items 0, 1 and
        // 3 done and 2 running, 0 and 1 are printed and 3 waits for 2.
        for (; printed < items.size() && items[printed].State == TRunState::Done; ++printed) {
            const TRunItem& it = items[printed];
            const TPlannedItem& planned = run.Plan().Items[it.PlanIndex];
            if (it.Result == TRunResult::Success)
                std::cout << "Success\t" << planned.Source << '\t'
                          << (it.Output.empty() ? planned.Output : it.Output) << '\n';
            else if (it.Result == TRunResult::Skipped)
                std::cout << "Skip\t" << planned.Source << '\t' << it.Reason << '\n';
            else
                std::cout << "Error\t" << planned.Source << '\t'
                          << (it.Result == TRunResult::Cancelled ? "Cancelled" : it.Reason) << '\n';
        }
        // Flushed on each pass so that a program reading through a pipe sees progress as it
        // happens.
        std::cout.flush();
    }
    sync.Wait();
    const TMirrorTotals t = sync.Totals();
    std::cout << t.Converted << " converted, " << t.Copied << " copied, " << t.Moved << " moved, "
              << t.Removed << " removed, " << t.Unchanged << " unchanged";
    if (t.NotOurs) std::cout << ", " << t.NotOurs << " not ours";
    if (t.Failed) std::cout << ", " << t.Failed << " failed";
    if (t.Cancelled) std::cout << ", " << t.Cancelled << " cancelled";
    std::cout << '\n';
    for (const std::string& p : t.Problems)
        std::cerr << "tessaline-cli: " << p << '\n';
    // Tested first, so a report that could not be written gives 2 even when files failed too.
    // Problems listed above do not change the code by themselves.
    if (!std::cout) return 2;
    return t.Failed || t.Cancelled ? 1 : 0;
}

} // namespace

CommandRunner AddMirrorCommand(CLI::App& app) {
    // Shared because the bindings below refer to its fields after this function has returned. The
    // returned runner keeps it alive, so the runner must exist until parsing is over.
    auto opt = std::make_shared<MirrorOptions>();
    CLI::App* sub = app.add_subcommand(
        "mirror",
        "Keep an MP3 copy of the library SOURCE in DEST for a device: new and changed files are "
        "converted, MP3 files within the profile's cap and covers copied, renamed files moved, "
        "files gone from SOURCE removed from DEST (to the Trash where DEST has one). Only files "
        "the mirror wrote, unchanged since, are ever replaced or removed; its record is "
        "DEST/.tessaline-mirror.db. Exit code 1 when a file failed");
    sub->fallthrough();
    // Neither folder is marked required, since --list-profiles needs none; RunMirror checks for
    // them instead.
    sub->add_option("SOURCE", opt->source, "The library's folder");
    sub->add_option("DEST", opt->destination, "The mirror's folder, made when missing");
    sub->add_option("--settings", opt->settings,
                    "Settings file (default: the program's tsln.ini if there is one)")
        ->check(CLI::ExistingFile);
    sub->add_option("--profile", opt->profile,
                    "Device profile (default \"Phone\"; see --list-profiles)");
    sub->add_flag("--list-profiles", opt->listProfiles, "List the device profiles and exit");
    sub->add_flag("--dry-run", opt->dryRun, "Print what a sync would do, and do nothing");
    sub->add_flag("--checksum", opt->checksum,
                  "A file has changed when its content has (for file systems whose times drift)");
    sub->add_flag("--keep-removed", opt->keepRemoved,
                  "Leave the MP3s of files gone from SOURCE in DEST");
    sub->add_flag("--copy-other", opt->copyOther,
                  "Copy files that are neither audio nor covers as well");
    sub->add_option("--shard", opt->shard,
                    "K/N: this host's share of the library among N (each keeps its own record); "
                    "auto or auto/N: K (and N) from a Slurm job array, a Kubernetes indexed job "
                    "or GNU parallel");
    sub->add_option("--jobs", opt->jobs, "Files converted at once (default: one per core)");
    return [opt] { return RunMirror(*opt); };
}
