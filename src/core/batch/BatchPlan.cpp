#include "core/batch/BatchPlan.h"
#include "core/batch/NamePattern.h"
#include "core/decode/WavSource.h"
#include "core/identify/AudioHeader.h"
#include "core/identify/CueSheet.h"
#include "core/identify/Identify.h"
#include "core/io/OutputPath.h"
#include "core/io/ReadOnlyFile.h"
#include "core/io/WriteGate.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Device and inode of an existing file, empty when there is none.
std::string ExistingIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The request's pattern once parsed: null when outputs are named after their sources.
struct TNaming {
    const TNamePattern* Pattern = nullptr;
    const TNamePattern* SheetPattern = nullptr; // for the tracks of a sheet without Pattern
    std::string Error;                          // the pattern does not parse
};

// The output for the item's name in `folder` ("" for beside the source): its own name, or the
// pattern's path below that folder.
std::string NamedOutput(const TBatchItem& item, const std::string& folder,
                        const TBatchRequest& request, const TNaming& naming,
                        const TImagePart* part) {
    const TNamePattern* pattern = naming.Pattern;
    if (part && !pattern) pattern = naming.SheetPattern;
    if (!pattern) {
        const std::string plain = OutputPathFor(item.Path, folder);
        if (!request.SafeStructure) return plain;
        const fs::path path(plain);
        return (path.parent_path() /
                SafeNameComponent(path.stem().string() + path.extension().string(), true))
            .string();
    }
    const std::string base = folder.empty() ? fs::path(item.Path).parent_path().string() : folder;
    // A track is named from what the sheet says even when its MP3 is to carry no tags.
    TTagOptions tags = request.Tags;
    if (part) tags.Copy = true;
    TTagData values;
    if (part) {
        TPlannedItem track;
        track.Source = item.Path;
        track.Part = *part;
        values = PlannedItemTags(track, tags, false);
    } else {
        values = ItemTags(item.Path, tags, false);
    }
    const std::string name = pattern->Expand(values, item.Path, request.PortableNames);
    return base.empty() ? name : base + "/" + name;
}

// Where an item's MP3 goes: beside it, in the output folder, or in the output folder at the
// item's place below the folder it was added from.
std::string OutputFor(const TBatchItem& item, const TBatchRequest& request, const TNaming& naming,
                      const TImagePart* part = nullptr) {
    if (request.OutputDir.empty() || !request.KeepStructure || item.AddedFrom.empty())
        return NamedOutput(item, request.OutputDir, request, naming, part);
    const fs::path below = fs::path(item.Path).parent_path().lexically_relative(item.AddedFrom);
    // Only a path really below its folder keeps its place; anything else would climb out of the
    // output folder.
    if (below.empty() || *below.begin() == "..")
        return NamedOutput(item, request.OutputDir, request, naming, part);
    fs::path folder(request.OutputDir);
    if (below != ".") {
        for (const fs::path& part : below)
            folder /=
                request.SafeStructure ? SafeNameComponent(part.string(), true) : part.string();
    }
    return NamedOutput(item, folder.string(), request, naming, part);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// True when the file at `a` was last changed no earlier than the one at `b`.
bool AtLeastAsNew(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec) return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec;
    return sa.st_mtim.tv_nsec >= sb.st_mtim.tv_nsec;
}

// "<folder>/<stem> (N).mp3" for the first N from 2 on that names nothing on disk and no output
// planned before.
template <class Taken> std::string NumberedOutput(const std::string& output, const Taken& taken) {
    const fs::path path(output);
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    for (unsigned n = 2;; ++n) {
        const std::string number = " (" + std::to_string(n) + ")";
        // The number must fit in a name that is already as long as a name can be.
        const size_t room = 255 - std::min<size_t>(255, number.size() + extension.size());
        const std::string candidate =
            (path.parent_path() / (CutUtf8(stem, room) + number + extension)).string();
        if (!Exists(candidate) && !taken(candidate)) return candidate;
    }
}

