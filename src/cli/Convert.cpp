// `tessaline-cli convert`: the GUI's conversion run without windows. Every ".wav" file becomes an
// MP3 beside it (or in --out-dir) with the settings of the "Option" section; files are encoded in
// parallel, each by its own coder, and reported in the order given.
#include "Commands.h"

#include "core/Errors.h"
#include "core/batch/BatchPlan.h"
#include "core/batch/ConversionRun.h"
#include "core/batch/NamePattern.h"
#include "core/batch/Playlist.h"
#include "core/batch/RunReport.h"
#include "core/encode/CoderConfig.h"
#include "core/identify/FolderWalk.h"
#include "core/identify/MpegTables.h"
#include "core/io/DataPaths.h"
#include "core/io/ReadOnlyFile.h"
#include "core/mirror/DeviceProfile.h"
#include "core/settings/OptionWords.h"
#include "core/settings/Options.h"
#include "core/settings/Presets.h"
#include "core/tags/TagData.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct ConvertOptions {
    std::string settings;
    std::string outDir;
    std::optional<int> bitrate;
    std::optional<int> vbr;
    bool cbr = false;
    std::optional<int> maxBitrate;
    std::optional<std::string> mode;
    std::optional<std::string> quality;
    std::optional<int> sampleRate;
    bool crc = false;
    bool noCrc = false;
    bool copyright = false;
    bool original = false;
    bool isPrivate = false;
    bool noVbrTag = false;
    bool audio = false;
    bool noTags = false;
    bool noCue = false;
    bool id3v23 = false;
    bool id3v1 = false;
    std::vector<std::string> tags; // KEY=VALUE
    bool split = false;
    bool noSplit = false;
    std::optional<std::string> replayGain; // off, track, album; else the settings'
    std::optional<std::string> applyGain;  // off, track, album; else the settings'
    std::optional<unsigned> jobs;          // else the settings' "Files at once"
    bool recursive = false;
    bool keepStructure = false;
    std::optional<std::string> existing; // else the settings' rule
    std::string filesFrom;
    bool null = false;
    std::string name; // a name pattern; empty: named after the sources
    bool portableNames = false;
    bool noPortableNames = false;
    std::string playlist;
    bool noCoverFiles = false;
    std::vector<std::string> files;
    std::optional<std::string> verify; // "true" (plain --verify), "quick" or "full" when given
    bool noVerify = false;
    bool trashSource = false;
    std::string report;
    std::string shard; // K/N
    std::optional<std::string> preset;
    bool listPresets = false;
    // A device profile (core/mirror/DeviceProfile.h), found by EffectiveOptions.
    std::optional<std::string> profile;
    std::optional<TDeviceProfile> foundProfile;
};

