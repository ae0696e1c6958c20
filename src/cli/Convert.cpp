// `tessaline-cli convert`: the GUI's conversion run without windows. Every ".wav" file becomes an
// MP3 beside it (or in --out-dir) with the settings of the "Option" section; files are encoded in
// parallel, each by its own coder, and reported in the order given.
#include "Commands.h"

#include "core/Errors.h"
#include "core/convert/BatchPlan.h"
#include "core/convert/CoderConfig.h"
#include "core/convert/ConvertItem.h"
#include "core/convert/WorkerPool.h"
#include "core/filelist/FolderWalk.h"
#include "core/settings/DataPaths.h"
#include "core/settings/Unit_Util.h"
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
    bool id3v23 = false;
    bool id3v1 = false;
    std::vector<std::string> tags; // KEY=VALUE
    bool split = false;
    bool noSplit = false;
    unsigned jobs = 0;
    bool recursive = false;
    bool keepStructure = false;
    std::string existing = "replace";
    std::string filesFrom;
    bool null = false;
    std::vector<std::string> files;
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
        if (end > start) names.push_back(text.substr(start, end - start));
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
        TFolderWalk walk = WalkFolder(input);
        for (TFoundFile& f : walk.Files) {
            items.push_back({std::move(f.Path), f.AddedFrom});
            folders.push_back(false);
        }
        for (const std::string& why : walk.Unreadable) {
            std::cerr << "tessaline-cli: cannot read folder " << why << '\n';
            unreadable = true;
        }
    }
    return items;
}

// The settings the CLI starts from: the given file, else the program's own settings file when
// there is one, else none (the designed defaults).
std::filesystem::path CliSettingsFile(const std::string& given) {
    if (!given.empty()) return given;
    const std::string appDir = ExecutableDir();
    if (appDir.empty()) return {};
    const std::filesystem::path own = SettingsFileFor(appDir);
    std::error_code ec;
    return std::filesystem::is_regular_file(own, ec) ? own : std::filesystem::path();
}

