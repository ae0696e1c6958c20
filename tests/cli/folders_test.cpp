// tessaline-cli convert over folders and name lists: -r walks a tree as Add Folder does,
// --keep-structure mirrors it below --out-dir, --existing decides about MP3 files already there,
// and --files-from reads names of any spelling.
#include "support/FolderTree.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so the settings file and the folder
// holding it are not shared between tests.
class CliFolders : public testing::Test {
protected:
    CliFolders() { WriteText(ini, "[Option]\n"); }
    // Puts the subcommand, the settings file and two jobs in front of the caller's arguments, so a
    // test passes only what it is about. A null `input` runs the program without giving it text;
    // otherwise the whole string goes along, NUL bytes included.
    ProgramResult Convert(std::vector<std::string> args, const std::string* input = nullptr) {
        args.insert(args.begin(), {"convert", "--settings", ini.string(), "-j", "2"});
        return input ? RunProgram(CliPath(), args, *input) : RunProgram(CliPath(), args);
    }
    // Every file below `folder`, relative to it, in sorted order.
    static std::vector<std::string> Files(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) names.push_back(e.path().lexically_relative(folder).string());
        // The directory iterator gives names in no set order, so they are sorted before a test
        // compares them with a list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Must stay declared before `ini`: members are initialised in order of declaration, and the
    // path of `ini` is built from this folder.
    TempDir dir;
    fs::path ini = dir / "settings.ini";
};

TEST_F(CliFolders, RecursiveWalkKeepsTheStructureBelowTheOutputFolder) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 3);
    WriteSmallWav(dir / "loose.wav");

    // Without -r a folder fails by name; the files given beside it are still converted.
    ProgramResult r = Convert(
        {"--out-dir", (dir / "flat").string(), tree.root.string(), (dir / "loose.wav").string()});
    EXPECT_EQ(r.exitCode, 1);
    // The comparison is by position: lines are expected in the order of the arguments even with
    // two jobs at work, and the failed folder still takes its line.
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"Error\t" + tree.root.string() +
                                            "\tIs a directory (use -r to convert the files in it)",
                                        "Success\t" + (dir / "loose.wav").string() + "\t" +
                                            (dir / "flat/loose.mp3").string()}));

    r = Convert({"-r", "--keep-structure", "--out-dir", (dir / "out").string(), tree.root.string(),
                 (dir / "loose.wav").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected;
    std::vector<std::string> outputs;
    // The result lines are compared in the order of `tree.accepted`, so that list has to be in the
    // order of the walk.
    for (const std::string& name : tree.accepted) {
        const fs::path in = tree.root / name;
        // An MP3 in the tree is skipped with an empty third field. It adds a result line but no
        // output, so it is left out of `outputs`.
        if (in.extension() == ".mp3") {
            expected.push_back("Skip\t" + in.string() + "\t");
            continue;
        }
        // The name relative to the root is what gets mirrored: "x/y.wav" below Archive becomes
        // out/x/y.mp3, without a folder called Archive.
        const fs::path out = (dir / "out" / name).replace_extension(".mp3");
        expected.push_back("Success\t" + in.string() + "\t" + out.string());
        outputs.push_back(out.lexically_relative(dir / "out").string());
    }
    // A file named directly has no structure to keep and lands at the top of the output folder.
    expected.push_back("Success\t" + (dir / "loose.wav").string() + "\t" +
                       (dir / "out/loose.mp3").string());
    outputs.push_back("loose.mp3");
    EXPECT_EQ(Lines(r.out), expected);
    // `Files` returns sorted names, while `outputs` is in walk order until here. Comparing the
    // full lists also shows that the run left nothing else in the folder.
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(Files(dir / "out"), outputs);
}

struct ExistingCase {
    const char* rule;
    // Subtracted from the WAV's time: 1 dates the MP3 one hour before the WAV, -1 one hour after
    // it.
    int mp3AgeHours; // > 0: the MP3 is older than the WAV
    const char* status;
    const char* written; // the file the run writes, "" for none
};

TEST_F(CliFolders, FourRulesForAnExistingMp3) {
    // The ages for "replace" and "skip" are the ones for which "update" would do the opposite, so
    // a rule that looked at the times by mistake would show.
    const ExistingCase cases[] = {
        {"replace", -1, "Success", "a.mp3"},    {"skip", 1, "Skip", ""},
        {"update", 1, "Success", "a.mp3"},      {"update", -1, "Skip", ""},
        {"number", -1, "Success", "a (2).mp3"},
    };
    for (const ExistingCase& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + std::to_string(c.mp3AgeHours));
        // A new folder for each row, so that an MP3 written under one rule is not met by the next.
        TempDir run;
        WriteSmallWav(run / "a.wav");
        fs::create_directory(run / "out");
        WriteText(run / "out/a.mp3", "kept");
        // Both files were written moments apart, so their own times would not give a clear order;
        // the MP3's time is set from the WAV's.
        fs::last_write_time(run / "out/a.mp3",
                            fs::last_write_time(run / "a.wav") - std::chrono::hours(c.mp3AgeHours));
        const ProgramResult r = Convert(
            {"--existing", c.rule, "--out-dir", (run / "out").string(), (run / "a.wav").string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        // An assertion that stops the test, because lines[0] is read below.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), c.status);
        if (*c.written) {
            EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1),
                      (run / "out" / c.written).string());
            // The placeholder "kept" is 4 bytes long, so more than 100 bytes means that audio was
            // written over it or beside it.
            EXPECT_GT(fs::file_size(run / "out" / c.written), 100u);
        } else {
            // The reason, naming the file that stays.
            EXPECT_NE(lines[0].find((run / "out/a.mp3").string()), std::string::npos) << lines[0];
        }
        // Covers the skipped rows and "number", whose output goes to "a (2).mp3": in both cases
        // the old MP3 must keep its content.
        if (std::string(c.written) != "a.mp3") {
            EXPECT_EQ(ReadText(run / "out/a.mp3"), "kept");
        }
    }
    // An unknown rule is an error of usage, with exit code 2, unlike the code 1 of a run in which
    // an item failed.
    const ProgramResult bad = Convert({"--existing", "ask", (dir / "a.wav").string()});
    EXPECT_EQ(bad.exitCode, 2);
}