// Thrown for a mistake in what the user gave: reported with exit code 2, nothing converted.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The names in a list file (or standard input for "-"), one a line, or NUL-separated; empty
// entries (a final line break, blank lines) name nothing and are passed over.
std::vector<std::string> ReadNameList(const std::string& from, bool null) {
    std::string text;
    if (from == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(from, std::ios::binary);
        if (!in) throw UsageError("cannot read " + from + ": " + std::strerror(errno));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> names;
    const char separator = null ? '\0' : '\n';
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        // A list written on Windows ends its lines in CR LF; no name of ours ends in a CR.
        size_t last = end;
        if (!null && last > start && text[last - 1] == '\r') --last;
        if (last > start) names.push_back(text.substr(start, last - start));
        start = end + 1;
    }
    return names;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr const char* FolderWithoutRecursive = "Is a directory (use -r to convert the files in it)";

// The batch's items: files as given, folders walked (with -r) as Add Folder walks them, so the
// command line and the window take the same files in the same order. Without -r a folder is an
// item of its own that fails, naming it, as cp does, and the other files are still converted.
// Folders that cannot be read are reported on standard error and make the exit code 1.
std::vector<TBatchItem> CollectItems(const ConvertOptions& opt, std::vector<bool>& folders,
                                     bool& unreadable) {
    std::vector<std::string> inputs = opt.files;
    if (!opt.filesFrom.empty()) {
        std::vector<std::string> listed = ReadNameList(opt.filesFrom, opt.null);
        inputs.insert(inputs.end(), listed.begin(), listed.end());
    }
    if (inputs.empty()) throw UsageError("no FILE given");
    std::vector<TBatchItem> items;
    for (const std::string& input : inputs) {
        const bool folder = IsDirectory(input);
        if (!folder || !opt.recursive) {
            items.push_back({input, {}});
            folders.push_back(folder);
            continue;
        }
        TFolderWalkControl control;
        control.CueSheets = !opt.noCue;
        TFolderWalk walk = WalkFolder(input, control);
        for (TFoundFile& f : walk.Files) {
            items.push_back({std::move(f.Path), f.AddedFrom});
            folders.push_back(false);
        }
        for (const std::string& why : walk.Unreadable) {
            std::cerr << "tessaline-cli: cannot read folder " << why << '\n';
            unreadable = true;
        }
        for (const std::string& why : walk.Unreachable) {
            std::cerr << "tessaline-cli: cannot read " << why << '\n';
            unreadable = true;
        }
        // Passed over on purpose, as the help says; nothing failed.
        for (const std::string& link : walk.LinksOut)
            std::cerr << "tessaline-cli: not following " << link << " (a folder outside " << input
                      << ")\n";
    }
    return items;
}

TOptionRecord EffectiveOptions(ConvertOptions& opt) {
    // No file (an empty path) reads as all defaults, which is what "no settings" means.
    const std::filesystem::path ini = CliSettingsFile(opt.settings);
    TOptionRecord o = LoadOptionsFrom(ini, ExecutableDir());
    if (opt.preset) {
        const std::vector<TPreset> presets = AllPresets(ini);
        const TPreset* preset = FindPreset(presets, *opt.preset);
        if (!preset) {
            std::string names;
            for (const TPreset& p : presets)
                names += (names.empty() ? "" : ", ") + ("\"" + p.Name + "\"");
            throw UsageError("no preset named \"" + *opt.preset + "\" (presets: " + names + ")");
        }
        o = ApplyPreset(o, *preset);
    }
    // A device's needs, as a mirror for it would encode; the flags below still override them.
    if (opt.profile) {
        const std::vector<TDeviceProfile> profiles = AllProfiles(ini);
        const TDeviceProfile* profile = FindProfile(profiles, *opt.profile);
        if (!profile) {
            std::string names;
            for (const TDeviceProfile& p : profiles)
                names += (names.empty() ? "" : ", ") + ("\"" + p.Name + "\"");
            throw UsageError("no profile named \"" + *opt.profile + "\" (profiles: " + names + ")");
        }
        opt.foundProfile = *profile;
        o = ApplyProfile(o, *profile);
    }
    // With VBR the bitrate is its lowest; either way one flag sets both.
    if (opt.bitrate) o.CurrentBitrate = o.VBRMinBitrate = *opt.bitrate;
    if (opt.vbr) {
        o.DisableVBR = false;
        o.VBRQuality = *opt.vbr;
    }
    if (opt.cbr) o.DisableVBR = true;
    // The flags' checks admit only the tables' words, so every lookup finds its value.
    if (opt.maxBitrate) o.VBRMaxBitrate = *opt.maxBitrate;
    if (opt.mode) o.Mode = *FromCli(ChannelModeWords, *opt.mode);
    if (opt.quality) o.Quality = *FromCli(QualityPresetWords, *opt.quality);
    if (opt.sampleRate) o.SampleRate = *opt.sampleRate;
    if (opt.crc) o.CRC = true;
    if (opt.noCrc) o.CRC = false;
    if (opt.copyright) o.Copyright = true;
    if (opt.original) o.Original = true;
    if (opt.isPrivate) o.Private = true;
    if (opt.noVbrTag) o.DisableVBRTag = true;
    if (opt.noTags) o.CopyTags = false;
    if (opt.id3v23) o.ID3v23 = true;
    if (opt.noCoverFiles) o.CoverFiles = false;
    if (opt.split) o.SplitLong = true;
    if (opt.noSplit) o.SplitLong = false;
    if (opt.verify) {
        o.Verify = true;
        if (*opt.verify != "true") o.VerifyFull = *opt.verify == "full";
    }
    if (opt.noVerify) o.Verify = false;
    if (opt.trashSource) o.TrashSource = true;
    if (opt.replayGain) o.ReplayGain = *FromCli(ReplayGainWords, *opt.replayGain);
    if (opt.applyGain) o.ApplyGain = *FromCli(ApplyGainWords, *opt.applyGain);
    return o;
}

// What the record does not hold: the ID3v1 tag and the fields given with --tag (checked by the
// option's validator, so every entry here is KEY=VALUE with a known key).
void ApplyTagOptions(TTagOptions& tags, const ConvertOptions& opt) {
    if (opt.foundProfile) ApplyProfileTags(tags, *opt.foundProfile);
    tags.Id3v1 = tags.Id3v1 || opt.id3v1;
    for (const std::string& entry : opt.tags) {
        const size_t eq = entry.find('=');
        TTagField field;
        if (eq != std::string::npos && TagFieldFromName(entry.substr(0, eq), field))
            tags.Overrides.emplace_back(field, entry.substr(eq + 1));
    }
}

std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) {
    interrupted.store(true);
}

