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
#include <functional>
#include <sstream>
#include <sys/stat.h>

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
    // A line break in a name is written \n, so that the file keeps to its line.
    const auto escaped = [](std::string text) {
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.replace(at, 1, "\\n");
        return text;
    };
    return error.empty()
               ? "Success\t" + escaped(p.input.string()) + "\t" + escaped(p.output.string()) + "\n"
               : "Error\t" + escaped(p.input.string()) + "\t" + escaped(error) + "\n";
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
    const ChildOutcome child = RunUnprivileged(CliPath(), [&] {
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
        if (!p.row.warning.empty()) {
            EXPECT_NE(
                errors.find("tessaline-cli: " + p.input.string() + ": " + p.row.warning + "\n"),
                std::string::npos)
                << errors;
        }
    }
    EXPECT_EQ(convOut, expectedConvert);
}

// Mistakes in what the command line names: each an error with the system's reason and its exit
// code, never a quiet skip or the defaults in place of a settings file.
struct Mistake {
    const char* name;
    // Makes what the case needs in the folder; returns the arguments after "convert".
    std::function<std::vector<std::string>(const fs::path& dir)> setup;
    std::string out; // "@" stands for the folder
    std::string err; // a line standard error must hold, "@" for the folder; empty: nothing
    int exitCode;
};

std::string InFolder(std::string text, const fs::path& dir) {
    for (size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, dir.string());
    return text;
}

std::vector<uint8_t> ShortWav() {
    return CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.1));
}

TEST(CliBadInputs, CommandLineMistakesAreErrorsWithTheirReason) {
    const std::vector<Mistake> rows = {
        {"MissingFile",
         [](const fs::path& d) { return std::vector<std::string>{(d / "m.flac").string()}; },
         "Error\t@/m.flac\tCannot open file @/m.flac: No such file or directory\n", "", 1},
        {"EmptyFlac",
         [](const fs::path& d) {
             WriteFile(d / "e.flac", {});
             return std::vector<std::string>{(d / "e.flac").string()};
         },
         "Error\t@/e.flac\tNot a FLAC file\n", "", 1},
        {"Fifo",
         [](const fs::path& d) {
             ::mkfifo((d / "p.flac").c_str(), 0666);
             return std::vector<std::string>{(d / "p.flac").string()};
         },
         "Error\t@/p.flac\tCannot open file @/p.flac: not a regular file\n", "", 1},
        {"FolderWithoutSearchPermission",
         [](const fs::path& d) {
             fs::create_directory(d / "locked");
             WriteFile(d / "locked" / "a.wav", ShortWav());
             fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::group_read |
                                               fs::perms::others_read);
             return std::vector<std::string>{"-r", (d / "locked").string()};
         },
         "", "tessaline-cli: cannot read @/locked/a.wav: Permission denied", 1},
        {"UnreadableSettings",
         [](const fs::path& d) {
             WriteText(d / "s.ini", "[Option]\nCurrentBitrate=320\n");
             fs::permissions(d / "s.ini", fs::perms::owner_write);
             WriteFile(d / "a.wav", ShortWav());
             return std::vector<std::string>{"--settings", (d / "s.ini").string(),
                                             (d / "a.wav").string()};
         },
         "", "tessaline-cli convert: cannot read the settings file @/s.ini: Permission denied", 2},
        {"ListWithCrLf",
         [](const fs::path& d) {
             WriteFile(d / "a.wav", ShortWav());
             WriteText(d / "list", (d / "a.wav").string() + "\r\n");
             return std::vector<std::string>{"--files-from", (d / "list").string()};
         },
         "Success\t@/a.wav\t@/a.mp3\n", "", 0},
    };
    for (const Mistake& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        fs::permissions(dir.path(), fs::perms::all);
        std::vector<std::string> args = {"convert"};
        for (std::string& a : row.setup(dir.path()))
            args.push_back(std::move(a));
        // Unprivileged, so that permissions hold even for a test run as root.
        ProgramResult r;
        const ChildOutcome child = RunUnprivileged(CliPath(), [&] {
            r = RunProgram(CliPath(), args);
            return std::to_string(r.exitCode) + "\n" + r.out + "\x1f" + r.err;
        });
        std::error_code ec; // so that the folder can be removed
        fs::permissions(dir / "locked", fs::perms::all, fs::perm_options::add, ec);
        if (!child.ran) GTEST_SKIP() << child.text;
        ASSERT_FALSE(child.crashed) << child.text;
        const size_t line = child.text.find('\n'), split = child.text.find('\x1f');
        const std::string out = child.text.substr(line + 1, split - line - 1);
        const std::string err = child.text.substr(split + 1);
        EXPECT_EQ(child.text.substr(0, line), std::to_string(row.exitCode)) << err;
        EXPECT_EQ(out, InFolder(row.out, dir.path()));
        if (!row.err.empty()) {
            EXPECT_NE(err.find(InFolder(row.err, dir.path()) + "\n"), std::string::npos) << err;
        }
    }
}

// Split encoding names the file and the reason as one coder does, here for a full disk.
TEST(CliBadInputs, SplitEncodingOnAFullDiskNamesTheFile) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    WriteFile(dir / "long.wav", CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 25)));
    fs::create_directory(dir / "disk");
    const ChildOutcome child = RunWithSmallDisk(dir / "disk", 64 * 1024, [&] {
        const ProgramResult r =
            RunProgram(CliPath(), {"convert", "--split", "-j", "1", "--out-dir",
                                   (dir / "disk").string(), (dir / "long.wav").string()});
        return std::to_string(r.exitCode) + " " + r.out;
    });
    if (!child.ran) GTEST_SKIP() << child.text;
    ASSERT_FALSE(child.crashed) << child.text;
    const std::string cause = (dir / "disk" / "long.mp3").string() + ": No space left on device\n";
    const std::string line = "1 Error\t" + (dir / "long.wav").string() + "\t";
    EXPECT_TRUE(child.text == line + "Write Error: " + cause ||
                child.text == line + "Write error: " + cause)
        << child.text;
}

} // namespace
