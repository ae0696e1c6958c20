#include "core/convert/BatchPlan.h"
#include "core/convert/OutputPath.h"
#include "core/convert/WavSource.h"

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The directory entry an output will be renamed onto: its folder resolved, its name as written.
std::string EntryKey(const std::string& output) {
    const fs::path path(output);
    std::error_code ec;
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::path resolved = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) resolved = fs::absolute(folder, ec).lexically_normal();
    return (resolved / path.filename()).string();
}

// Device and inode of an existing file, empty when there is none.
std::string ExistingIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TPlannedItem Decide(const TBatchItem& item, const TBatchRequest& request) {
    TPlannedItem planned;
    planned.Source = item.Path;
    switch (request.Action) {
    case TBatchAction::None:
        return planned;
    case TBatchAction::WavToMp3:
        if (!IsWavFileName(item.Path)) {
            planned.Outcome = TItemOutcome::Skip;
            return planned;
        }
        planned.Output = OutputPathFor(item.Path, request.OutputDir);
        // The coder would take any other file's bytes for headerless samples and report the
        // noise as a success.
        if (!IsRiffWave(item.Path)) {
            planned.Outcome = TItemOutcome::Error;
            planned.Reason = "Not a WAV file";
            return planned;
        }
        planned.Outcome = TItemOutcome::Convert;
        return planned;
    }
    return planned;
}

} // namespace

TBatchAction BatchActionFromRequest(int action) {
    return action == 0 ? TBatchAction::WavToMp3 : TBatchAction::None;
}

size_t TBatchPlan::Count(TItemOutcome outcome) const {
    size_t n = 0;
    for (const TPlannedItem& item : Items)
        n += item.Outcome == outcome;
    return n;
}

TBatchPlan PlanBatch(const TBatchRequest& request) {
    TBatchPlan plan;
    plan.Items.reserve(request.Items.size());
    for (const TBatchItem& item : request.Items)
        plan.Items.push_back(Decide(item, request));

    // A chosen folder is made when something goes into it (it is often the default folder, which
    // nobody has made yet); beside the inputs the folders exist already.
    std::map<std::string, std::string> folderErrors;
    if (!request.OutputDir.empty()) {
        for (TPlannedItem& item : plan.Items) {
            if (item.Outcome != TItemOutcome::Convert) continue;
            const fs::path folder = fs::path(item.Output).parent_path();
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

    // Two items for one output: the later one would silently replace the earlier one's file.
    std::map<std::string, const TPlannedItem*> entries;
    std::map<std::string, const TPlannedItem*> identities;
    for (TPlannedItem& item : plan.Items) {
        if (item.Outcome != TItemOutcome::Convert) continue;
        auto [byEntry, freshEntry] = entries.try_emplace(EntryKey(item.Output), &item);
        const TPlannedItem* first = freshEntry ? nullptr : byEntry->second;
        if (const std::string id = ExistingIdentity(item.Output); !id.empty() && !first) {
            auto [byId, freshId] = identities.try_emplace(id, &item);
            if (!freshId) {
                first = byId->second;
                entries.erase(byEntry); // the entry stays the earlier item's
            }
        }
        if (first) {
            item.Outcome = TItemOutcome::Error;
            item.Reason = "Same output file as " + first->Source;
        }
    }
    return plan;
}

std::string FailureText(const TPlannedItem& item) {
    return item.Reason + ": " + item.Source;
}
