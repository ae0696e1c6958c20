// tessaline-cli and tags: --tag, --no-tags, --id3v2.3, --id3v1 on convert, checked by reading the
// outputs back with TagLib; and the "tags" object of identify --json for WAV and MP3 files.
#include "support/RunProgram.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <map>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

using Frames = std::map<std::string, std::string>;

struct Mp3Tags {
    int id3v2Version = 0; // 0: none
    Frames frames;        // text frames by id, TSSE left out
    std::string v1Title, v1Artist;
    bool hasId3v1 = false;
};

// A file TagLib cannot open leaves the defaults in place and looks the same as an untagged one, so
// check the exit code of the conversion before calling this. The map holds one text per id: of two
// frames with the same id, such as two TXXX frames, the later one wins.
Mp3Tags ReadTags(const fs::path& p) {
    Mp3Tags t;
    // The false skips TagLib's reading of the audio properties, since the tags alone are needed
    // here.
    TagLib::MPEG::File f(p.c_str(), false);
    if (f.hasID3v2Tag()) {
        // The version has to come from the header: TagLib turns older frames into their v2.4 ids
        // while reading, so the frame ids do not tell 3 from 4.
        t.id3v2Version = static_cast<int>(f.ID3v2Tag()->header()->majorVersion());
        for (const auto* frame : f.ID3v2Tag()->frameList()) {
            // A frame id is a byte vector and not a C string, hence the explicit length of four.
            const std::string id(frame->frameID().data(), 4);
            if (id != "TSSE") t.frames[id] = frame->toString().to8Bit(true);
        }
    }
    t.hasId3v1 = f.hasID3v1Tag();
    if (t.hasId3v1) {
        t.v1Title = f.ID3v1Tag()->title().to8Bit(true);
        t.v1Artist = f.ID3v1Tag()->artist().to8Bit(true);
    }
    return t;
}

// Each test gets a fixture of its own, so it starts with a fresh folder that holds the settings
// and a WAV tagged with title and artist, but no MP3 yet.
class CliTags : public testing::Test {
protected:
    CliTags() {
        // Loudness values would be tags of their own; these cases are about the copied ones.
        WriteText(ini, "[Option]\nReplayGain=0\n");
        WriteFile(
            wav,
            TaggedWav({{"LIST", InfoListBody({{"INAM", "Info Title"}, {"IART", "Info Artist"}})}}));
    }
    // The WAV goes last, after the options under test, so an option that takes a value must bring
    // it along in args. No output is named; the tests look for it beside the WAV.
    ProgramResult Convert(std::vector<std::string> args) {
        args.insert(args.begin(), {"convert", "--settings", ini.string()});
        args.push_back(wav.string());
        return RunProgram(CliPath(), args);
    }
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of declaration.
    TempDir dir;
    fs::path ini = dir / "settings.ini";
    fs::path wav = dir / "take.wav";
    fs::path mp3 = dir / "take.mp3";
};

TEST_F(CliTags, ConvertOptionsShapeTheTag) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int version;
        Frames frames;
        bool id3v1;
    } rows[] = {
        {"default", {}, 4, {{"TIT2", "Info Title"}, {"TPE1", "Info Artist"}}, false},
        {"v2.3 and v1",
         {"--id3v2.3", "--id3v1"},
         3,
         {{"TIT2", "Info Title"}, {"TPE1", "Info Artist"}},
         true},
        {"tag overrides and adds",
         {"--tag", "title=Given", "--tag", "date=2020-02-03", "--tag", "artist="},
         4,
         {{"TIT2", "Given"}, {"TDRC", "2020-02-03"}},
         false},
        {"no tags", {"--no-tags"}, 0, {}, false},
        {"no tags but a given one",
         {"--no-tags", "--tag", "album=Only"},
         4,
         {{"TALB", "Only"}},
         false},
    };
    // All rows write the same take.mp3, so from the second row on the conversion also has to
    // replace an existing file.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramResult r = Convert(row.args);
        ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
        const Mp3Tags t = ReadTags(mp3);
        EXPECT_EQ(t.id3v2Version, row.version);
        // Maps compare as a whole, so a frame too many fails as well as a missing one. In the
        // third row "artist=" has an empty value, and TPE1 must be gone although the WAV has an
        // IART.
        EXPECT_EQ(t.frames, row.frames);
        EXPECT_EQ(t.hasId3v1, row.id3v1);
        if (row.id3v1) {
            EXPECT_EQ(t.v1Title, "Info Title");
            EXPECT_EQ(t.v1Artist, "Info Artist");
        }
    }
}