TOptionRecord EffectiveOptions(const ConvertOptions& opt) {
    // No file (an empty path) reads as all defaults, which is what "no settings" means.
    TOptionRecord o = LoadOptionsFrom(CliSettingsFile(opt.settings), ExecutableDir());
    if (opt.bitrate) o.CurrentBitrate = *opt.bitrate;
    if (opt.vbr) {
        o.DisableVBR = false;
        o.VBRQuality = *opt.vbr;
    }
    if (opt.cbr) o.DisableVBR = true;
    if (opt.maxBitrate) {
        const auto it = std::find(MaxBitrateList.begin(), MaxBitrateList.end(), *opt.maxBitrate);
        o.MaxBitrate = static_cast<int32_t>(it - MaxBitrateList.begin());
    }
    if (opt.mode) {
        static const std::map<std::string, std::string> modes = {{"stereo", "STEREO"},
                                                                 {"joint", "JOINT_STEREO"},
                                                                 {"dual", "DUAL_CHANNEL"},
                                                                 {"mono", "MONO"}};
        o.Mode = modes.at(*opt.mode);
    }
    if (opt.quality) {
        std::string q = *opt.quality;
        std::transform(q.begin(), q.end(), q.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        o.Quality = q + "_QUALITY";
    }
    if (opt.sampleRate) o.SampleRate = *opt.sampleRate;
    if (opt.crc) o.CRC = true;
    if (opt.noCrc) o.CRC = false;
    if (opt.copyright) o.Copyright = true;
    if (opt.original) o.Original = true;
    if (opt.isPrivate) o.Private = true;
    if (opt.noVbrTag) o.DisableVBRTag = true;
    if (opt.noTags) o.CopyTags = false;
    if (opt.id3v23) o.ID3v23 = true;
    if (opt.split) o.SplitLong = true;
    if (opt.noSplit) o.SplitLong = false;
    return o;
}

// What the record does not hold: the ID3v1 tag and the fields given with --tag (checked by the
// option's validator, so every entry here is KEY=VALUE with a known key).
void ApplyTagOptions(TLameCoder& coder, const ConvertOptions& opt) {
    coder.Tags.Id3v1 = opt.id3v1;
    for (const std::string& entry : opt.tags) {
        const size_t eq = entry.find('=');
        TTagField field;
        if (eq != std::string::npos && TagFieldFromName(entry.substr(0, eq), field))
            coder.Tags.Overrides.emplace_back(field, entry.substr(eq + 1));
    }
}

enum class Status { Pending, Success, Skip, Error };

struct Item {
    std::string input;
    std::string output;
    Status status = Status::Pending;
    std::string message;
    uint64_t size = 0;
    std::atomic<uint16_t> percent{0};
};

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

int Run(const ConvertOptions& opt) {
    const TOptionRecord options = EffectiveOptions(opt);
    // A bitrate the chosen rate cannot carry moves the rate: said once, not for every file.
    TLameCoder probe;
    if (const std::string notice = ConfigureCoder(probe, options); !notice.empty())
        std::cerr << "tessaline-cli: " << notice << '\n';
    TBatchRequest request;
    request.OutputDir = opt.outDir;
    request.Action = opt.audio ? TBatchAction::AudioToMp3 : TBatchAction::WavOrAudioToMp3;
    request.KeepStructure = opt.keepStructure;
    static const std::map<std::string, TExistingRule> rules = {{"replace", TExistingRule::Replace},
                                                               {"skip", TExistingRule::Skip},
                                                               {"update", TExistingRule::Update},
                                                               {"number", TExistingRule::Number}};
    request.Existing = rules.at(opt.existing);
    bool unreadable = false;
    std::vector<bool> folders;
    try {
        request.Items = CollectItems(opt, folders, unreadable);
    } catch (const UsageError& e) {
        std::cerr << "tessaline-cli convert: " << e.what() << '\n';
        return 2;
    }
    // A folder in place of a file is refused before the planner could make anything for it.
    std::vector<TBatchItem> planned;
    for (size_t i = 0; i < request.Items.size(); ++i)
        if (!folders[i]) planned.push_back(request.Items[i]);
    std::swap(planned, request.Items);
    TBatchPlan plan = PlanBatch(request);
    for (size_t i = 0, p = 0; i < folders.size(); ++i) {
        if (!folders[i]) {
            ++p;
            continue;
        }
        TPlannedItem refused;
        refused.Source = planned[i].Path;
        refused.Outcome = TItemOutcome::Error;
        refused.Reason = FolderWithoutRecursive;
        plan.Items.insert(plan.Items.begin() + std::ptrdiff_t(p), refused);
        ++p;
    }

    std::vector<std::unique_ptr<Item>> items;
    std::vector<Item*> work;
    for (const TPlannedItem& planned : plan.Items) {
        auto item = std::make_unique<Item>();
        item->input = planned.Source;
        item->output = planned.Output;
        switch (planned.Outcome) {
        case TItemOutcome::Convert: {
            std::error_code ec;
            item->size = std::max<uintmax_t>(std::filesystem::file_size(planned.Source, ec), 1);
            work.push_back(item.get());
            break;
        }
        case TItemOutcome::Error:
            item->status = Status::Error;
            item->message = planned.Reason;
            break;
        default:
            item->status = Status::Skip;
            item->message = planned.Reason;
            break;
        }
        items.push_back(std::move(item));
    }

    // An interrupted run cancels its coders, which remove their unfinished outputs; a reader that
    // goes away (| head) only costs the report, not the conversions under way.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGHUP, OnInterrupt);
    std::signal(SIGPIPE, SIG_IGN);
    std::mutex mutex;
    std::condition_variable changed;
    size_t finishedCount = 0;
    TCoreSharing sharing;
    sharing.SplitLong = options.SplitLong;
    TWorkerPool pool(
        work.size(), opt.jobs,
        [&](size_t i, unsigned cores) {
            Item& item = *work[i];
            TPlannedItem planned;
            planned.Source = item.input;
            planned.Output = item.output;
            const TItemRun run = ConvertPlannedItem(
                planned, options,
                [&item](uint16_t p) { item.percent.store(p, std::memory_order_relaxed); },
                interrupted, cores, [&opt](TLameCoder& coder) { ApplyTagOptions(coder, opt); });
            std::lock_guard lock(mutex);
            item.status = run.Result == TItemResult::Success ? Status::Success : Status::Error;
            item.message = run.Result == TItemResult::Cancelled ? "Cancelled" : run.Reason;
            ++finishedCount;
            changed.notify_all();
        },
        sharing);

    // Lines go out in the order the files were given, each as soon as it and those before it are
    // done, so a long batch reports as it goes.
    ProgressBar bar(isatty(STDERR_FILENO) == 1);
    uint64_t totalSize = 0;
    for (const Item* w : work)
        totalSize += w->size;
    size_t printed = 0;
    int exitCode = unreadable ? 1 : 0;
    std::unique_lock lock(mutex);
    for (;;) {
        bar.Clear();
        for (; printed < items.size() && items[printed]->status != Status::Pending; ++printed) {
            const Item& it = *items[printed];
            switch (it.status) {
            case Status::Success:
                std::cout << "Success\t" << it.input << '\t' << it.output << '\n';
                break;
            case Status::Skip:
                std::cout << "Skip\t" << it.input << '\t' << it.message << '\n';
                break;
            default:
                std::cout << "Error\t" << it.input << '\t' << it.message << '\n';
                exitCode = 1;
                break;
            }
        }
        std::cout.flush();
        if (printed == items.size()) break;
        double done = 0;
        for (const Item* w : work)
            done += double(w->size) * (w->status != Status::Pending ? 100.0 : w->percent.load()) /
                    100.0;
        bar.Draw(totalSize ? done / double(totalSize) : 1.0, finishedCount, work.size());
        changed.wait_for(lock, std::chrono::milliseconds(200));
    }
    lock.unlock();
    pool.Wait();
    bar.Clear();
    if (!std::cout) {
        std::cerr << "tessaline-cli: cannot write the report\n";
        return 2;
    }
    return exitCode;
}

} // namespace

