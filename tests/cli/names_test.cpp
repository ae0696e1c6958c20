// tessaline-cli's names from tags, playlist and cover files on an album folder as users have
// them: FLAC tracks with Vorbis comments and a cover.jpg beside them.
#include "support/RunProgram.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// The smallest bytes a JPEG reader accepts as the start of one: enough for the content check.
const std::vector<uint8_t> Jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 3};
// Only the PNG signature and a few zeros, not an image that can be drawn. It differs from Jpeg, so
// comparing bytes shows which picture reached the MP3.
const std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};

using Pics = std::vector<std::vector<uint8_t>>;

// The front pictures of an MP3 file, as bytes.
std::vector<std::vector<uint8_t>> Pictures(const fs::path& p) {
    // A file with no ID3v2 tag gives an empty list, the same as a tag without pictures. The audio
    // properties are not read, and the bytes are copied out because the frames belong to `f`.
    std::vector<std::vector<uint8_t>> out;
    TagLib::MPEG::File f(p.c_str(), false);
    if (!f.hasID3v2Tag()) return out;
    for (auto* frame : f.ID3v2Tag()->frameList("APIC")) {
        const auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        const TagLib::ByteVector data = pic->picture();
        out.emplace_back(data.begin(), data.end());
    }
    return out;
}

// An album folder set up afresh for each test: Track writes the sources and Convert runs the
// program over all three with the test's own flags. The tests may therefore change the folder or
// delete the output freely.
class CliNames : public testing::Test {
protected:
    CliNames() {
        WriteText(ini, "[Option]\n");
        fs::create_directories(album);
        // The colon and question mark in this title are what the portable names have to replace.
        Track("01.flac", "1", "Intro: Part 1?");
        Track("02.flac", "2", "Song");
        Track("03.flac", "3", "Outro", Png); // a picture of its own
        // The capitals are deliberate input: the cover must be found whatever the case of its
        // name.
        WriteFile(album / "Cover.JPG", Jpeg);
    }
    void Track(const char* name, const char* number, const char* title,
               const std::vector<uint8_t>& picture = {}) {
        // The sound goes first, since the comments are then added to the file at that path. Two
        // seconds is the length that the playlist test expects in its #EXTINF lines.
        WriteFile(album / name, SoundFileBytes(FlacShape(2, 44100, 2.0)));
        AddVorbisComments((album / name).string(),
                          {{"ARTIST", "The Band"},
                           {"ALBUM", "First Album"},
                           {"TRACKNUMBER", number},
                           {"TITLE", title}},
                          picture);
    }
    ProgramResult Convert(std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"convert", "--settings", ini.string(), "--out-dir", out.string()});
        // The tracks come last and in this order, which is the order the tests expect in the
        // output lines and the playlist, and which decides who wins a name clash.
        for (const char* name : {"01.flac", "02.flac", "03.flac"})
            args.push_back((album / name).string());
        return RunProgram(CliPath(), args);
    }
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    TempDir dir;
    fs::path ini = dir / "settings.ini";
    fs::path album = dir / "Music/The Band - First Album";
    fs::path out = dir / "out";
};

TEST_F(CliNames, AlbumFolderGetsNamesPlaylistAndCover) {
    // The square brackets hold a part that goes with the track number; {track:02} pads it to two
    // digits, so "1" gives "01 - ".
    const ProgramResult r = Convert({"--name", "{artist}/{album}/[{track:02} - ]{title}",
                                     "--playlist", (out / "album.m3u8").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path tracks = out / "The Band/First Album";
    // Titles keep their colon and question mark in the #EXTINF lines, while the paths carry the
    // replaced characters of the real files and are relative to the playlist's folder.
    EXPECT_EQ(ReadText(out / "album.m3u8"), "#EXTM3U\n"
                                            "#EXTINF:2,The Band - Intro: Part 1?\n"
                                            "The Band/First Album/01 - Intro_ Part 1_.mp3\n"
                                            "#EXTINF:2,The Band - Song\n"
                                            "The Band/First Album/02 - Song.mp3\n"
                                            "#EXTINF:2,The Band - Outro\n"
                                            "The Band/First Album/03 - Outro.mp3\n");
    // Comparing with a list of one also proves that the picture was embedded only once.
    EXPECT_EQ(Pictures(tracks / "01 - Intro_ Part 1_.mp3"), Pics{Jpeg});
    EXPECT_EQ(Pictures(tracks / "02 - Song.mp3"), Pics{Jpeg});
    EXPECT_EQ(Pictures(tracks / "03 - Outro.mp3"), Pics{Png}); // its own, not the file's

    // The next run finds the pattern's names: nothing is older than its source.
    const ProgramResult again =
        Convert({"--name", "{artist}/{album}/[{track:02} - ]{title}", "--existing", "update"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // The count is asserted first, as the loop below would pass on empty output.
    ASSERT_EQ(Lines(again.out).size(), 3u);
    for (const std::string& line : Lines(again.out))
        EXPECT_EQ(line.rfind("Skip\t", 0), 0u) << line;
}

TEST_F(CliNames, CoverFilesOffOrNotAnImage) {
    // Song has no picture of its own, so with cover files off its MP3 must have none.
    ASSERT_EQ(Convert({"--name", "{title}", "--no-cover-files"}).exitCode, 0);
    EXPECT_TRUE(Pictures(out / "Song.mp3").empty());
    // Clears the first run's Song.mp3, so the second run has to write it anew with the cover it
    // finds.
    fs::remove_all(out);
    // Named .jpg but not one: a player would show nothing, or garbage.
    WriteText(album / "Cover.JPG", "not a picture");
    WriteFile(album / "folder.png", Png);
    ASSERT_EQ(Convert({"--name", "{title}"}).exitCode, 0);
    EXPECT_EQ(Pictures(out / "Song.mp3"), Pics{Png});
}

TEST_F(CliNames, PortableOrPlainNamesAndClashes) {
    ProgramResult r = Convert({"--name", "{title}", "--no-portable-names"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(out / "Intro: Part 1?.mp3"));
    // Two tracks that come out with one name: the first is written, the second refused.
    r = Convert({"--name", "{album}", "--existing", "replace"});
    EXPECT_EQ(r.exitCode, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Success\t" + (album / "01.flac").string() + "\t" +
                            (out / "First Album.mp3").string());
    EXPECT_EQ(lines[1], "Error\t" + (album / "02.flac").string() + "\tSame output file as " +
                            (album / "01.flac").string());
}

TEST_F(CliNames, BadPatternIsAUsageErrorSayingWhere) {
    for (const auto& [pattern, message] : std::vector<std::pair<std::string, std::string>>{
             {"{artist}/{titel}", "--name: unknown field {titel} at character 10"},
             {"{artist", "--name: unclosed \"{\" at character 1"}}) {
        const ProgramResult r = Convert({"--name", pattern});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        // The pattern is refused before any work starts, so not even the output folder is made.
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