// A bar on standard error, drawn only for a person watching a terminal.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    void Draw(double fraction, size_t done, size_t total) {
        if (!enabled_) return;
        const int width = 30;
        const int filled = static_cast<int>(fraction * width);
        std::string bar(size_t(filled), '#');
        bar.append(size_t(width - filled), '.');
        std::fprintf(stderr, "\r[%s] %3d%%  %zu/%zu files", bar.c_str(),
                     static_cast<int>(fraction * 100), done, total);
        std::fflush(stderr);
        drawn_ = true;
    }
    void Clear() {
        if (!drawn_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }

private:
    bool enabled_;
    bool drawn_ = false;
};

// Test seams, for tests that must see a run under way however fast the machine encodes:
// - TSLN_TEST_HOLD=PERCENT:FILE: every item stops once it has reached PERCENT, adds its name to
//   FILE, and waits there until it is cancelled (an interrupt);
// - TSLN_TEST_OVERLAP=FILE: every item waits at its first chunk until as many items wait as the
//   run can run at once, and FILE gets the most items that ran at once, when the run ends.
TItemEncoder HeldAsTestsAsk(TItemEncoder encoder, const TConversionRun* const& run) {
    const char* hold = std::getenv("TSLN_TEST_HOLD");
    const bool overlap = std::getenv("TSLN_TEST_OVERLAP") != nullptr;
    if ((!hold || !std::strchr(hold, ':')) && !overlap) return encoder;
    const int percent = hold ? std::atoi(hold) : 0;
    const std::string marker = hold && std::strchr(hold, ':') ? std::strchr(hold, ':') + 1 : "";
    struct Meeting {
        std::mutex mutex;
        size_t waiting = 0;
    };
    auto meeting = std::make_shared<Meeting>();
    return [=, &run](const TPlannedItem& item, const TOptionRecord& o,
                     const std::function<void(uint16_t)>& progress, const std::atomic<bool>& cancel,
                     unsigned cores) {
        bool held = false, met = !overlap;
        auto pause = [&cancel](const std::function<bool()>& until) {
            while (!cancel.load() && !until())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        return encoder(
            item, o,
            [&](uint16_t p) {
                progress(p);
                if (!met) {
                    met = true;
                    {
                        std::lock_guard lock(meeting->mutex);
                        ++meeting->waiting;
                    }
                    pause([&] {
                        std::lock_guard lock(meeting->mutex);
                        const size_t left = run->ItemCount() - run->FinishedCount();
                        return meeting->waiting >= std::min<size_t>(run->Workers(), left);
                    });
                }
                if (marker.empty() || held || p < percent) return;
                held = true;
                std::ofstream(marker, std::ios::app) << item.Source << '\n';
                pause([] { return false; });
            },
            cancel, cores);
    };
}

// A report line's fields with backslashes, tabs, line breaks and carriage returns written as \\,
// \t, \n and \r, so that every file keeps to one line of three fields whatever its name.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A shard of the batch: K of N (1 <= K <= N), for N machines sharing one folder.
struct Shard {
    uint64_t k = 0, n = 1;
};

Shard ParseShard(const std::string& text) {
    Shard s;
    const size_t slash = text.find('/');
    try {
        if (slash == std::string::npos) throw std::invalid_argument(text);
        size_t used = 0;
        s.k = std::stoull(text.substr(0, slash), &used);
        if (used != slash) throw std::invalid_argument(text);
        s.n = std::stoull(text.substr(slash + 1), &used);
        if (used != text.size() - slash - 1) throw std::invalid_argument(text);
    } catch (const std::exception&) {
        throw UsageError("--shard takes K/N with 1 <= K <= N: " + text);
    }
    if (s.n == 0 || s.k == 0 || s.k > s.n)
        throw UsageError("--shard takes K/N with 1 <= K <= N: " + text);
    return s;
}

// FNV-1a over the path below the folder it was found in (as given, for a file named itself):
// the same on every machine and in every run, wherever the shared folder is mounted.
uint64_t ShardHash(const TBatchItem& item) {
    std::string key = item.Path;
    if (!item.AddedFrom.empty()) {
        const std::string rel =
            std::filesystem::path(item.Path).lexically_relative(item.AddedFrom).generic_string();
        if (!rel.empty() && rel.rfind("..", 0) != 0) key = rel;
    }
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

int ListPresets(const ConvertOptions& opt) {
    for (const TPreset& p : AllPresets(CliSettingsFile(opt.settings)))
        std::cout << p.Name << '\t' << DescribePreset(p) << '\n';
    std::cout.flush();
    return std::cout ? 0 : 2;
}

int Run(const ConvertOptions& asGiven) {
    ConvertOptions opt = asGiven; // EffectiveOptions keeps the profile it finds in it
    if (opt.listPresets) return ListPresets(opt);
    // Defaults in place of a file the user named would convert at settings nobody chose.
    if (!opt.settings.empty()) {
        if (const std::string why = WhyNotReadable(opt.settings); !why.empty()) {
            std::cerr << "tessaline-cli convert: cannot read the settings file " << opt.settings
                      << ": " << why << '\n';
            return 2;
        }
    }
    TOptionRecord options;
    try {
        options = EffectiveOptions(opt);
    } catch (const UsageError& e) {
        std::cerr << "tessaline-cli convert: " << e.what() << '\n';
        return 2;
    }
    // A bitrate the chosen rate cannot carry moves the rate: said once, not for every file.
    TMp3Encoder probe;
    if (const std::string notice = ConfigureCoder(probe, options); !notice.empty())
        std::cerr << "tessaline-cli: " << notice << '\n';
    TBatchRequest request;
    request.OutputDir = opt.outDir;
    request.Action = opt.audio ? TBatchAction::AudioToMp3 : TBatchAction::WavOrAudioToMp3;
    request.CueSheets = !opt.noCue;
    request.KeepStructure = opt.keepStructure;
    // The settings file's rules unless the command line says otherwise, as every other option.
    request.Existing = opt.existing ? *FromCli(ExistingRuleWords, *opt.existing) : options.Existing;
    const unsigned jobs = opt.jobs ? *opt.jobs : unsigned(std::max(0, options.Jobs));
    // The names read the tags the files get: the probe holds them as the options set them.
    request.Tags = probe.Tags;
    ApplyTagOptions(request.Tags, opt);
    request.NamePattern = opt.name;
    request.PortableNames = !opt.noPortableNames;
    if (opt.foundProfile && opt.foundProfile->FatNames) {
        request.PortableNames = true;
        request.SafeStructure = true;
    }
    if (!opt.name.empty()) {
        TNamePattern pattern;
        std::string error;
        if (!pattern.Parse(opt.name, error)) {
            std::cerr << "tessaline-cli convert: --name: " << error << '\n';
            return 2;
        }
    }
    bool unreadable = false;
    std::vector<bool> folders;
    try {
        if (opt.trashSource && !options.Verify)
            throw UsageError("--trash-source needs the verify step (drop --no-verify)");
        const Shard shard = opt.shard.empty() ? Shard{} : ParseShard(opt.shard);
        request.Items = CollectItems(opt, folders, unreadable);
        if (shard.n > 1) {
            std::vector<TBatchItem> mine;
            std::vector<bool> mineFolders;
            for (size_t i = 0; i < request.Items.size(); ++i)
                if (ShardHash(request.Items[i]) % shard.n == shard.k - 1) {
                    mine.push_back(request.Items[i]);
                    mineFolders.push_back(folders[i]);
                }
            request.Items = std::move(mine);
            folders = std::move(mineFolders);
        }
    } catch (const UsageError& e) {
        std::cerr << "tessaline-cli convert: " << e.what() << '\n';
        return 2;
    }
    // A folder in place of a file is refused before the planner could make anything for it.
    std::vector<TBatchItem> given;
    for (size_t i = 0; i < request.Items.size(); ++i)
        if (!folders[i]) given.push_back(request.Items[i]);
    std::swap(given, request.Items);
    TBatchPlan plan = PlanBatch(request);
    for (size_t i = 0, p = 0; i < folders.size(); ++i) {
        if (!folders[i]) {
            ++p;
            continue;
        }
        TPlannedItem refused;
        refused.Source = given[i].Path;
        refused.Outcome = TItemOutcome::Error;
        refused.Reason = FolderWithoutRecursive;
        plan.Items.insert(plan.Items.begin() + std::ptrdiff_t(p), refused);
        ++p;
    }

    // An interrupted run stops: running coders remove their unfinished outputs and the files not
    // yet started are reported cancelled; a reader that goes away (| head) only costs the report,
    // not the conversions under way.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGHUP, OnInterrupt);
    std::signal(SIGPIPE, SIG_IGN);
    const TConversionRun* started = nullptr;
    TConversionRun run(std::move(plan), options, jobs,
                       HeldAsTestsAsk(
                           [&opt](const TPlannedItem& item, const TOptionRecord& o,
                                  const std::function<void(uint16_t)>& progress,
                                  const std::atomic<bool>& cancel, unsigned cores) {
                               return ConvertPlannedItem(item, o, progress, cancel, cores,
                                                         [&opt](TMp3Encoder& coder) {
                                                             ApplyTagOptions(coder.Tags, opt);
                                                         });
                           },
                           started));
    started = &run;
    // The report and the playlist pass the run's rules too: neither may replace a file the run
    // reads or writes, nor a device or pipe. Refused before the run, so the user hears of it at
    // once; the conversions still go on. Asked again at the end, by the names the items took.
    std::string playlistError, reportError;
    if (!opt.playlist.empty()) playlistError = WhyNotRunTarget(run, opt.playlist);
    if (!opt.report.empty()) reportError = WhyNotRunTarget(run, opt.report);
    if (!playlistError.empty()) std::cerr << "tessaline-cli: " << playlistError << '\n';
    if (!reportError.empty())
        std::cerr << "tessaline-cli: cannot write the report: " << reportError << '\n';
    const bool playlistRefused = !playlistError.empty(), reportRefused = !reportError.empty();
    // Written when the last item has ended, from what was converted, however the run ended.
    if (!opt.playlist.empty() && !playlistRefused)
        run.OnRunEnd = [&](const TRunTotals&) {
            playlistError = WhyNotRunTarget(run, opt.playlist);
            if (playlistError.empty())
                playlistError = WritePlaylist(opt.playlist, PlaylistEntries(run, request.Tags));
        };
    run.Start();

    // Lines go out in the order the files were given, each as soon as it and those before it are
    // done, so a long batch reports as it goes.
    ProgressBar bar(isatty(STDERR_FILENO) == 1);
    const TBatchPlan& planned = run.Plan();
    size_t printed = 0;
    int exitCode = unreadable ? 1 : 0;
    std::vector<std::string> written; // the report of these may be lost
    int outputError = 0;
    for (bool finished = false; !finished;) {
        finished = run.WaitForChange(std::chrono::milliseconds(100));
        if (interrupted.load()) run.Stop();
        bar.Clear();
        const std::vector<TRunItem> items = run.Items();
        for (; printed < items.size() && items[printed].State == TRunState::Done; ++printed) {
            const TRunItem& it = items[printed];
            const std::string& input = planned.Items[it.PlanIndex].Source;
            switch (it.Result) {
            case TRunResult::Success: {
                const std::string& output =
                    it.Output.empty() ? planned.Items[it.PlanIndex].Output : it.Output;
                written.push_back(output);
                std::cout << "Success\t" << Escaped(input) << '\t' << Escaped(output) << '\n';
                break;
            }
            case TRunResult::Skipped:
                std::cout << "Skip\t" << Escaped(input) << '\t' << Escaped(it.Reason) << '\n';
                break;
            default:
                std::cout << "Error\t" << Escaped(input) << '\t'
                          << (it.Result == TRunResult::Cancelled ? "Cancelled" : Escaped(it.Reason))
                          << '\n';
                exitCode = 1;
                break;
            }
            if (!it.Warning.empty())
                std::cerr << "tessaline-cli: " << input << ": " << it.Warning << '\n';
        }
        std::cout.flush();
        if (!std::cout && outputError == 0) outputError = errno ? errno : EIO;
        if (!finished) bar.Draw(run.Progress(), run.FinishedCount(), items.size());
    }
    run.Wait();
    bar.Clear();
    if (reportRefused) {
        exitCode = 1;
    } else if (!opt.report.empty()) {
        std::string why = WhyNotRunTarget(run, opt.report);
        if (why.empty()) why = WriteReport(opt.report, ReportOf(run));
        if (!why.empty()) {
            std::cerr << "tessaline-cli: cannot write the report: " << why << '\n';
            exitCode = 1;
        }
    }
    if (const char* overlap = std::getenv("TSLN_TEST_OVERLAP"))
        std::ofstream(overlap) << run.PeakRunning() << '\n';
    if (!playlistError.empty()) {
        if (!playlistRefused) std::cerr << "tessaline-cli: " << playlistError << '\n';
        exitCode = 1;
    }
    if (!std::cout) {
        // Whoever reads the report cannot tell what happened; whatever took its place may hold it.
        std::cerr << "tessaline-cli: cannot write the report: "
                  << std::strerror(outputError ? outputError : EIO) << '\n';
        for (const std::string& output : written)
            std::cerr << "tessaline-cli: check " << output << '\n';
        return 2;
    }
    return exitCode;
}

} // namespace

// The settings the CLI starts from: the given file, else the program's own settings file when
// there is one, else none (the option record's defaults, as on a first start of the window).
std::filesystem::path CliSettingsFile(const std::string& given) {
    if (!given.empty()) return given;
    const std::string appDir = ExecutableDir();
    if (appDir.empty()) return {};
    const std::filesystem::path own = SettingsFileFor(appDir);
    std::error_code ec;
    return std::filesystem::is_regular_file(own, ec) ? own : std::filesystem::path();
}

CommandRunner AddConvertCommand(CLI::App& app) {
    auto opt = std::make_shared<ConvertOptions>();
    CLI::App* sub = app.add_subcommand(
        "convert", "Convert every FILE whose name ends in .wav, and every FLAC, AIFF, Ogg Vorbis "
                   "or Opus FILE by its content, to an MP3 file of the same name (other files "
                   "are skipped); exit code 1 when a file failed. Each file gets one line on "
                   "standard output: Success, Skip or Error, a tab, the file, a tab, the MP3 file "
                   "or the reason; a backslash, tab, line break or carriage return in them is "
                   "written \\\\, \\t, \\n or \\r");
    sub->fallthrough(); // --version after the subcommand is the program's
    sub->add_option("--settings", opt->settings,
                    "Settings file whose \"Option\" section to use (default: the program's "
                    "tsln.ini if there is one, else the built-in defaults)")
        ->check(CLI::ExistingFile);
    sub->add_option("--out-dir", opt->outDir,
                    "Folder for the MP3 files, made when missing (default: beside each input)");
    std::vector<int> rates(BitrateSteps.begin(), BitrateSteps.end());
    sub->add_option("--bitrate", opt->bitrate, "Bitrate in kbit/s (with VBR: the lowest)")
        ->check(CLI::IsMember(rates));
    auto* vbr =
        sub->add_option("--vbr", opt->vbr, "Variable bitrate with this quality (0 best .. 9)")
            ->check(CLI::Range(0, 9));
    sub->add_flag("--cbr", opt->cbr, "Constant bitrate")->excludes(vbr);
    std::vector<int> maxRates(MaxBitrateList.begin(), MaxBitrateList.end());
    sub->add_option("--max-bitrate", opt->maxBitrate, "Highest VBR bitrate in kbit/s")
        ->check(CLI::IsMember(maxRates));
    sub->add_option("--mode", opt->mode, "Channel mode")
        ->check(CLI::IsMember(CliWords(ChannelModeWords)));
    sub->add_option("--quality", opt->quality, "Encoder quality preset")
        ->check(CLI::IsMember(CliWords(QualityPresetWords)));
    sub->add_option("--sample-rate", opt->sampleRate, "Sample rate of the MP3 in Hz")
        ->check(CLI::IsMember(std::vector<int>(kMp3SampleRates.begin(), kMp3SampleRates.end())));
    auto* crc = sub->add_flag("--crc", opt->crc, "Protect frames with a CRC");
    sub->add_flag("--no-crc", opt->noCrc, "No CRC")->excludes(crc);
    sub->add_flag("--copyright", opt->copyright, "Set the copyright bit");
    sub->add_flag("--original", opt->original, "Set the original bit");
    sub->add_flag("--private", opt->isPrivate, "Set the private bit");
    sub->add_flag("--no-vbr-tag", opt->noVbrTag, "Write no VBR header frame");
    sub->add_flag("--audio", opt->audio,
                  "Convert every FILE whose content is WAV, FLAC, AIFF, Ogg Vorbis or Opus, "
                  "whatever its name (MP3 files are skipped), as the dialog's \"Audio To MP3\"");
    sub->add_flag("--no-tags", opt->noTags, "Do not copy the tags of the input files");
    sub->add_flag("--no-cue", opt->noCue,
                  "Convert an album image as one file: CUE sheets are not split into tracks");
    sub->add_flag("--id3v2.3", opt->id3v23, "Write ID3v2.3 tags instead of ID3v2.4");
    sub->add_flag("--id3v1", opt->id3v1, "Also write an ID3v1 tag at the end of each file");
    sub->add_option("--tag", opt->tags,
                    "Set a tag field for every file, KEY=VALUE (title, artist, album, track, date, "
                    "genre, comment; an empty VALUE removes the field); repeatable")
        ->check(CLI::Validator(
            [](std::string& entry) -> std::string {
                const size_t eq = entry.find('=');
                TTagField field;
                if (eq == std::string::npos || !TagFieldFromName(entry.substr(0, eq), field) ||
                    field > TTagField::Comment)
                    return "--tag takes KEY=VALUE with KEY one of title, artist, album, track, "
                           "date, genre, comment: " +
                           entry;
                return {};
            },
            "KEY=VALUE"))
        // One KEY=VALUE per --tag: otherwise the input files after it are taken as more tags.
        ->allow_extra_args(false);
    auto* split = sub->add_flag("--split", opt->split,
                                "Split a long file across the cores no other file is using");
    sub->add_flag("--no-split", opt->noSplit, "Encode every file on one core")->excludes(split);
    sub->add_option("-j,--jobs", opt->jobs,
                    "Files encoded at once (default: the settings' Jobs, else one per core)")
        ->check(CLI::Range(1u, 1024u));
    sub->add_flag("-r,--recursive", opt->recursive,
                  "Convert the files in every FILE that is a folder, and in the folders below it "
                  "(hidden ones left out), in natural order; links to folders are followed "
                  "only when they point inside that folder");
    sub->add_flag("--keep-structure", opt->keepStructure,
                  "With --out-dir: each MP3 at its file's place below the folder given");
    sub->add_option("--existing", opt->existing,
                    "When the MP3 file exists: replace it, skip the file, update (skip unless "
                    "the MP3 is older than the WAV) or number (keep both: \"name (2).mp3\"); "
                    "default: the settings' Existing, else replace")
        ->check(CLI::IsMember(CliWords(ExistingRuleWords)));
    sub->add_option("--files-from", opt->filesFrom,
                    "Also convert the files named in this file, one a line (- for standard "
                    "input)");
    sub->add_flag("--null", opt->null,
                  "Names in --files-from end with NUL, not a line break (which may be CR LF)");
    sub->add_option("--name", opt->name,
                    "Name each MP3 from its tags, e.g. \"{artist}/{album}/[{track:02} - ]{title}\" "
                    "(fields: artist, albumartist, album, title, track, disc, date, year, genre, "
                    "composer, filename, folder; {track:02} pads with zeros; [text] only when "
                    "its fields have values; / makes folders); .mp3 is added");
    auto* portable = sub->add_flag("--portable-names", opt->portableNames,
                                   "Names that FAT and exFAT accept (the default)");
    sub->add_flag("--no-portable-names", opt->noPortableNames,
                  "Replace only / in the values --name puts into names")
        ->excludes(portable);
    sub->add_option("--playlist", opt->playlist,
                    "Write an M3U8 playlist of the converted files to this file");
    sub->add_flag("--no-cover-files", opt->noCoverFiles,
                  "Do not embed a cover.jpg (folder, front; .jpeg, .png) into files without a "
                  "picture of their own");
    auto* verify =
        sub->add_flag("--verify", opt->verify,
                      "Check each MP3 before it replaces anything: a file whose frames do not "
                      "match its information frame's counts and checksum, or not the input's "
                      "length, is an error. --verify full (or --verify=full) decodes every frame "
                      "as well, several times the cost; --verify quick does not; plain "
                      "--verify keeps the settings' VerifyFull, else quick (default: the "
                      "settings' Verify, else on)")
            ->check(CLI::Validator(
                [](std::string& depth) -> std::string {
                    return depth == "true" || depth == "quick" || depth == "full"
                               ? std::string()
                               : "--verify takes quick or full: " + depth;
                },
                ""))
            ->option_text("[=quick|full]");
    sub->add_flag("--no-verify", opt->noVerify, "Do not check the MP3 files")->excludes(verify);
    sub->add_flag("--trash-source", opt->trashSource,
                  "Move each source whose MP3 passed the check to the desktop's Trash (never "
                  "a failed, skipped or cancelled one)");
    sub->add_option("--replaygain", opt->replayGain,
                    "Measure each file's loudness while encoding and write ReplayGain tags: "
                    "off, track, or album (track values, and album values for the files of one "
                    "folder and album tag; default: the settings' ReplayGain, else album)")
        ->check(CLI::IsMember(CliWords(ReplayGainWords)));
    sub->add_option("--apply-gain", opt->applyGain,
                    "Scale the audio itself to the ReplayGain level before encoding: off, track "
                    "(each file by its own gain) or album (the files of one folder and album tag "
                    "by one gain); the true peak stays under -1 dBTP. Each file is read twice. "
                    "(default: the settings' ApplyGain, else off)")
        ->check(CLI::IsMember(CliWords(ApplyGainWords)));
    sub->add_option("--report", opt->report,
                    "Write a JSON report of the run: every file's result, reason, time, sizes "
                    "and length, and the totals");
    sub->add_option("--shard", opt->shard,
                    "Convert only shard K of N (K/N): the files whose path below the folder "
                    "given hashes to it, so N machines can share one folder");
    sub->add_option("--preset", opt->preset,
                    "Start from this preset's MP3 options (flags given here override it); "
                    "see --list-presets");
    sub->add_option("--profile", opt->profile,
                    "Encode for a device as its profile says (the encoding, ID3 version, covers, "
                    "FAT names, album gain; flags given here override it); see "
                    "tessaline-cli mirror --list-profiles");
    sub->add_flag("--list-presets", opt->listPresets,
                  "List the presets, one a line: the name, a tab, and what it sets, and convert "
                  "nothing");
    sub->add_option("FILE", opt->files, "Files (and with -r folders) to convert");
    return [opt] { return Run(*opt); };
}

std::vector<std::string> JoinVerifyDepth(std::vector<std::string> args) {
    // A flag takes its value only after "=", so without this the word would be taken for a file.
    // A file named "full" or "quick" right after --verify is written ./full.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--") break;
        if (args[i] == "--verify" && (args[i + 1] == "full" || args[i + 1] == "quick")) {
            args[i] += "=" + args[i + 1];
            args.erase(args.begin() + std::ptrdiff_t(i + 1));
        }
    }
    return args;
}