CommandRunner AddConvertCommand(CLI::App& app) {
    auto opt = std::make_shared<ConvertOptions>();
    CLI::App* sub = app.add_subcommand(
        "convert", "Convert every FILE whose name ends in .wav, and every FLAC, AIFF, Ogg Vorbis "
                   "or Opus FILE by its content, to an MP3 file of the same name (other files "
                   "are skipped); exit code 1 when a file failed");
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
        ->check(CLI::IsMember({"stereo", "joint", "dual", "mono"}));
    sub->add_option("--quality", opt->quality, "Encoder quality preset")
        ->check(CLI::IsMember({"high", "normal", "low", "voice"}));
    sub->add_option("--sample-rate", opt->sampleRate, "Sample rate of the MP3 in Hz")
        ->check(CLI::IsMember({8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}));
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
    sub->add_option("-j,--jobs", opt->jobs, "Files encoded at once (default: one per core)")
        ->check(CLI::Range(1u, 1024u));
    sub->add_flag("-r,--recursive", opt->recursive,
                  "Convert the files in every FILE that is a folder, and in the folders below it "
                  "(hidden ones left out), in natural order");
    sub->add_flag("--keep-structure", opt->keepStructure,
                  "With --out-dir: each MP3 at its file's place below the folder given");
    sub->add_option("--existing", opt->existing,
                    "When the MP3 file exists: replace it, skip the file, update (skip unless "
                    "the MP3 is older than the WAV) or number (keep both: \"name (2).mp3\")")
        ->check(CLI::IsMember({"replace", "skip", "update", "number"}));
    sub->add_option("--files-from", opt->filesFrom,
                    "Also convert the files named in this file, one a line (- for standard "
                    "input)");
    sub->add_flag("--null", opt->null, "Names in --files-from end with NUL, not a line break");
    sub->add_option("FILE", opt->files, "Files (and with -r folders) to convert");
    return [opt] { return Run(*opt); };
}
