// The damaged and hostile inputs of the shared table through tessaline-cli, all in one run of
// each command as a script would pass them: identify names each file's type, convert gives each
// its status line, and nothing but finished MP3s is left beside the inputs.
#include "support/BadInputs.h"
#include "support/ChildProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

struct Placed {
    BadInput row;
    fs::path input;
    fs::path output;
};

// Each row in a folder of its own, as the table says it must be placed.
std::vector<Placed> PlaceRows(const fs::path& root) {
    std::vector<Placed> placed;
    for (const BadInput& row : BadInputs()) {
        const fs::path folder = root / row.name;
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        const fs::path input =
            folder / (row.place == BadPlace::OddName ? OddFileName() : std::string("in.wav"));
        if (row.place == BadPlace::Directory) {
            fs::create_directory(input);
        } else {
            WriteFile(input, row.bytes);
            fs::permissions(input, row.place == BadPlace::Unreadable
                                       ? fs::perms::owner_write
                                       : fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::others_read);
        }
        fs::path output = input;
        output.replace_extension(".mp3");
        placed.push_back({row, input, output});
    }
    return placed;
}

// What the convert command owes the row: files that are neither RIFF/WAVE nor one of the types
// decoded by content are refused before the coder could take their bytes for headerless samples;
// the rest get the coder's answer.
std::string ConvertLine(const Placed& p) {
    const auto& b = p.row.bytes;
    const bool wave = b.size() >= 12 && std::memcmp(&b[8], "WAVE", 4) == 0;
    // The four types decoded through libsndfile go to the coder by their content, whatever the
    // name.
    const std::string& t = p.row.typeText;
    const bool audio = t == "FLAC" || t == "AIFF" || t == "OGG" || t == "OPUS";
    std::string error = p.row.coderError;
    if (const size_t at = error.find("%s"); at != std::string::npos)
        error.replace(at, 2, p.input.string());
    if (p.row.place != BadPlace::Directory && p.row.place != BadPlace::Unreadable && !wave &&
        !audio)
        error = "Not a WAV file";
    // Without -r a folder is refused by name before any coder sees it.
    if (p.row.place == BadPlace::Directory)
        error = "Is a directory (use -r to convert the files in it)";
    return error.empty() ? "Success\t" + p.input.string() + "\t" + p.output.string() + "\n"
                         : "Error\t" + p.input.string() + "\t" + error + "\n";
}

std::string Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string s;
    for (const auto& n : names)
        s += n + "|";
    return s;
}

TEST(CliBadInputs, EveryRowGetsItsAnswerInOneRun) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::vector<Placed> rows = PlaceRows(dir.path());
    const fs::path ini = dir / "settings.ini";
    WriteText(ini, "[Option]\n");
    fs::permissions(ini, fs::perms::all);

    std::vector<std::string> identify = {"identify", "--json"};
    std::vector<std::string> convert = {"convert", "--settings", ini.string(), "--jobs", "2"};
    for (const Placed& p : rows) {
        identify.push_back(p.input.string());
        convert.push_back(p.input.string());
    }
    // Unprivileged, so that the unreadable file is unreadable even to a test run as root.
    ProgramResult id, conv;
    const ChildOutcome child = RunUnprivileged([&] {
        id = RunProgram(CliPath(), identify);
        conv = RunProgram(CliPath(), convert);
        return std::to_string(id.exitCode) + " " + std::to_string(conv.exitCode) + "\n" + id.out +
               "\x1f" + conv.out + "\x1f" + id.err + conv.err;
    });
    if (!child.ran) GTEST_SKIP() << child.text;
    ASSERT_FALSE(child.crashed) << child.text;
    std::istringstream report(child.text);
    std::string codes, idOut, convOut, errors;
    std::getline(report, codes);
    std::getline(report, idOut, '\x1f');
    std::getline(report, convOut, '\x1f');
    std::getline(report, errors, '\0');
    EXPECT_EQ(codes, "1 1") << errors;

    std::istringstream idLines(idOut);
    std::string expectedConvert;
    for (const Placed& p : rows) {
        SCOPED_TRACE(p.row.name);
        std::string line;
        ASSERT_TRUE(std::getline(idLines, line));
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["path"], p.input.string());
        const std::string type = j["type"].is_null() ? "" : j["type"].get<std::string>();
        EXPECT_EQ(type, p.row.typeText == "Error" ? "" : p.row.typeText);
        expectedConvert += ConvertLine(p);

        const bool converted = ConvertLine(p).starts_with("Success");
        std::string expectedFiles = p.input.filename().string() + "|";
        if (converted) {
            const std::string mp3 = p.output.filename().string() + "|";
            expectedFiles = mp3 < expectedFiles ? mp3 + expectedFiles : expectedFiles + mp3;
        }
        EXPECT_EQ(Listing(p.input.parent_path()), expectedFiles);
    }
    EXPECT_EQ(convOut, expectedConvert);
}

} // namespace