// The type a file's extension claims among those converted by content; null for any other.
const char* AudioTypeByName(const std::string& path) {
    std::string ext = FileExtension(path);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".flac") return "FLAC";
    if (ext == ".aif" || ext == ".aiff" || ext == ".aifc") return "AIFF";
    if (ext == ".ogg" || ext == ".oga") return "Ogg Vorbis";
    if (ext == ".opus") return "Opus";
    return nullptr;
}

TPlannedItem Decide(const TBatchItem& item, const TBatchRequest& request, const TNaming& naming) {
    TPlannedItem planned;
    planned.Source = item.Path;
    switch (request.Action) {
    case TBatchAction::None:
        return planned;
    case TBatchAction::WavToMp3:
        if (!IsWavFileName(item.Path)) {
            planned.Outcome = TItemOutcome::Skip;
            planned.SkippedType = FileTypeName(IdentifyFile(item.Path).Type);
            return planned;
        }
        planned.Output = OutputFor(item, request, naming);
        // The coder would take any other file's bytes for headerless samples and report the
        // noise as a success.
        if (!IsRiffWave(item.Path)) {
            planned.Outcome = TItemOutcome::Error;
            planned.Reason = "Not a WAV file";
            return planned;
        }
        planned.Outcome = TItemOutcome::Convert;
        return planned;
    case TBatchAction::WavOrAudioToMp3: {
        // A name the user typed that names nothing readable is a mistake to hear about, whatever
        // its extension; passing over it quietly would report a typo as done.
        if (const std::string why = WhyNotReadable(item.Path); !why.empty()) {
            planned.Outcome = TItemOutcome::Error;
            planned.Reason = "Cannot open file " + item.Path + ": " + why;
            return planned;
        }
        TAudioHeader header;
        const bool audio = header.Load(item.Path) && header.Recognised();
        if (!audio && !IsWavFileName(item.Path)) {
            // Named as one of the types converted by content, but not one (empty, say).
            if (const char* type = AudioTypeByName(item.Path)) {
                planned.Outcome = TItemOutcome::Error;
                planned.Reason = std::string("Not a ") + type + " file";
                return planned;
            }
            planned.Outcome = TItemOutcome::Skip;
            return planned;
        }
        planned.Output = OutputFor(item, request, naming);
        if (!audio && !IsRiffWave(item.Path)) {
            planned.Outcome = TItemOutcome::Error;
            planned.Reason = "Not a WAV file";
            return planned;
        }
        planned.Outcome = TItemOutcome::Convert;
        return planned;
    }
    case TBatchAction::AudioToMp3: {
        // Content decides, as it decided when the item entered the list; the file may have
        // changed since, so it is asked again.
        const TIdentifyResult id = IdentifyFile(item.Path);
        // A sheet is only converted through its tracks; as a file it is text.
        if (id.Type == TFileType::MP3 || id.Type == TFileType::CUE) {
            planned.Outcome = TItemOutcome::Skip;
            planned.SkippedType = FileTypeName(id.Type);
            return planned;
        }
        planned.Output = OutputFor(item, request, naming);
        if (!id.Supported()) {
            planned.Outcome = TItemOutcome::Error;
            planned.Reason =
                id.ReadError ? "Cannot open file " + item.Path + ": " + WhyNotReadable(item.Path)
                             : "Unsupported file format";
            return planned;
        }
        planned.Outcome = TItemOutcome::Convert;
        return planned;
    }
    }
    return planned;
}

// A sheet's tracks, or the one item that says why none of them is converted.
std::vector<TPlannedItem> DecideSheet(const TBatchItem& item, const TBatchRequest& request,
                                      const TNaming& naming, std::set<std::string>& images) {
    const TSheetTracks sheet = ResolveCueSheet(item.Path);
    if (!sheet.Error.empty()) {
        TPlannedItem failed;
        failed.Source = item.Path;
        failed.Outcome = TItemOutcome::Error;
        failed.Reason = "Bad CUE sheet: " + sheet.Error;
        return {failed};
    }
    std::vector<TPlannedItem> tracks;
    for (const TImagePart& part : sheet.Tracks) {
        images.insert(fs::weakly_canonical(fs::absolute(part.Image)).string());
        TPlannedItem planned;
        planned.Source = item.Path;
        planned.Part = part;
        planned.Outcome = TItemOutcome::Convert;
        planned.Output = OutputFor(item, request, naming, &planned.Part.value());
        tracks.push_back(std::move(planned));
    }
    return tracks;
}

