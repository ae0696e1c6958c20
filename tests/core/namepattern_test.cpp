// Output names from tags: the pattern's fields, padding, brackets and fallbacks; portable and
// plain names; values that try to make folders or climb out; and the planner applying its rules
// to the names a pattern gives.
#include "core/batch/BatchPlan.h"
#include "core/batch/NamePattern.h"
#include "core/tags/TagData.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

// Expand gets this path as text, and no test creates the file. Its stem "01 intro" is what
// {filename} gives and what an empty title falls back to, and its parent "Some Folder" is what
// {folder} gives, so changing the path changes the expected names below.
const char* const Source = "/music/Some Folder/01 intro.flac";

// Track and disc carry totals and the date is a full one, so the rows show the reduction: "3/12"
// must come out as 3, "1/2" as 1, and {year} as 2019. AlbumArtist is left unset on purpose of the
// first row, where {albumartist} has to give the artist.
TTagData FullTags() {
    TTagData t;
    t.Set(TTagField::Artist, "Artist");
    t.Set(TTagField::Album, "Album");
    t.Set(TTagField::Title, "Title");
    t.Set(TTagField::Track, "3/12");
    t.Set(TTagField::DiscNumber, "1/2");
    t.Set(TTagField::Date, "2019-05-01");
    t.Set(TTagField::Genre, "Rock");
    t.Set(TTagField::Composer, "Comp");
    return t;
}

// One row of the expansion table: the pattern is parsed, the tags are laid over the full set, and
// the result must equal the expected text byte for byte, with its folders and the ".mp3" ending.
struct NameCase {
    const char* name;
    const char* pattern;
    std::vector<std::pair<TTagField, std::string>> tags; // over FullTags(); "" clears
    bool portable;
    std::string expected;
};

// Checks lead bytes and the continuation bytes they call for, which is what a name cut in the
// middle of a character would break. An empty string passes.
bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the character: 0xC3 >> 5 is 6, so "é" takes two bytes.
        // A continuation byte in lead position, such as 0xA9, matches no row and gives 0.
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        // A length of 0 has to be refused here, or the loop would never advance. The size test
        // catches a character cut off at the end and keeps the loop below inside the string.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(NamePattern, ExpandsTagsAsTheTableSays) {
    using F = TTagField;
    // Longer than the 255 bytes one path component may have. As a file name 251 bytes are kept,
    // since ".mp3" takes 4; as a folder, which gets no ending, 255 are kept.
    const std::string e300(300, 'x');
    // Here a cut at 251 bytes would split the 126th character, so the expected stem is 250 bytes,
    // 125 whole characters, and the name ends up at 254.
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "\xC3\xA9"; // é, 300 bytes
    // Some values appear twice and differ only in the portable flag: ".." as the artist leaves no
    // folder in a portable name but becomes "__" in a plain one. Brackets vanish with their
    // literal text when a field inside is empty, while a bare empty artist, album or title gets a
    // fallback.
    const std::vector<NameCase> cases = {
        {"every field",
         "{artist}+{albumartist}+{album}+{title}+{track}+{disc}+{date}+{year}+{genre}+{composer}+"
         "{filename}+{folder}",
         {},
         true,
         "Artist+Artist+Album+Title+3+1+2019-05-01+2019+Rock+Comp+01 intro+Some Folder.mp3"},
        {"album artist of its own",
         "{albumartist}",
         {{F::AlbumArtist, "Various"}},
         true,
         "Various.mp3"},
        {"year from a spelled-out date", "{year}", {{F::Date, "May 1987"}}, true, "1987.mp3"},
        {"padding", "{track:02} {disc:03}", {}, true, "03 001.mp3"},
        {"padding leaves a longer number", "{track:02}", {{F::Track, "123"}}, true, "123.mp3"},
        {"padding leaves text", "{track:02}", {{F::Track, "A1"}}, true, "A1.mp3"},
        {"folders",
         "{artist}/{album}/{track:02} - {title}",
         {},
         true,
         "Artist/Album/03 - Title.mp3"},
        {"brackets with values", "[{disc}-][{track:02} - ]{title}", {}, true, "1-03 - Title.mp3"},
        {"brackets without a value",
         "[{disc}-][{track:02} - ]{title}",
         {{F::Track, ""}},
         true,
         "1-Title.mp3"},
        {"brackets need every field",
         "[{artist} ({year}) ]{title}",
         {{F::Date, ""}},
         true,
         "Title.mp3"},
        {"empty fields fall back",
         "{artist}/{album}/{title}",
         {{F::Artist, ""}, {F::Album, ""}, {F::Title, ""}},
         true,
         "Unknown Artist/Unknown Album/01 intro.mp3"},
        {"empty album artist takes the artist's fallback",
         "{albumartist}",
         {{F::Artist, ""}},
         true,
         "Unknown Artist.mp3"},
        {"an empty folder is no folder", "{genre}/{title}", {{F::Genre, ""}}, true, "Title.mp3"},
        {"portable replaces what FAT refuses",
         "{title}",
         {{F::Title, "a:b?c*\"d<e>f|g\\h\ti"}},
         true,
         "a_b_c__d_e_f_g_h_i.mp3"},
        {"portable drops trailing dots and spaces",
         "{album}/{title}",
         {{F::Album, "Vol. 2..."}, {F::Title, "Title. . "}},
         true,
         "Vol. 2/Title.mp3"},
        {"plain names keep what Linux allows",
         "{title}",
         {{F::Title, "a:b?c*. "}},
         false,
         "a:b?c*. .mp3"},
        {"a slash in a value makes no folder", "{title}", {{F::Title, "a/b"}}, true, "a_b.mp3"},
        {"a slash in a value, plain names", "{title}", {{F::Title, "a/b"}}, false, "a_b.mp3"},
        {"dot-dot is text, plain names",
         "{artist}/{title}",
         {{F::Artist, ".."}},
         false,
         "__/Title.mp3"},
        {"dot-dot is text, portable", "{artist}/{title}", {{F::Artist, ".."}}, true, "Title.mp3"},
        {"dot-dot as the name", "{title}", {{F::Title, ".."}}, false, "__.mp3"},
        {"dot-dot in the pattern climbs nowhere", "../{title}", {}, false, "__/Title.mp3"},
        {"non-ASCII text",
         "{artist}/{title}",
         {{F::Artist, "Bj\xC3\xB6rk"}, {F::Title, "J\xC3\xB3ga"}},
         true,
         "Bj\xC3\xB6rk/J\xC3\xB3ga.mp3"},
        {"300-byte title", "{title}", {{F::Title, e300}}, true, std::string(251, 'x') + ".mp3"},
        {"300-byte folder",
         "{album}/{title}",
         {{F::Album, e300}},
         true,
         std::string(255, 'x') + "/Title.mp3"},
        {"300 bytes of two-byte characters",
         "{title}",
         {{F::Title, accented}},
         false,
         accented.substr(0, 250) + ".mp3"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TNamePattern pattern;
        std::string error;
        // A pattern that does not parse ends the whole test, so the rows after it are not run.
        ASSERT_TRUE(pattern.Parse(c.pattern, error)) << error;
        // Built anew for each row, so that one row's changes do not reach the next.
        TTagData tags = FullTags();
        for (const auto& [field, value] : c.tags)
            tags.Set(field, value);
        const std::string name = pattern.Expand(tags, Source, c.portable);
        EXPECT_EQ(name, c.expected);
        EXPECT_TRUE(ValidUtf8(name));
        // The limit holds for each component, not for the whole name: the 300-byte folder row
        // gives 255 + 1 + 9 = 265 bytes and is right.
        for (auto part : fs::path(name))
            EXPECT_LE(part.string().size(), 255u);
    }
}

