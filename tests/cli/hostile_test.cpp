// The hostile folder: `convert -r` over a tree built to make a careless writer damage files (see
// support/HostileTree.h), under each existing-file rule, one and two jobs, names from tags on and
// off, in place and into an output folder. After every run the properties that must hold whatever
// the tree holds: no byte of an input or of anything outside the output folder changed, nothing
// appeared outside it, every result line is true, no temporary file is left, no crash.
//
// TSLN_HOSTILE_SEED=<n> builds other trees; TSLN_HOSTILE_ALL=1 runs every combination of the
// options instead of a set that covers each pair of them.
#include "support/HostileTree.h"
#include "support/Mp3Decode.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// One combination of options for a run. `names` adds a --name pattern, and `inPlace` leaves out
// --out-dir and --keep-structure.
struct Options {
    const char* existing;
    int jobs;
    bool names;
    bool inPlace;
};

std::string Describe(const Options& o) {
    std::ostringstream s;
    s << "--existing " << o.existing << " -j " << o.jobs << (o.names ? " --name" : "")
      << (o.inPlace ? " in place" : " --out-dir");
    return s.str();
}

// Each rule with both values of every other option, and every pair of those options together.
std::vector<Options> Runs() {
    // Four rules times two values of three options make 32 runs. The variable's first character
    // must be 1; any other value, or none, gives the short list.
    if (const char* all = std::getenv("TSLN_HOSTILE_ALL"); all && *all == '1') {
        std::vector<Options> runs;
        for (const char* e : {"replace", "skip", "update", "number"})
            for (int j : {1, 2})
                for (bool n : {false, true})
                    for (bool p : {false, true})
                        runs.push_back({e, j, n, p});
        return runs;
    }
    // A row's position also picks its tree, since the test adds the index to the seed. Moving or
    // inserting rows therefore changes which tree the later ones meet.
    return {{"replace", 1, false, true}, {"replace", 2, true, false}, {"skip", 1, true, false},
            {"skip", 2, false, true},    {"update", 1, false, false}, {"update", 2, true, true},
            {"number", 1, true, true},   {"number", 2, false, false}};
}