// The folder the user chose that an item's output must stay in: the output folder, else the
// folder the item was added from, else the item's own folder.
std::string ChosenFolder(const TBatchItem& item, const TBatchRequest& request) {
    if (!request.OutputDir.empty()) return request.OutputDir;
    const fs::path parent = fs::path(item.Path).parent_path();
    if (!item.AddedFrom.empty()) {
        const fs::path below = parent.lexically_relative(item.AddedFrom);
        if (!below.empty() && *below.begin() != "..") return item.AddedFrom;
    }
    return parent.empty() ? "." : parent.string();
}

} // namespace

TTagOptions PlannedTagOptions(const TPlannedItem& item, const TTagOptions& options) {
    TTagOptions out = options;
    if (item.Part) {
        out.SheetFields = item.Part->Fields;
        out.SheetTexts = item.Part->Texts;
        out.ImageTrack = true;
    }
    return out;
}

TTagData PlannedItemTags(const TPlannedItem& item, const TTagOptions& options, bool withCover) {
    if (!item.Part) return ItemTags(item.Source, options, withCover);
    return ItemTags(item.Part->Image, PlannedTagOptions(item, options), withCover);
}

TBatchAction BatchActionFromRequest(int action) {
    switch (action) {
    case 0:
        return TBatchAction::WavToMp3;
    case 1:
        return TBatchAction::AudioToMp3;
    default:
        return TBatchAction::None;
    }
}

bool ActionConverts(TBatchAction action, const std::string& path, TFileType type) {
    if (type == TFileType::MP3 || type == TFileType::NotSupported) return false;
    switch (action) {
    case TBatchAction::None:
        return false;
    case TBatchAction::WavToMp3:
        return type == TFileType::CUE || (type == TFileType::WAV && IsWavFileName(path));
    case TBatchAction::AudioToMp3:
    case TBatchAction::WavOrAudioToMp3:
        return true;
    }
    return false;
}

size_t TBatchPlan::Count(TItemOutcome outcome) const {
    size_t n = 0;
    for (const TPlannedItem& item : Items)
        n += item.Outcome == outcome;
    return n;
}

TRunFiles RunInputs(const TBatchPlan& plan) {
    TRunFiles files(plan.PortableNames);
    for (const TPlannedItem& item : plan.Items) {
        if (item.Outcome == TItemOutcome::None) continue;
        // A name that names nothing is read by nobody; taking it loses nothing.
        for (const std::string* input : {&item.Source, item.Part ? &item.Part->Image : nullptr})
            if (input && Exists(*input)) files.AddInput(*input);
    }
    return files;
}

TRunFiles RunFilesOf(const TBatchPlan& plan, const std::vector<std::string>& written) {
    TRunFiles files = RunInputs(plan);
    for (const TPlannedItem& item : plan.Items)
        if (item.Outcome == TItemOutcome::Convert) files.AddOutput(item.Output);
    for (const std::string& output : written)
        files.AddOutput(output);
    return files;
}

