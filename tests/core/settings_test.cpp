/*
 * Checks the INI reader and writer and the option record stored through them, mostly by writing a
 * file into a temporary folder, running one call and comparing the result with exact text or
 * values. IniFile finds values by section and key; LoadOptionsFrom builds a TOptionRecord from the
 * [Option] section and SaveOptionsTo writes it back in a single replacement of the file. The
 * expected texts therefore fix the file format itself: key names, their order, line endings and
 * the words for each choice. Loading leaves a missing file missing, and a failed save leaves the
 * old bytes in place.
 */
#include "core/Errors.h"
#include "core/encode/SplitEncoder.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

using tsln::test::ReadText;
using tsln::test::TempDir;
using tsln::test::WriteText;

namespace {

// Holds the cases the read test needs: an empty value, blanks around key and value, a comment line
// that contains "=", and a section name in lower case.
const char* Sample = "[Window]\n"
                     "ToolsBar=0\n"
                     "empty=\n"
                     "  spaced  =  value with blanks  \n"
                     "; comment=ignored\n"
                     "\n"
                     "[option]\n"
                     "Mode=mono\n";

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

TEST(IniFileRead, NamesIgnoreCaseAndMissingGivesDefault) {
    TempDir dir;
    WriteText(dir / "a.ini", Sample);
    const IniFile ini(dir / "a.ini");
    // A key that is present but empty gives "", not the default. A key counts only within its own
    // section, so ToolsBar asked for under Option gives the default although Window has it.
    const ReadCase cases[] = {
        {"Window", "ToolsBar", "0"},    {"WINDOW", "toolsbar", "0"},
        {"window", "TOOLSBAR", "0"},    {"OPTION", "mode", "mono"},
        {"Window", "empty", ""},        {"Window", "missing", "def"},
        {"Nowhere", "Mode", "def"},     {"Window", "spaced", "value with blanks"},
        {"Window", "; comment", "def"}, {"Option", "ToolsBar", "def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected) << c.section << "/" << c.key;

    // Opening a file that does not exist is no error; each read then answers with its default.
    const IniFile none(dir / "missing.ini");
    EXPECT_EQ(none.ReadString("Window", "ToolsBar", "def"), "def");
    EXPECT_EQ(none.ReadInteger("Window", "ToolsBar", 7), 7);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.ini")) << "reading never creates the file";
}

TEST(IniFileRead, AWholeSectionReadsAsItsKeysReadOneByOne) {
    TempDir dir;
    std::string longValue;
    // Two bytes per character up to 3000 bytes. The limit of 2047 would fall inside the 1024th
    // character, so the value is expected to end after 1023 of them, at 2046 bytes.
    while (longValue.size() < 3000)
        longValue += "\xC3\xA9"; // cut at 2046 bytes, between two characters
    using Entries = IniFile::Entries;
    // Rows give a file's text and the entries expected from one section. Of keys equal but for
    // case only the first is listed, so "Key=1", "key=2", "KEY=3" leave one entry. A line without
    // "=" is dropped, while "=bare" is kept as an entry with an empty name. When a section name
    // occurs twice, the second section is not merged into the first.
    struct Case {
        const char* name;
        std::string text; // "-": no file at all
        const char* section;
        Entries expected;
    } cases[] = {
        {"first key of a name answers",
         "[S]\nKey=1\nother=x\nkey=2\nKEY=3\n",
         "S",
         {{"Key", "1"}, {"other", "x"}}},
        {"section name ignores case", "[option]\nMode=mono\n", "OPTION", {{"Mode", "mono"}}},
        {"first section of a name answers", "[S]\na=1\n[s]\nb=2\n", "S", {{"a", "1"}}},
        {"empty values, blanks, comments",
         "[S]\n empty = \n;c=1\nnoequals\n=bare\nk = a b \n",
         "S",
         {{"empty", ""}, {"", "bare"}, {"k", "a b"}}},
        {"section without keys", "[S]\n[T]\nk=v\n", "S", {}},
        {"missing section", "[T]\nk=v\n", "S", {}},
        {"missing file", "-", "S", {}},
        {"byte order mark, CRLF", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", {{"k", "v"}}},
        {"long value cut", "[S]\nk=" + longValue + "\n", "S", {{"k", longValue.substr(0, 2046)}}},
    };
    const auto path = dir / "a.ini";
    for (const Case& c : cases) {
        // Clears the previous row's file, without which the row that wants no file would read the
        // one before it.
        std::filesystem::remove(path);
        if (c.text != "-") WriteText(path, c.text);
        const IniFile ini(path);
        const Entries entries = ini.ReadSection(c.section);
        EXPECT_EQ(entries, c.expected) << c.name;
        // Ties the two ways of reading together: each listed key must give the same value when
        // read alone. The default is a line break, which no value read from a line can equal, so a
        // key that is not found cannot pass for one that is.
        for (const auto& [key, value] : entries)
            EXPECT_EQ(ini.ReadString(c.section, key, "\n"), value) << c.name << ": " << key;
        // ReadSections must answer in the order of the names asked for, with the same entries as
        // separate reads, and with an empty list for a section the file lacks.
        EXPECT_EQ(ini.ReadSections({"T", c.section}),
                  (std::vector<Entries>{ini.ReadSection("T"), c.expected}))
            << c.name;
    }
}

TEST(IniFileRead, LongValuesAreCutAt2047Characters) {
    TempDir dir;
    // One-byte characters, so the cut lands exactly on the limit of 2047.
    const std::string value(3000, 'v');
    WriteText(dir / "a.ini", "[S]\nk=" + value + "\n");
    EXPECT_EQ(IniFile(dir / "a.ini").ReadString("S", "k", ""), value.substr(0, 2047));
}

TEST(IniFileRead, IntegerRules) {
    // Hexadecimal takes 0x, x or $ in front and fills all 32 bits, so 0xFFFFFFFF is -1. Decimal
    // has to fit the signed range: 2147483647 is read, 2147483648 gives the default. Blanks in
    // front are skipped, but one character that does not belong, as in "12a", rejects the whole
    // text instead of giving 12.
    const std::pair<const char*, int32_t> cases[] = {
        {"128", 128},
        {"  42", 42},
        {"-5", -5},
        {"+7", 7},
        {"0x80", 128},
        {"0X80", 128},
        {"$10", 16},
        {"x1F", 31},
        {"X1f", 31},
        {"0xFFFFFFFF", -1},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        // everything else yields the default (99)
        {"", 99},
        {"abc", 99},
        {"12a", 99},
        {"1.5", 99},
        {"true", 99},
        {"0x", 99},
        {"$", 99},
        {"0x123456789", 99},
        {"2147483648", 99},
        {"-2147483649", 99},
        {"-", 99},
        {"0xG1", 99},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IniFile::StrToIntDef(text, 99), expected) << '"' << text << '"';
}

TEST(IniFileRead, BooleansAreIntegers) {
    TempDir dir;
    // A boolean is read as an integer and is true when not zero. "yes" is no number, so the
    // default comes back; it is asked for with both defaults to show that the word itself is not
    // understood.
    WriteText(dir / "a.ini", "[S]\nzero=0\ntwo=2\nyes=yes\nempty=\n");
    const IniFile ini(dir / "a.ini");
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    EXPECT_TRUE(ini.ReadBool("S", "yes", true));
    EXPECT_FALSE(ini.ReadBool("S", "yes", false));
    EXPECT_TRUE(ini.ReadBool("S", "empty", true));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
}

TEST(IniFileWrite, ReplacesInPlaceAppendsToSectionAndAddsSections) {
    TempDir dir;
    const auto path = dir / "a.ini";
    WriteText(path, "[Window]\ntop=1\nleft=2\n\n[Other]\nx=y\n");
    // One object makes all three writes, and each has to see the file as the one before left it. A
    // key added to a section goes right after its last key, before the blank line that separates
    // the sections, and a new section gets a blank line in front.
    IniFile ini(path);
    ini.WriteInteger("WINDOW", "TOP", -30);    // in place, file's spelling kept
    ini.WriteString("window", "language", ""); // appended to its section, empty value
    ini.WriteBool("Option", "CRC", true);      // new section at the end
    EXPECT_EQ(ReadText(path), "[Window]\ntop=-30\nleft=2\nlanguage=\n\n[Other]\nx=y\n\n"
                              "[Option]\nCRC=1\n");
    // The keys come in file order, with the new one last, and the section name again ignores case.
    EXPECT_EQ(ini.ReadSectionKeys("window"), (std::vector<std::string>{"top", "left", "language"}));

    // Nothing but the new file may be left behind by the replacement.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(IniFileWrite, CreatesTheFileWithTheFirstWrite) {
    TempDir dir;
    IniFile ini(dir / "new.ini");
    // In a file that is still empty the section comes first with no blank line before it, and its
    // name is written as the caller spelled it.
    ini.WriteBool("WINDOW", "flat", true);
    EXPECT_EQ(ReadText(dir / "new.ini"), "[WINDOW]\nflat=1\n");
}

TEST(IniFileWrite, KeepsWindowsLineEndings) {
    TempDir dir;
    WriteText(dir / "a.ini", "[S]\r\na=1\r\n");
    // The new line must end in CRLF like the rest of the file, so that the file does not end up
    // with mixed line endings.
    IniFile(dir / "a.ini").WriteString("s", "b", "2");
    EXPECT_EQ(ReadText(dir / "a.ini"), "[S]\r\na=1\r\nb=2\r\n");
}

TEST(IniFileWrite, FailureNamesTheFile) {
    TempDir dir;
    // A folder where the file should be: no write can succeed, even for root.
    std::filesystem::create_directory(dir / "tsln.ini");
    IniFile blocked(dir / "tsln.ini");
    try {
        blocked.WriteBool("WINDOW", "flat", true);
        // Reached only when the write did not throw; without it a write that silently did nothing
        // would pass.
        FAIL() << "write into a folder succeeded";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + (dir / "tsln.ini").string() + ": Is a directory");
    }

    // A folder that does not exist: the same error.
    IniFile nowhere(dir / "missing" / "tsln.ini");
    EXPECT_THROW(nowhere.WriteString("S", "k", "v"), EIniFileException);
}

TEST(Options, DefaultsWithoutAFile) {
    TempDir dir;
    const auto path = dir / "tsln.ini";
    // A writable program folder (the build tree, a portable copy) keeps its output beside it.
    const TOptionRecord o = LoadOptionsFrom(path, dir.path().string(), 1);
    EXPECT_EQ(o.OptionsPage, 1);
    EXPECT_EQ(o.DefaultDirectory, dir.path().string() + "/output");
    EXPECT_EQ(o.CurrentBitrate, 128);
    EXPECT_EQ(o.VBRMaxBitrate, 320); // stored as its position, 16
    EXPECT_FALSE(o.DisableVBR);
    EXPECT_EQ(o.VBRQuality, 4);
    // Joint stereo since new settings follow LAME's own default (plain stereo before).
    EXPECT_EQ(o.Mode, TChannelMode::JointStereo);
    EXPECT_EQ(o.Quality, TQualityPreset::Normal);
    EXPECT_EQ(o.SampleRate, 0); // the source's own rate
    EXPECT_EQ(o.VBRMinBitrate, 8);
    EXPECT_TRUE(o.CRC);
    EXPECT_FALSE(o.Original || o.Private || o.Copyright || o.DisableVBRTag);
    // Loading must not write the defaults out as a side effect.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// New defaults are for new settings only: a file written before the VBR minimum had a key of its
// own used its bitrate as that minimum, and still does.
TEST(Options, TheVbrMinimumOfAnOlderFileIsItsBitrate) {
    // The minimum is looked for in three steps: its own key, else the file's bitrate, else 8. The
    // third row has both keys, 192 and 32, and its own key wins with 32.
    const struct {
        const char* option;
        int32_t minimum;
    } cases[] = {
        {"", 8},
        {"CurentBitrate=192\n", 192},
        {"CurentBitrate=192\nVBRMinBitrate=32\n", 32},
        {"VBRMinBitrate=64\n", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        WriteText(dir / "tsln.ini", std::string("[Option]\nSampleRate=44100\n") + c.option);
        const TOptionRecord o = LoadOptionsFrom(dir / "tsln.ini", "/app");
        EXPECT_EQ(o.VBRMinBitrate, c.minimum);
        EXPECT_EQ(o.SampleRate, 44100);
    }
}

TEST(Options, ValuesAreTakenAsTheFileHoldsThem) {
    TempDir dir;
    // Each value tests one reading rule. An empty folder stays empty instead of becoming the
    // default folder, 0x80 is 128, and DisableVBR=2 counts as true. CRC=abc is no number, so CRC
    // keeps its default, which is on. MaxBitrate=320 is taken as a position in the list and not as
    // a rate.
    WriteText(dir / "tsln.ini", "[OPTION]\nDefaultDirectory=\nCurentBitrate=0x80\nMaxBitrate=320\n"
                                "DisableVBR=2\nmode=mono\nsamplerate=8000\nCRC=abc\nFPrivate=1\n"
                                "DisableVRETag=1\n");
    const TOptionRecord o = LoadOptionsFrom(dir / "tsln.ini", "/app");
    EXPECT_EQ(o.DefaultDirectory, "");
    EXPECT_EQ(o.CurrentBitrate, 128);
    EXPECT_EQ(o.VBRMaxBitrate, 0); // a position outside the list: none of its rates
    EXPECT_TRUE(o.DisableVBR);
    EXPECT_EQ(o.Mode, TChannelMode::Stereo); // the words are capitals: "mono" is none of them
    EXPECT_EQ(o.SampleRate, 8000);
    // A file that names plain stereo keeps it although new settings start at joint stereo.
    WriteText(dir / "tsln.ini", "[Option]\nMode=STEREO\n");
    EXPECT_EQ(LoadOptionsFrom(dir / "tsln.ini", "/app").Mode, TChannelMode::Stereo);
    EXPECT_TRUE(o.CRC);
    EXPECT_TRUE(o.Private);
    EXPECT_TRUE(o.DisableVBRTag);
}

// The thirteen keys older files hold, in their order, then the keys added since at the end.
TEST(Options, SaveWritesThirteenKeysInOrderAndReadsBack) {
    TempDir dir;
    const auto path = dir / "tsln.ini";
    TOptionRecord o = LoadOptionsFrom(path, "/app");
    o.DefaultDirectory = "/app/output";
    SaveOptionsTo(path, o);
    // Compared as whole text, so a key that is renamed, moved or left out fails here. The
    // spellings CurentBitrate, FPrivate and DisableVRETag belong to the format: they are the names
    // the loader looks for, and correcting one would lose the value in existing files. SplitLong
    // is put together from the constant because its default is not the same in every build.
    EXPECT_EQ(ReadText(path), "[Option]\nDefaultDirectory=/app/output\nCurentBitrate=128\n"
                              "MaxBitrate=16\nDisableVBR=0\nVBRQuality=4\nMode=JOINT_STEREO\n"
                              "Quality=NORMAL_QUALITY\nSampleRate=0\nOriginal=0\nCRC=1\n"
                              "FPrivate=0\nCopyright=0\nDisableVRETag=0\nCopyTags=1\nID3v23=0\n"
                              "CoverFiles=1\n" +
                                  std::string("SplitLong=") + (kSplitLongByDefault ? "1" : "0") +
                                  "\nExisting=0\nJobs=0\nVerify=1\nTrashSource=0\nVBRMinBitrate=8\n"
                                  "ReplayGain=2\nApplyGain=0\nVerifyFull=0\n");
    o.Mode = TChannelMode::Mono;
    o.Jobs = 3;
    o.CurrentBitrate = 320;
    o.Copyright = true;
    o.CopyTags = false;
    o.ID3v23 = true;
    SaveOptionsTo(path, o);
    // Loaded with another program folder on purpose: the stored folder must win over one built
    // from the argument.
    const TOptionRecord back = LoadOptionsFrom(path, "/elsewhere");
    EXPECT_EQ(back.Mode, TChannelMode::Mono);
    EXPECT_EQ(back.CurrentBitrate, 320);
    EXPECT_TRUE(back.Copyright);
    EXPECT_FALSE(back.CopyTags);
    EXPECT_TRUE(back.ID3v23);
    EXPECT_EQ(back.Jobs, 3);
    EXPECT_EQ(back.DefaultDirectory, "/app/output");
}

// Every value of every choice goes into the file as its table's word and comes back as itself,
// and no two values share a word in the file or on the command line.
TEST(Options, EveryChoiceIsStoredAsItsWordAndReadBack) {
    TempDir dir;
    const auto path = dir / "tsln.ini";
    // Works for any of the choice tables: field is a pointer to the record's member, so the same
    // code sets it, saves it and compares it after loading. The raw text is checked as well as the
    // value read back, because a save and a load that were wrong in the same way would still agree
    // with each other.
    const auto check = [&](const char* key, const auto& table, auto field) {
        std::set<std::string> stored, cli;
        for (const auto& word : table) {
            SCOPED_TRACE(std::string(key) + "=" + word.Stored);
            // insert reports false in second when the word is already in the set, which is how two
            // values sharing a word are caught.
            EXPECT_TRUE(stored.insert(word.Stored).second);
            EXPECT_TRUE(cli.insert(word.Cli).second);
            TOptionRecord o;
            o.*field = word.Value;
            SaveOptionsTo(path, o);
            EXPECT_EQ(IniFile(path).ReadString("Option", key, ""), word.Stored);
            EXPECT_EQ(LoadOptionsFrom(path, "/app").*field, word.Value);
        }
    };
    check("Mode", ChannelModeWords, &TOptionRecord::Mode);
    check("Quality", QualityPresetWords, &TOptionRecord::Quality);
    check("ReplayGain", ReplayGainWords, &TOptionRecord::ReplayGain);
    check("ApplyGain", ApplyGainWords, &TOptionRecord::ApplyGain);
    check("Existing", ExistingRuleWords, &TOptionRecord::Existing);
    // The maximum is stored as its position in the list.
    for (size_t i = 0; i < MaxBitrateList.size(); ++i) {
        TOptionRecord o;
        o.VBRMaxBitrate = MaxBitrateList[i];
        SaveOptionsTo(path, o);
        EXPECT_EQ(IniFile(path).ReadString("Option", "MaxBitrate", ""), std::to_string(i));
        EXPECT_EQ(LoadOptionsFrom(path, "/app").VBRMaxBitrate, MaxBitrateList[i]);
    }
}

// Numbers the tables lack, as a hand-edited file may hold them, mean what the run has always
// made of them.
TEST(Options, NumbersOutsideAChoiceMeanWhatTheRunMadeOfThem) {
    TempDir dir;
    WriteText(dir / "tsln.ini", "[Option]\nReplayGain=5\nApplyGain=5\nExisting=-1\n");
    TOptionRecord o = LoadOptionsFrom(dir / "tsln.ini", "/app");
    // The results are not simply the defaults. A ReplayGain above the table means both gains and
    // one below it, as with -3 further down, means none. An unknown ApplyGain is off, and
    // Existing=-1 means replace.
    EXPECT_EQ(o.ReplayGain, TReplayGainScope::TrackAndAlbum);
    EXPECT_EQ(o.ApplyGain, TApplyGain::Off);
    EXPECT_EQ(o.Existing, TExistingRule::Replace);
    WriteText(dir / "tsln.ini", "[Option]\nReplayGain=-3\n");
    EXPECT_EQ(LoadOptionsFrom(dir / "tsln.ini", "/app").ReplayGain, TReplayGainScope::Off);
}

TEST(IniFileRead, ALongValueIsCutWhereACharacterStarts) {
    TempDir dir;
    const auto path = dir / "tsln.ini";
    struct Case {
        const char* name;
        std::string character; // repeated past the limit
        size_t kept;           // bytes that come back
    } cases[] = {
        {"TwoByte", "\xC3\xA9", 2046},          // é: 1023 whole characters
        {"ThreeByte", "\xE6\x97\xA5", 2046},    // 日: 682
        {"FourByte", "\xF0\x9F\x8E\xB5", 2044}, // a musical note: 511
        {"Ascii", "a", 2047},
    };
    // The cut moves back from 2047 to the nearest character start: 682 characters of three bytes
    // make 2046, and 511 of four bytes make 2044, since a 512th would need 2048. Cutting at a
    // fixed byte would leave half a character at the end of a path.
    for (const Case& c : cases) {
        std::string value;
        while (value.size() < 3000)
            value += c.character;
        WriteText(path, "[Option]\nDefaultDirectory=" + value + "\n");
        const std::string back = IniFile(path).ReadString("Option", "DefaultDirectory", "");
        EXPECT_EQ(back, value.substr(0, c.kept)) << c.name;
    }
}

TEST(IniFile, AByteOrderMarkIsSkippedWhenReadingAndKeptWhenWriting) {
    TempDir dir;
    const auto path = dir / "tsln.ini";
    WriteText(path, "\xEF\xBB\xBF[Option]\r\nMode=MONO\r\n");
    IniFile ini(path);
    // The mark stands directly before the first section's bracket. If it were taken as part of
    // that line, the section would not be found and the default STEREO would come back.
    EXPECT_EQ(ini.ReadString("Option", "Mode", "STEREO"), "MONO");
    EXPECT_TRUE(ini.SectionExists("Option"));
    // Adding a key rewrites the file, and both the mark and the CRLF line endings must survive
    // that.
    ini.WriteBool("Option", "CRC", true);
    EXPECT_EQ(ReadText(path), "\xEF\xBB\xBF[Option]\r\nMode=MONO\r\nCRC=1\r\n");
}

// Renames that land on the settings file's name, as the kernel reports them for its folder.
class RenameWatch {
public:
    // Non-blocking, so that reading an empty queue returns at once instead of waiting. IN_MOVED_TO
    // reports a rename under the name it arrives at, which is the final name and not that of a
    // temporary file.
    explicit RenameWatch(const std::filesystem::path& dir)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
    ~RenameWatch() { close(fd_); }
    // Counts the events queued so far and uses them up, so a second call would see only later
    // renames.
    int RenamesTo(const std::string& name) {
        // The kernel writes whole event records into this buffer, and they are read in place,
        // which needs the alignment of inotify_event.
        alignas(inotify_event) char buffer[8192];
        int found = 0;
        // One read can return several events. The loop ends when read gives 0 or less, which for
        // an empty non-blocking queue is -1.
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // len is 0 when an event carries no name. Otherwise the name is padded with zero
                // bytes up to len, so it is compared as a C string and not by length.
                if (e->len && name == e->name) ++found;
                // Events vary in size: the fixed head plus len bytes of name. Stepping by the head
                // alone would land inside the name.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return found;
    }

private:
    int fd_;
};

TEST(Options, SaveReplacesTheFileOnceWithEveryKey) {
    TempDir dir;
    const auto path = dir / "tsln.ini";
    WriteText(path, "[WINDOW]\nflat=1\n");
    // Loaded first, then overwritten as a whole by position, so the values below depend on the
    // order in which TOptionRecord declares its members.
    TOptionRecord o = LoadOptionsFrom(path, "/app");
    // Every key away from its default, so each one is seen to be written.
    o = {0,     "/music/out", 192,   32,   true, 2,   TChannelMode::Mono, TQualityPreset::High,
         22050, true,         false, true, true, true};
    // Has to exist before the save, because inotify reports only what happens after the watch is
    // added.
    RenameWatch watch(dir.path());
    SaveOptionsTo(path, o);
    // Exactly one rename means that all keys went into one new file which then took the old one's
    // place. Saving key by key would show one rename for each key, and a reader could meet a
    // half-saved file in between.
    EXPECT_EQ(watch.RenamesTo("tsln.ini"), 1);
    const TOptionRecord back = LoadOptionsFrom(path, "/elsewhere");
    EXPECT_EQ(back.DefaultDirectory, o.DefaultDirectory);
    EXPECT_EQ(back.CurrentBitrate, 192);
    EXPECT_EQ(back.VBRMaxBitrate, 32);
    // 32 kbit/s is stored as its position in the list, 3.
    EXPECT_EQ(IniFile(path).ReadString("Option", "MaxBitrate", ""), "3");
    EXPECT_TRUE(back.DisableVBR);
    EXPECT_EQ(back.VBRQuality, 2);
    EXPECT_EQ(back.Mode, TChannelMode::Mono);
    EXPECT_EQ(back.Quality, TQualityPreset::High);
    EXPECT_EQ(back.SampleRate, 22050);
    EXPECT_TRUE(back.Original);
    EXPECT_FALSE(back.CRC);
    EXPECT_TRUE(back.Private);
    EXPECT_TRUE(back.Copyright);
    EXPECT_TRUE(back.DisableVBRTag);
    // The other section came through the replacement, so a save carries over what it does not own.
    EXPECT_EQ(IniFile(path).ReadString("WINDOW", "flat", ""), "1");
}

TEST(Options, ASaveThatFailsPartWayLeavesTheFileAsItWas) {
    TempDir dir;
    const auto path = dir / "tsln.ini";
    TOptionRecord o = LoadOptionsFrom(path, "/app");
    SaveOptionsTo(path, o);
    const std::string before = ReadText(path);
    // Every other key could be written; the folder's line break cannot.
    o.DefaultDirectory = "/changed\nCRC=0";
    // These could be stored without trouble. They are changed so that a save which wrote key after
    // key until it met the bad one would leave a trace in the file.
    o.CurrentBitrate = 320;
    o.Mode = TChannelMode::Mono;
    o.Quality = TQualityPreset::High;
    // Written as it is, the line break would put "CRC=0" on a line of its own, to be read back as
    // a setting. The save has to throw before the file is replaced, which the comparison with the
    // earlier text confirms.
    EXPECT_THROW(SaveOptionsTo(path, o), EIniFileException);
    EXPECT_EQ(ReadText(path), before);
}

TEST(ConvertRequest, ResetLeavesTheResultStatus) {
    // Filled by position, with values that all differ from the reset state, so each cleared member
    // is seen to change. Action starts at 0 and must become -1, which shows that 0 is not the
    // cleared value. The status stays so that the outcome can still be read once the request is
    // cleared.
    TConvertRecord r{true, true, 0, "/out", "/in.wav", "Success"};
    ResetConvertRecord(r);
    EXPECT_FALSE(r.ShowOptions);
    EXPECT_FALSE(r.ConvertPending);
    EXPECT_EQ(r.Action, -1);
    EXPECT_TRUE(r.OutputDir.empty());
    EXPECT_TRUE(r.SourceFile.empty());
    EXPECT_EQ(r.ResultStatus, "Success");
}

} // namespace