TEST_F(CliFolders, FilesFromStandardInputTakesAnyName) {
    const std::vector<std::string> names = {"two  blanks.wav", "quote \" and ' .wav",
                                            "line\nbreak.wav", " leading blank.wav"};
    std::string nulList, lineList;
    for (const std::string& name : names) {
        WriteSmallWav(dir / name);
        // Appends a real NUL character after the name, the last one included. With NUL as the
        // separator, the line break in the third name is part of the name.
        nulList += (dir / name).string() + '\0';
    }
    ProgramResult r =
        Convert({"--files-from", "-", "--null", "--out-dir", (dir / "out").string()}, &nulList);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& name : names) {
        const fs::path mp3 = (dir / "out" / name).replace_extension(".mp3");
        EXPECT_TRUE(fs::exists(mp3)) << mp3;
        // A line break in a name is written \n, so that each file keeps to one line.
        const auto escaped = [](std::string text) {
            // Steps over the two characters just put in: in "line\nbreak.wav" the break at 4 is
            // replaced and the search goes on at 6.
            for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
                text.replace(at, 1, "\\n");
            return text;
        };
        EXPECT_NE(r.out.find("Success\t" + escaped((dir / name).string()) + "\t" +
                             escaped(mp3.string()) + "\n"),
                  std::string::npos)
            << r.out;
    }

    // One a line from a file, mixed with names on the command line; blank lines name nothing.
    WriteText(dir / "list.txt", (dir / names[0]).string() + "\n\n" + (dir / names[1]).string());
    r = Convert({"--files-from", (dir / "list.txt").string(), "--out-dir", (dir / "out2").string(),
                 (dir / names[3]).string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Three lines: the name on the command line and the two in the list. The blank line adds none,
    // and the last name counts although no line break follows it.
    EXPECT_EQ(Lines(r.out).size(), 3u);
    // rfind with position 0 tests for a prefix. The name on the command line comes first, although
    // --files-from stands before it in the arguments.
    EXPECT_EQ(Lines(r.out)[0].rfind("Success\t" + (dir / names[3]).string(), 0), 0u);

    // A list that cannot be read ends the run with code 2, and the message names the list.
    r = Convert({"--files-from", (dir / "missing.txt").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;
}

} // namespace