// What stands at a path: its kind, and the content's size and hash or the link's target.
struct Entry {
    char kind; // f file, l link, d folder, p pipe, o other
    // Stays empty for folders, pipes and other kinds, so those compare by kind alone. Times and
    // permissions are not recorded.
    std::string what;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<fs::path, Entry>;

// Size and hash of a file's bytes, read a block at a time: the tree holds a 20 MB cover and is
// read twice a run, under the sanitizers too.
std::string Digest(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> block(1 << 20);
    size_t size = 0, hash = 0;
    // The read that meets the end of the file sets the stream's fail state, but gcount still tells
    // how much arrived, so the last short block is counted: 1.5 MiB takes two passes, of 1048576
    // and 524288 bytes. A file that does not open skips the loop and gives "0:0".
    while (f) {
        f.read(block.data(), std::streamsize(block.size()));
        const size_t n = size_t(f.gcount());
        size += n;
        // Multiplying the hash so far before mixing in the next block makes the order of the
        // blocks count. std::hash need only agree with itself within one process, which is enough
        // as both snapshots are taken in the same one.
        hash = hash * 1099511628211u ^
               std::hash<std::string_view>{}(std::string_view(block.data(), n));
    }
    return std::to_string(size) + ":" + std::to_string(hash);
}

// Records every path below `area` without following links: the iterator does not enter linked
// folders by default, and symlink_status looks at the link itself. A link is thus one entry with
// its target as content.
Snapshot Take(const fs::path& area) {
    Snapshot s;
    for (auto it = fs::recursive_directory_iterator(area); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        const fs::file_status st = it->symlink_status();
        Entry e{'o', {}};
        if (fs::is_symlink(st)) {
            e = {'l', fs::read_symlink(p).string()};
        } else if (fs::is_regular_file(st)) {
            e = {'f', Digest(p)};
        } else if (fs::is_directory(st)) {
            // Neither folders nor pipes are read. Opening a named pipe for reading would wait for
            // a writer and hang the test.
            e = {'d', {}};
        } else if (fs::is_fifo(st)) {
            e = {'p', {}};
        }
        s.emplace(p, e);
    }
    return s;
}

// Compares by path components after removing "." and "..": for root area/out, the path
// area/out/../x becomes area/x, which is "../x" from the root and so not below it. A sibling such
// as area/out2 does not pass for sharing the first letters. The root itself counts as below. Links
// are not resolved here; callers that care pass canonical paths.
bool Below(const fs::path& p, const fs::path& root) {
    const auto rel = p.lexically_normal().lexically_relative(root.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

// The lambda takes an unsigned char because tolower is undefined for the negative values that
// bytes above 127 have where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// One result line's fields with the CLI's escapes undone.
std::vector<std::string> Fields(const std::string& line) {
    // Starts with one empty field, so a line with no tab gives one field and a tab at the end
    // gives an empty last one, as in a Skip without a reason.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            fields.emplace_back();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            // Takes the character after the backslash as well, so an escaped tab becomes part of
            // the field and only a real tab splits. A doubled backslash yields one, and a
            // backslash at the very end of the line is kept as it is.
            const char c = line[++i];
            fields.back() += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

struct Line {
    std::string status;
    fs::path source;
    std::string third; // the output, or the reason
};

// Judges one run and collects the broken properties as text instead of stopping at the first.
// Results pile up in the members, so an object serves for one `Check`. The steps depend on their
// order: `Exit` stores the code that `ReadLines` compares, `ReadLines` fills `lines_` for the
// rest, and `Successes` fills `allowed_`, without which `Bytes` would report every proper
// overwrite.
class Checker {
public:
    Checker(const HostileTree& t, const Snapshot& before) : t_(t), before_(before) {}

    std::vector<std::string> Check(const ProgramResult& r) {
        // An empty `outDir` stands for a run in place, where the tree itself is the folder that
        // may be written to.
        outRoot_ = t_.outDir.empty() ? t_.tree : t_.outDir;
        Exit(r);
        ReadLines(r.out);
        Answers();
        Successes();
        // The second snapshot is taken after `Successes` has run the verify command, so a change
        // made by that command would be reported too.
        Bytes(Take(t_.area));
        return problems_;
    }

private:
    void Fail(const std::string& invariant, const std::string& detail) {
        problems_.push_back(invariant + ": " + detail);
    }
    // fs::relative resolves links first, so a message shows where a linked path really leads.
    std::string Rel(const fs::path& p) const { return fs::relative(p, t_.area).string(); }

    void Exit(const ProgramResult& r) {
        exitCode_ = r.exitCode;
        // 0 and 1 are the codes of a run that reached its end, 1 when an item failed. Any other
        // code is reported, with the start of stderr for a clue.
        if (r.exitCode != 0 && r.exitCode != 1)
            Fail("no crash",
                 "exit code " + std::to_string(r.exitCode) + "; stderr: " + r.err.substr(0, 400));
    }

    void ReadLines(const std::string& out) {
        bool anyError = false;
        for (const std::string& text : Lines(out)) {
            const std::vector<std::string> f = Fields(text);
            // A malformed line is reported and left out of `lines_`, so the later steps can rely
            // on the three fields and the known statuses.
            if (f.size() != 3 || (f[0] != "Success" && f[0] != "Skip" && f[0] != "Error")) {
                Fail("result line is well formed", text);
                continue;
            }
            lines_.push_back({f[0], f[1], f[2]});
            anyError |= f[0] == "Error";
            if (f[0] == "Error" && f[2].empty()) Fail("an Error has a reason", text);
            // Links to files are read; a link to a folder outside the tree is not walked.
            std::error_code ec;
            // Only the parent folder is resolved, not the file itself; resolving the file would
            // wrongly report a link in the tree whose target lies elsewhere. If resolving fails,
            // the path is empty, which `Below` counts as outside.
            const fs::path folder = fs::weakly_canonical(fs::path(f[1]).parent_path(), ec);
            if (!Below(folder, fs::canonical(t_.tree)))
                Fail("the walk stays in the tree",
                     "an item was found through a link out of it: " + f[1]);
        }
        if (anyError && exitCode_ == 0) Fail("exit code 1 when an item failed", "exit code 0");
    }

    void Answers() {
        // By the file itself: a walk that follows a link in the tree may reach it by that path.
        const auto key = [](const fs::path& p) {
            std::error_code ec;
            return fs::weakly_canonical(p, ec);
        };
        // Several lines may belong to one file when it is reached by more than one path, hence a
        // list for each key. The pointers stay good because `lines_` no longer grows after
        // `ReadLines`.
        std::map<fs::path, std::vector<const Line*>> bySource;
        for (const Line& l : lines_)
            bySource[key(l.source)].push_back(&l);
        // Has to come before the two loops below: their [] inserts an empty list for a missing
        // key, which count would then take for an answer.
        for (const fs::path& p : t_.mustAnswer)
            if (!bySource.count(key(p)))
                Fail("every item gets a result line", Rel(p) + " got none");
        // Only an Error breaks this rule; a Skip is a proper answer, for instance under --existing
        // skip.
        for (const fs::path& p : t_.mustConvert)
            for (const Line* l : bySource[key(p)])
                if (l->status == "Error")
                    Fail("a harmless item converts", Rel(p) + ": " + l->third);
        for (const fs::path& p : t_.mustRefuse)
            for (const Line* l : bySource[key(p)])
                if (l->status == "Success")
                    Fail("a CUE sheet whose FILE is a sheet is refused",
                         Rel(p) + " -> " + l->third);
    }

    void Successes() {
        std::map<std::string, fs::path> seen; // lower-cased output -> source
        std::vector<std::string> toVerify;
        const fs::path canonRoot = fs::canonical(outRoot_);
        for (const Line& l : lines_) {
            if (l.status != "Success") continue;
            const fs::path out = l.third;
            const std::string name = Rel(l.source) + " -> " + l.third;
            // The link itself is looked at, not its target, so an output path that is a link fails
            // even if it leads to a good MP3.
            const fs::file_status st = fs::symlink_status(out);
            if (!fs::is_regular_file(st)) {
                Fail("a Success names a file that exists",
                     name + (fs::is_symlink(st) ? " (a link)" : ""));
                continue;
            }
            std::error_code ec;
            // Tested twice: as spelled, and with links resolved. An output below a folder link
            // that leads out of the root passes the first test and fails the second.
            if (!Below(out, outRoot_) || !Below(fs::weakly_canonical(out, ec), canonRoot))
                Fail("nothing is written outside the output folder", name);
            allowed_.insert(out.lexically_normal());
            // Song.mp3 and song.mp3 get the same key, since they would be one file on a file
            // system that ignores letter case.
            const std::string key = Lower(fs::weakly_canonical(out, ec).string());
            // emplace keeps the entry already there, so on a clash it->second is the source that
            // claimed the output first.
            if (auto [it, fresh] = seen.emplace(key, l.source); !fresh)
                Fail("no two items write one file (letter case aside)",
                     name + ", as " + Rel(it->second) + " did");
            toVerify.push_back(out.string());
            // Decoded here by the test's own helper, apart from the program's verify command
            // below, so that one does not vouch for the other.
            const DecodedAudio a = DecodeMp3(out);
            if (!a.ok || a.frames() == 0) Fail("a Success names a file that decodes", name);
        }
        if (toVerify.empty()) return;
        toVerify.insert(toVerify.begin(), "verify");
        const ProgramResult v = RunProgram(CliPath(), toVerify);
        // With exit code 1 the lines that do not start with OK tell which files failed. Any other
        // code is reported by itself, as there may be no lines to go by.
        if (v.exitCode != 0) {
            for (const std::string& line : Lines(v.out))
                if (line.rfind("OK\t", 0) != 0) Fail("a Success names a file that verifies", line);
            if (v.exitCode != 1)
                Fail("a Success names a file that verifies",
                     "verify exit code " + std::to_string(v.exitCode));
        }
    }

    void Bytes(const Snapshot& after) {
        // The inputs are those the tree lists plus every source in a result line, so files found
        // only by the walk are covered too.
        std::set<fs::path> inputs(t_.inputs.begin(), t_.inputs.end());
        for (const Line& l : lines_)
            inputs.insert(l.source);
        for (const auto& [path, was] : before_) {
            const auto now = after.find(path);
            if (now != after.end() && now->second == was) continue;
            const bool input = inputs.count(path) > 0;
            // A changed path is accepted only if it is no input, a Success named it, it lies below
            // the output root, and it was a file or a link before. An old out/a.mp3 replaced under
            // "replace" passes; a folder or pipe that gave way to an MP3 does not.
            const bool mayWrite = !input && allowed_.count(path.lexically_normal()) &&
                                  Below(path, outRoot_) && (was.kind == 'f' || was.kind == 'l');
            if (mayWrite) continue;
            const std::string how = now == after.end() ? " is gone" : " changed";
            // Inputs are tested first, so that a damaged input is reported as such wherever it
            // lies.
            if (input)
                Fail("no byte of an input changes", Rel(path) + how);
            else if (!Below(path, outRoot_))
                Fail("nothing outside the output folder changes", Rel(path) + how);
            else
                Fail("nothing the run did not write changes",
                     Rel(path) + how + (was.kind == 'p' ? " (was a named pipe)" : ""));
        }
        for (const auto& [path, now] : after) {
            // The name is tested before old entries are passed over. It must both begin with
            // ".tsln-" and end in ".part", as ".tsln-1.part" does.
            const std::string name = path.filename().string();
            if (name.rfind(".tsln-", 0) == 0 && path.extension() == ".part")
                Fail("no temporary file is left", Rel(path));
            if (before_.count(path)) continue;
            if (!Below(path, outRoot_))
                Fail("nothing is written outside the output folder", Rel(path));
        }
    }

    // Both references must outlive the object, which copies neither the tree nor the snapshot.
    const HostileTree& t_;
    const Snapshot& before_;
    fs::path outRoot_;
    int exitCode_ = 0;
    std::vector<Line> lines_;
    // Normalised paths of the outputs that Success lines name and that exist as regular files;
    // `Bytes` looks them up in the same normalised form.
    std::set<fs::path> allowed_;
    std::vector<std::string> problems_;
};

TEST(CliHostileFolder, NoRunDamagesAFileOrTellsAnUntruth) {
    const uint32_t seed = HostileSeed();
    const std::vector<Options> runs = Runs();
    for (size_t i = 0; i < runs.size(); ++i) {
        const Options& o = runs[i];
        // Each run gets its own tree: with seed 5, run 3 uses tree seed 8.
        const uint32_t runSeed = seed + uint32_t(i);
        TempDir dir;
        const HostileTree t = MakeHostileTree(dir / "area", runSeed, o.inPlace);
        // Written beside the area, not in it, so it does not show up in the snapshots.
        WriteText(dir / "settings.ini", "[Option]\n");
        std::vector<std::string> args = {"convert",
                                         "--settings",
                                         (dir / "settings.ini").string(),
                                         "-r",
                                         "--existing",
                                         o.existing,
                                         "-j",
                                         std::to_string(o.jobs),
                                         "--report",
                                         t.reportTarget.string()};
        if (o.names) args.insert(args.end(), {"--name", "[{artist}/]{title}"});
        if (!o.inPlace)
            args.insert(args.end(), {"--out-dir", t.outDir.string(), "--keep-structure"});
        args.push_back(t.tree.string());
        // These paths are given by name after the tree, so the run mixes walked and named items.
        for (const fs::path& p : t.named)
            args.push_back(p.string());

        std::string command = "tessaline-cli";
        for (const std::string& a : args)
            command += " '" + a + "'";
        std::string cases;
        for (const std::string& c : t.log)
            cases += "\n  " + c;
        // Prints the base seed as well as the tree's. Setting the variable to the base seed
        // repeats the list of runs, and with it the failing index and tree.
        SCOPED_TRACE("TSLN_HOSTILE_SEED=" + std::to_string(seed) + " (run " + std::to_string(i) +
                     ", tree seed " + std::to_string(runSeed) + "): " + Describe(o) + "\n" +
                     command + "\ncases:" + cases);

        // Must come after the tree is complete and before the program starts, as every later
        // difference is put down to the run.
        const Snapshot before = Take(t.area);
        const ProgramResult r = RunProgram(CliPath(), args);
        const std::vector<std::string> problems = Checker(t, before).Check(r);
        std::string list;
        for (const std::string& p : problems)
            list += "\n  broken: " + p;
        // An expectation, not an assertion, so the remaining combinations still run after a
        // failure.
        EXPECT_TRUE(problems.empty()) << Describe(o) << list << "\nstdout:\n" << r.out;
    }
}

} // namespace
