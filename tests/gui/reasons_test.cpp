// Every reason and warning the core gives reaches the window in the window's language. The core
// words them in English; the window rewords them (TxReason). A reason form the language files do
// not know passes through as English, and nothing else would notice: so the reasons here are not a
// list kept by hand but what the core says when it meets the damaged inputs of the shared table
// and the hostile folder, under each existing-file rule, with and without names from tags.
#include "core/lang/Texts.h"
#include "gui/common/AppState.h"
#include "gui/common/UiTexts.h"
#include "support/BadInputs.h"
#include "support/HostileTree.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/stat.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// Words of the core's English that no other language's wording of a reason has (words such as
// "format", "error" or "promises", which German, Spanish or French share, are not among them).
const std::set<std::string> kEnglishWords = {
    "and",        "at",     "by",      "cannot",    "channels", "converted",   "damaged",
    "denied",     "device", "differs", "directory", "file",     "files",       "folder",
    "from",       "inputs", "is",      "it",        "its",      "larger",      "left",
    "not",        "of",     "one",     "only",      "output",   "outputs",     "outside",
    "permission", "read",   "regular", "same",      "sample",   "short",       "such",
    "symbolic",   "than",   "the",     "this",      "to",       "unsupported", "were",
    "with",       "write",
};

struct Said {
    std::string text;
    std::string where; // which run said it, for the failure message
};

void Collect(const fs::path& report, const std::string& where, std::vector<Said>& out) {
    std::ifstream in(report);
    ASSERT_TRUE(in) << "no report from " << where;
    const nlohmann::json doc = nlohmann::json::parse(in);
    for (const auto& item : doc["items"]) {
        const std::string reason = item["reason"].get<std::string>();
        if (!reason.empty()) out.push_back({reason, where});
    }
}

// The damaged inputs, each under the name a user would give it, in one folder.
std::vector<fs::path> PlaceBadInputs(const fs::path& root) {
    std::vector<fs::path> files;
    for (const BadInput& row : BadInputs()) {
        // The test may run as root, who reads every file, and a folder given by name gets the
        // command line's hint on -r, which the window never shows: such rows say nothing here.
        if (row.place == BadPlace::Unreadable || row.place == BadPlace::Directory) continue;
        const fs::path folder = root / row.name;
        fs::create_directories(folder);
        const fs::path input =
            folder / (row.place == BadPlace::OddName ? OddFileName() : std::string("in.wav"));
        if (row.place == BadPlace::Directory)
            fs::create_directory(input);
        else
            WriteFile(input, row.bytes);
        files.push_back(input);
    }
    return files;
}

// What is left of a shown reason once every path the runs could name is taken out.
std::string WithoutPaths(QString shown, const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        shown.replace(QString::fromStdString(p), QStringLiteral(" "));
    return shown.toStdString();
}

std::vector<std::string> EnglishWordsIn(const std::string& text) {
    std::vector<std::string> found;
    static const QRegularExpression word(QStringLiteral("[A-Za-z']+"));
    for (auto it = word.globalMatch(QString::fromStdString(text)); it.hasNext();) {
        const QString w = it.next().captured(0);
        // Keywords of a file format ("FILE", "INDEX") are the same in every language.
        if (w.size() > 1 && w == w.toUpper()) continue;
        if (kEnglishWords.count(w.toLower().toStdString())) found.push_back(w.toStdString());
    }
    return found;
}

// A decoder's own diagnostic, given in brackets after the reason that it is damaged, is shown as
// the library words it: it is for a bug report, not for the user to act on.
std::string WithoutDecoderDetail(const std::string& text) {
    static const QRegularExpression detail(QStringLiteral("\\([^()]*\\)\\s*$"));
    return QString::fromStdString(text).remove(detail).toStdString();
}

TEST(ReasonTexts, EveryReasonAndWarningTheCoreGivesIsWordedInEachLanguage) {
    TempDir dir;
    const fs::path empty = dir / "empty.ini";
    WriteText(empty, "");
    std::vector<Said> said;
    std::vector<std::string> paths;

    const std::vector<fs::path> bad = PlaceBadInputs(dir / "bad");
    {
        std::vector<std::string> args = {"convert", "--settings", empty.string(), "--report",
                                         (dir / "bad.json").string()};
        for (const fs::path& p : bad)
            args.push_back(p.string());
        RunProgram(CliPath(), args);
        Collect(dir / "bad.json", "damaged inputs", said);
    }
    // The hostile folder with every existing-file rule (the second time round the outputs exist,
    // for the skip rules' reasons), names from tags and not, in place and into a folder.
    const uint32_t seed = HostileSeed();
    for (bool inPlace : {true, false}) {
        const fs::path area = dir / (inPlace ? "in-place" : "out-dir");
        const HostileTree t = MakeHostileTree(area, seed, inPlace);
        for (const char* existing : {"replace", "skip", "update", "number"}) {
            for (bool names : {false, true}) {
                const std::string where = std::string(inPlace ? "in place" : "--out-dir") +
                                          " --existing " + existing + (names ? " --name" : "");
                const fs::path report = dir / "hostile.json";
                std::vector<std::string> args = {"convert",    "--settings",   empty.string(),
                                                 "--existing", existing,       "-r",
                                                 "--report",   report.string()};
                if (names) args.insert(args.end(), {"--name", "[{artist}/]{title}"});
                if (!inPlace)
                    args.insert(args.end(), {"--out-dir", t.outDir.string(), "--keep-structure"});
                args.push_back(t.tree.string());
                for (const fs::path& p : t.named)
                    args.push_back(p.string());
                RunProgram(CliPath(), args);
                Collect(report, where, said);
                fs::remove(report);
            }
        }
        for (auto it = fs::recursive_directory_iterator(area);
             it != fs::recursive_directory_iterator(); ++it)
            paths.push_back(it->path().string());
        paths.push_back(area.string());
    }
    for (const fs::path& p : bad)
        paths.push_back(p.string());
    paths.push_back((dir / "bad").string());
    paths.push_back(dir.path().string());
    // Longest first, so a folder is not taken out of its files' paths before they are.
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    ASSERT_GT(said.size(), 20u) << "the runs gave too few reasons to say anything";

    const std::string savedAppDir = AppDir, savedLanguage = CurrentLanguage;
    const char* source = std::getenv("TSLN_SOURCE_DIR");
    AppDir = (fs::path(source ? source : ".") / "data").string();
    for (const char* language : {"German", "French", "Spanish", "Russian"}) {
        CurrentLanguage = language;
        std::set<std::string> reported; // each untranslated text once per language
        for (const Said& s : said) {
            const QString shown = TxReason(s.text);
            const std::vector<std::string> words =
                EnglishWordsIn(WithoutDecoderDetail(WithoutPaths(shown, paths)));
            if (words.empty() || !reported.insert(s.text).second) continue;
            ADD_FAILURE() << language << " shows English (\"" << words.front() << "\") for \""
                          << s.text << "\" (" << s.where << "): " << shown.toStdString();
        }
    }
    AppDir = savedAppDir;
    CurrentLanguage = savedLanguage;
}

} // namespace