TEST_F(CliTags, UnknownOrMalformedTagIsAUsageError) {
    for (const std::string bad : {"mood=calm", "title", "=x", "Title=x"}) {
        const ProgramResult r = Convert({"--tag", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("--tag"), std::string::npos) << r.err;
        // The folder had no MP3 at the start, so one found here would mean that converting went on
        // despite the bad option.
        EXPECT_FALSE(fs::exists(mp3)) << bad;
    }
}

// The WAV carries three tag sources that overlap in part, which also shows how they merge in the
// MP3: the title comes from INFO, the artist from the id3 chunk, the comment and originator from
// bext. INFO and bext both have a date, and INFO's 2023 is the one expected in TDRC.
TEST_F(CliTags, IdentifyJsonListsTheTagsOfWavAndMp3) {
    WriteFile(
        wav,
        TaggedWav({{"LIST", InfoListBody({{"INAM", "Info Title"}, {"ICRD", "2023"}})},
                   {"bext", BextBody("Take 3", "Recorder X", "2022-11-30", "14:05:09")},
                   {"id3 ", Id3v2Bytes({{{"TPE1", "Id3 Artist"}}, {{"Mood", "calm"}}, "", {}, 4})}},
                  0.5)); // long enough for the MP3 to be identified as one
    ASSERT_EQ(Convert({"--id3v1"}).exitCode, 0);

    const ProgramResult r =
        RunProgram(CliPath(), {"identify", "--json", wav.string(), mp3.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    // One line of JSON for each file, in the order of the arguments: the WAV first, then the MP3.
    ASSERT_EQ(lines.size(), 2u);
    const auto w = nlohmann::json::parse(lines[0]).at("tags");
    EXPECT_EQ(w.at("INFO"), (nlohmann::json{{"INAM", "Info Title"}, {"ICRD", "2023"}}));
    EXPECT_EQ(w.at("id3"), (nlohmann::json{{"TPE1", "Id3 Artist"}, {"TXXX:Mood", "calm"}}));
    EXPECT_EQ(w.at("bext").at("Description"), "Take 3");
    EXPECT_EQ(w.at("bext").at("Originator"), "Recorder X");
    EXPECT_EQ(w.at("bext").at("OriginationDate"), "2022-11-30");
    EXPECT_EQ(w.at("bext").at("OriginationTime"), "14:05:09");

    const auto m = nlohmann::json::parse(lines[1]).at("tags");
    EXPECT_EQ(m.at("id3v2").at("TIT2"), "Info Title");
    EXPECT_EQ(m.at("id3v2").at("TPE1"), "Id3 Artist");
    EXPECT_EQ(m.at("id3v2").at("TDRC"), "2023");
    EXPECT_EQ(m.at("id3v2").at("COMM"), "Take 3");
    EXPECT_EQ(m.at("id3v2").at("TXXX:BWF Originator"), "Recorder X");
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the text free.
    EXPECT_EQ(m.at("id3v2").at("TSSE").get<std::string>().rfind("Tessaline ", 0), 0u);
    EXPECT_EQ(m.at("id3v1").at("title"), "Info Title");
    EXPECT_EQ(m.at("id3v1").at("year"), "2023");
}

// The MP3 must report an empty object too, so a WAV with nothing to carry over may not even get a
// TSSE frame.
TEST_F(CliTags, UntaggedFilesHaveAnEmptyTagsObject) {
    WriteFile(wav, TaggedWav({}, 0.5));
    ASSERT_EQ(Convert({}).exitCode, 0);
    const ProgramResult r =
        RunProgram(CliPath(), {"identify", "--json", wav.string(), mp3.string()});
    for (const std::string& line : Lines(r.out))
        EXPECT_EQ(nlohmann::json::parse(line).at("tags"), nlohmann::json::object()) << line;
}

} // namespace