TBatchPlan PlanBatch(const TBatchRequest& request) {
    TBatchPlan plan;
    plan.Action = request.Action;
    plan.Items.reserve(request.Items.size());
    TNamePattern pattern;
    TNaming naming;
    if (!request.NamePattern.empty()) {
        if (pattern.Parse(request.NamePattern, naming.Error)) naming.Pattern = &pattern;
    }
    TNamePattern sheetPattern;
    std::string unused;
    if (sheetPattern.Parse(kSheetNamePattern, unused)) naming.SheetPattern = &sheetPattern;
    std::set<std::string> images; // of the sheets in the request
    for (size_t index = 0; index < request.Items.size(); ++index) {
        const TBatchItem& item = request.Items[index];
        // Nothing is read for a pattern that names nothing.
        const TNaming& used = naming.Error.empty() ? naming : TNaming{};
        std::vector<TPlannedItem> decided;
        if (request.CueSheets && request.Action != TBatchAction::None && IsCueSheetName(item.Path))
            decided = DecideSheet(item, request, used, images);
        else
            decided.push_back(Decide(item, request, used));
        for (TPlannedItem& planned : decided) {
            planned.ListIndex = index;
            if (!naming.Error.empty() && planned.Outcome == TItemOutcome::Convert) {
                planned.Outcome = TItemOutcome::Error;
                planned.Reason = "Bad name pattern: " + naming.Error;
            }
            plan.Items.push_back(std::move(planned));
        }
    }
    // An image listed beside its sheet: its tracks are converted already, and the whole album
    // as one more MP3 is not what the sheet is there for.
    if (!images.empty())
        for (TPlannedItem& planned : plan.Items)
            if (!planned.Part && planned.Outcome != TItemOutcome::None &&
                images.count(fs::weakly_canonical(fs::absolute(planned.Source)).string())) {
                planned.Outcome = TItemOutcome::Skip;
                planned.Output.clear();
                planned.Reason = "Converted by its CUE sheet";
            }

    // The run's rules for what it writes (WriteGate.h), once every item is decided: an output
    // stays in the folder the user chose, is none of the files the run reads, and is no other
    // item's output.
    plan.PortableNames = request.PortableNames;
    for (TPlannedItem& item : plan.Items) {
        if (item.Outcome != TItemOutcome::Convert) continue;
        const std::string why =
            WhyOutsideFolder(item.Output, ChosenFolder(request.Items[item.ListIndex], request));
        if (!why.empty()) {
            item.Outcome = TItemOutcome::Error;
            item.Reason = "Cannot create file " + item.Output + ": " + why;
        }
    }
    const TRunFiles inputs = RunInputs(plan);
    const bool number = request.Existing == TExistingRule::Number;
    if (!number) {
        for (TPlannedItem& item : plan.Items) {
            if (item.Outcome != TItemOutcome::Convert) continue;
            // An existing file these rules leave alone is skipped below, and nothing is lost.
            if (Exists(item.Output) && (request.Existing == TExistingRule::Skip ||
                                        (request.Existing == TExistingRule::Update &&
                                         AtLeastAsNew(item.Output, item.Source))))
                continue;
            const TRunFiles::Match input = inputs.Find(item.Output);
            if (!input) continue;
            item.Outcome = TItemOutcome::Error;
            const bool own =
                *input.Path == item.Source || (item.Part && *input.Path == item.Part->Image);
            item.Reason = "Cannot create file " + item.Output + ": " +
                          (own && !input.ByCaseOnly ? "it is the file being converted"
                                                    : inputs.WhyClashes(item.Output));
        }
    }

    // Two items for one output: the later one would silently replace the earlier one's file.
    // Keeping both files means the later one takes a number, as it would for a file already
    // there (song.wav and song.flac in one folder); every other rule refuses it. With portable
    // names, names that differ only in letter case are one name.
    const auto key = [&request](const std::string& output) {
        const std::string entry = EntryName(output);
        return request.PortableNames ? CaseFolded(entry) : entry;
    };
    std::map<std::string, const TPlannedItem*> entries;
    std::map<std::string, const TPlannedItem*> identities;
    const auto taken = [&entries, &inputs, &key](const std::string& candidate) {
        return entries.count(key(candidate)) > 0 || bool(inputs.Find(candidate));
    };
    for (TPlannedItem& item : plan.Items) {
        if (item.Outcome != TItemOutcome::Convert) continue;
        auto [byEntry, freshEntry] = entries.try_emplace(key(item.Output), &item);
        const TPlannedItem* first = freshEntry ? nullptr : byEntry->second;
        if (const std::string id = ExistingIdentity(item.Output); !id.empty() && !first) {
            auto [byId, freshId] = identities.try_emplace(id, &item);
            if (!freshId) {
                first = byId->second;
                entries.erase(byEntry); // the entry stays the earlier item's
            }
        }
        if (number && (first || Exists(item.Output) || inputs.Find(item.Output))) {
            item.Output = NumberedOutput(item.Output, taken);
            entries.try_emplace(key(item.Output), &item);
        } else if (first) {
            item.Outcome = TItemOutcome::Error;
            item.Reason = "Same output file as " + first->Source;
            if (EntryName(first->Output) != EntryName(item.Output) &&
                ExistingIdentity(item.Output).empty())
                item.Reason += " (the names differ only in letter case)";
        }
    }

    // A chosen folder is made when something goes into it (it is often the default folder, which
    // nobody has made yet), and so are the folders a pattern names; beside the inputs the folders
    // exist already. Only for items that passed the rules above, so a refused one makes nothing.
    std::map<std::string, std::string> folderErrors;
    if (!request.OutputDir.empty() || naming.Pattern) {
        for (TPlannedItem& item : plan.Items) {
            if (item.Outcome != TItemOutcome::Convert) continue;
            const fs::path folder = fs::path(item.Output).parent_path();
            if (folder.empty()) continue;
            auto [it, fresh] = folderErrors.try_emplace(folder.string());
            if (fresh) {
                std::error_code ec;
                fs::create_directories(folder, ec);
                if (ec)
                    it->second = "Cannot create folder " + folder.string() + ": " + ec.message();
            }
            if (!it->second.empty()) {
                item.Outcome = TItemOutcome::Error;
                item.Reason = it->second;
            }
        }
    }

    // Keeping both holds at the moment of writing too, when another run may have taken the name.
    if (number)
        for (TPlannedItem& item : plan.Items)
            item.KeepExisting = item.Outcome == TItemOutcome::Convert;

    // An MP3 file already there: after the clashes, so that they are found as with any rule.
    if (request.Existing == TExistingRule::Skip || request.Existing == TExistingRule::Update) {
        for (TPlannedItem& item : plan.Items) {
            if (item.Outcome != TItemOutcome::Convert || !Exists(item.Output)) continue;
            if (request.Existing == TExistingRule::Skip) {
                item.Outcome = TItemOutcome::Skip;
                item.Reason = "The MP3 file exists: " + item.Output;
            } else if (AtLeastAsNew(item.Output, item.Source)) {
                item.Outcome = TItemOutcome::Skip;
                item.Reason = "The MP3 file is not older than the WAV file: " + item.Output;
            }
        }
    }
    return plan;
}

std::string PlannedOutput(const TBatchItem& item, const TBatchRequest& request) {
    TNamePattern pattern;
    TNaming naming;
    if (!request.NamePattern.empty()) {
        if (!pattern.Parse(request.NamePattern, naming.Error)) return {};
        naming.Pattern = &pattern;
    }
    if (request.CueSheets && IsCueSheetName(item.Path)) {
        // The example shows the first track's name.
        TNamePattern sheetPattern;
        std::string unused;
        if (sheetPattern.Parse(kSheetNamePattern, unused)) naming.SheetPattern = &sheetPattern;
        const TSheetTracks sheet = ResolveCueSheet(item.Path);
        if (!sheet.Tracks.empty()) return OutputFor(item, request, naming, &sheet.Tracks.front());
    }
    return OutputFor(item, request, naming);
}

std::string PrepareOutputFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "Cannot create folder " + folder + ": " + ec.message();
    // Permissions alone do not tell (a read-only mount, an ACL, root's rights): a file is made.
    std::string probe = (fs::path(folder) / ".tessaline-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return "Cannot write to folder " + folder + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

std::string FailureText(const TPlannedItem& item) {
    return item.Reason + ": " + item.Source;
}