// Messages are compared whole, so wording and position are both fixed. Positions count from 1: in
// "{artist} - {title" the first field takes 8 characters and " - " three, which puts the open
// brace at 12. For bad padding the position is that of the colon, 7 in "{track:x2}".
TEST(NamePattern, RefusesBadPatternsSayingWhatAndWhere) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"{artst}", "unknown field {artst} at character 1"},
        {"{artist} - {title", "unclosed \"{\" at character 12"},
        {"{tit{le}", "unclosed \"{\" at character 1"},
        {"a}b", "\"}\" without \"{\" at character 2"},
        {"[{track} - {title}", "unclosed \"[\" at character 1"},
        {"{title}]", "\"]\" without \"[\" at character 8"},
        {"[a[{title}]]", "\"[\" inside brackets at character 3"},
        {"{track:x2}", "padding \"x2\" is not a number of digits at character 7"},
        {"", "the pattern is empty"},
        {"  ", "the pattern is empty"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        TNamePattern pattern;
        std::string error;
        EXPECT_FALSE(pattern.Parse(text, error));
        EXPECT_EQ(error, message);
    }
}

// WAVs whose "id3 " chunk names them: the planner reads the tags an output gets.
void PutTagged(const fs::path& path, const std::string& artist, const std::string& title) {
    fs::create_directories(path.parent_path());
    Id3Fixture f;
    // TPE1 is the ID3v2 frame of the artist and TIT2 that of the title.
    f.textFrames = {{"TPE1", artist}, {"TIT2", title}};
    WriteFile(path, TaggedWav({{"id3 ", Id3v2Bytes(f)}}));
}

// The same request is planned three times, with only the existing-file rule and the files on disk
// changed between. No item is converted, so the outputs seen by a later plan are just those the
// test writes itself.
TEST(NamePatternPlan, NamesMeetTheClashAndExistingRules) {
    TempDir dir;
    PutTagged(dir.path() / "in/1.wav", "Band", "Song");
    PutTagged(dir.path() / "in/2.wav", "Band", "Song"); // the same name as 1
    PutTagged(dir.path() / "in/3.wav", "Band", "Other");
    TBatchRequest request;
    for (const char* name : {"in/1.wav", "in/2.wav", "in/3.wav"})
        request.Items.push_back({(dir.path() / name).string(), {}});
    request.OutputDir = (dir.path() / "out").string();
    request.NamePattern = "{artist}/{title}";

    TBatchPlan plan = PlanBatch(request);
    ASSERT_EQ(plan.Items.size(), 3u);
    EXPECT_EQ(plan.Items[0].Outcome, TItemOutcome::Convert);
    EXPECT_EQ(plan.Items[0].Output, (dir.path() / "out/Band/Song.mp3").string());
    // Items 1 and 2 both expand to Band/Song.mp3. The earlier one keeps the name, and the later
    // one fails with a reason that names the first one's source.
    EXPECT_EQ(plan.Items[1].Outcome, TItemOutcome::Error);
    EXPECT_EQ(plan.Items[1].Reason, "Same output file as " + request.Items[0].Path);
    EXPECT_EQ(plan.Items[2].Output, (dir.path() / "out/Band/Other.mp3").string());
    // Planning alone has made the artist's folder, and the file written next goes into it.
    EXPECT_TRUE(fs::is_directory(dir.path() / "out/Band"));

    // The existing-file rule looks at the pattern's name, not at the source's.
    WriteFile(dir.path() / "out/Band/Other.mp3", {1});
    request.Existing = TExistingRule::Number;
    plan = PlanBatch(request);
    // Numbering starts at 2, the file without a number counting as the first.
    EXPECT_EQ(plan.Items[2].Output, (dir.path() / "out/Band/Other (2).mp3").string());
    request.Existing = TExistingRule::Skip;
    plan = PlanBatch(request);
    EXPECT_EQ(plan.Items[2].Outcome, TItemOutcome::Skip);
}

// The cut title and ".mp3" already fill 255 bytes, so " (2)" cannot just be added. The stem has to
// give up four more: 247 + 4 + 4 = 255.
TEST(NamePatternPlan, ANumberedNameStillFitsTheLongestName) {
    TempDir dir;
    const std::string title(300, 'x');
    PutTagged(dir.path() / "1.wav", "Band", title);
    TBatchRequest request;
    request.Items = {{(dir.path() / "1.wav").string(), {}}};
    request.NamePattern = "{title}";
    request.Existing = TExistingRule::Number;
    const std::string longest = std::string(251, 'x') + ".mp3";
    // Takes the name the title is first cut to, which is what brings the numbering rule into play.
    WriteFile(dir.path() / longest, {1});
    const TBatchPlan plan = PlanBatch(request);
    EXPECT_EQ(plan.Items[0].Output, (dir.path() / (std::string(247, 'x') + " (2).mp3")).string());
}

TEST(NamePatternPlan, BesideTheSourceAndWithAFolderStructure) {
    TempDir dir;
    PutTagged(dir.path() / "lib/a/1.wav", "Band", "Song");
    TBatchRequest request;
    // The second member is the folder the structure is kept from: lib/a/1.wav below lib leaves
    // "a", which reappears under the output folder once KeepStructure is set.
    request.Items = {{(dir.path() / "lib/a/1.wav").string(), (dir.path() / "lib").string()}};
    request.NamePattern = "{artist}/{title}";
    // Below the source's folder, the pattern's folder made.
    TBatchPlan plan = PlanBatch(request);
    EXPECT_EQ(plan.Items[0].Output, (dir.path() / "lib/a/Band/Song.mp3").string());
    EXPECT_TRUE(fs::is_directory(dir.path() / "lib/a/Band"));
    // Below the item's place in the output folder.
    request.OutputDir = (dir.path() / "out").string();
    request.KeepStructure = true;
    plan = PlanBatch(request);
    EXPECT_EQ(plan.Items[0].Output, (dir.path() / "out/a/Band/Song.mp3").string());
    // Overrides name the output as they tag it; without copied tags only they are left.
    request.Tags.Overrides = {{TTagField::Title, "Mine"}};
    request.Tags.Copy = false;
    plan = PlanBatch(request);
    // With the copied "Band" gone, {artist} takes its fallback text and still makes a folder.
    EXPECT_EQ(plan.Items[0].Output, (dir.path() / "out/a/Unknown Artist/Mine.mp3").string());
}

// The pattern's error reaches only items that need a name. The text file is skipped as it would be
// with a good pattern, and does not turn into an error.
TEST(NamePatternPlan, ABadPatternFailsWhatItWouldName) {
    TempDir dir;
    PutTagged(dir.path() / "1.wav", "Band", "Song");
    WriteFile(dir.path() / "x.txt", {1});
    TBatchRequest request;
    request.Items = {{(dir.path() / "1.wav").string(), {}}, {(dir.path() / "x.txt").string(), {}}};
    request.NamePattern = "{nope}";
    const TBatchPlan plan = PlanBatch(request);
    EXPECT_EQ(plan.Items[0].Outcome, TItemOutcome::Error);
    // The parser's own message follows the prefix, so rewording it in the parser changes this text
    // too.
    EXPECT_EQ(plan.Items[0].Reason, "Bad name pattern: unknown field {nope} at character 1");
    EXPECT_EQ(plan.Items[1].Outcome, TItemOutcome::Skip);
}

} // namespace
