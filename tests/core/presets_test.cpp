// Presets: what each built-in one sets, the user's own saved and read back through the one
// write, a command-line flag over a preset, and names that fit no preset.
#include "core/Errors.h"
#include "core/io/IniFile.h"
#include "core/settings/Presets.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// One row of expected values per built-in preset, in the order BuiltInPresets() lists them.
// vbrQuality and maxKbit are compared only when vbr is true, so the 4 and 320 of the 128 kbit/s
// row are not checked. mode and quality hold the words the settings file stores.
struct BuiltInCase {
    const char* name;
    bool vbr;
    int32_t vbrQuality, bitrate, maxKbit;
    const char *mode, *quality;
    int32_t rate;
};

TEST(Presets, BuiltInOnesSetTheirOptionsAndNothingElse) {
    const BuiltInCase cases[] = {
        {"Archive (VBR 0)", true, 0, 32, 320, "JOINT_STEREO", "HIGH_QUALITY", 44100},
        {"Transparent (VBR 2)", true, 2, 32, 320, "JOINT_STEREO", "HIGH_QUALITY", 44100},
        {"Portable (128 kbit/s)", false, 4, 128, 320, "JOINT_STEREO", "NORMAL_QUALITY", 44100},
        {"Speech (mono, VBR 7)", true, 7, 8, 64, "MONO", "VOICE_QUALITY", 22050},
    };
    // Stops the test on a mismatch, because the loop below uses the table's index on
    // BuiltInPresets() and would run past the end of a shorter list.
    ASSERT_EQ(BuiltInPresets().size(), std::size(cases));
    TOptionRecord base;
    // From here to ApplyGain the base gets values a user might have chosen, so that a preset
    // writing over one of them shows up after ApplyPreset.
    base.DefaultDirectory = "/out";
    base.Existing = TExistingRule::Number;
    base.Jobs = 2;
    base.Verify = false;
    base.CRC = true;
    base.ReplayGain = TReplayGainScope::Track;
    base.ApplyGain = TApplyGain::Album;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const BuiltInCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const TPreset& p = BuiltInPresets()[i];
        EXPECT_EQ(p.Name, c.name);
        EXPECT_TRUE(p.BuiltIn());
        const TOptionRecord o = ApplyPreset(base, p);
        EXPECT_EQ(o.DisableVBR, !c.vbr);
        if (c.vbr) {
            EXPECT_EQ(o.VBRQuality, c.vbrQuality);
            EXPECT_EQ(o.VBRMaxBitrate, c.maxKbit);
        }
        EXPECT_EQ(o.CurrentBitrate, c.bitrate);
        // Both sides are C strings, so EXPECT_STREQ is needed to compare the text and not the
        // pointers.
        EXPECT_STREQ(WordOf(ChannelModeWords, o.Mode).Stored, c.mode);
        EXPECT_STREQ(WordOf(QualityPresetWords, o.Quality).Stored, c.quality);
        EXPECT_EQ(o.SampleRate, c.rate);
        EXPECT_FALSE(o.DisableVBRTag);
        EXPECT_TRUE(OptionsMatch(o, p));
        // What is not an MP3 option stays the user's.
        EXPECT_EQ(o.DefaultDirectory, "/out");
        EXPECT_EQ(o.Existing, TExistingRule::Number);
        EXPECT_EQ(o.Jobs, 2);
        EXPECT_FALSE(o.Verify);
        EXPECT_EQ(o.ReplayGain, TReplayGainScope::Track);
        EXPECT_EQ(o.ApplyGain, TApplyGain::Album);
        // The options one preset gives must match no other preset. The first two rows differ only
        // in VBR quality, 0 against 2, so OptionsMatch has to look at that field to tell them
        // apart.
        for (size_t j = 0; j < std::size(cases); ++j)
            if (j != i) {
                EXPECT_FALSE(OptionsMatch(o, BuiltInPresets()[j])) << j;
            }
    }
    EXPECT_FALSE(OptionsMatch(TOptionRecord{}, BuiltInPresets()[0])) << "the defaults are Custom";
}

TEST(Presets, UserPresetsGoThroughOneWriteAndReadBack) {
    TempDir dir;
    const fs::path ini = dir / "tsln.ini";
    // The file starts with a key outside the presets and with a preset numbered 7. Two presets are
    // saved below, so writing sections one by one over the old ones could leave number 7 standing.
    WriteText(ini, "[Option]\nCurentBitrate=192\n\n[Preset 7]\nName=stale\n");
    TOptionRecord a;
    a.DisableVBR = true;
    a.CurrentBitrate = 256;
    a.Mode = TChannelMode::DualChannel;
    a.Copyright = true;
    TOptionRecord b;
    b.VBRQuality = 5;
    b.SampleRate = 32000;
    // The first name is full of characters that mean something in an INI file: "=", ";" and
    // brackets. They must come back unchanged, while the blanks around the name are gone when it
    // is read.
    const std::vector<TPreset> saved = {PresetFromOptions("  Hörbuch = lang; [laut]  ", a),
                                        PresetFromOptions("hörbuch 2", b)};
    SaveUserPresets(ini, saved);

    const std::vector<TPreset> read = LoadUserPresets(ini);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].Name, "Hörbuch = lang; [laut]");
    EXPECT_EQ(read[1].Name, "hörbuch 2");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(read[i].BuiltIn());
        // Applies the preset read back to fresh options and compares with the one that was saved,
        // so the round trip is judged by everything OptionsMatch looks at.
        EXPECT_TRUE(OptionsMatch(ApplyPreset(TOptionRecord{}, read[i]), saved[i]));
    }
    EXPECT_EQ(read[0].Options.CurrentBitrate, 256);
    EXPECT_TRUE(read[0].Options.Copyright);
    EXPECT_EQ(read[1].Options.SampleRate, 32000);
    EXPECT_EQ(IniFile(ini).ReadInteger("Option", "CurentBitrate", 0), 192) << "other keys stay";
    EXPECT_FALSE(IniFile(ini).SectionExists("Preset 7")) << "old presets are replaced";
    // AllPresets adds the file's presets to the built-in ones, here 4 + 2 = 6.
    EXPECT_EQ(AllPresets(ini).size(), BuiltInPresets().size() + 2);

    // Deleting one is saving the others; a name that cannot be stored changes nothing.
    SaveUserPresets(ini, {read[1]});
    ASSERT_EQ(LoadUserPresets(ini).size(), 1u);
    // Taken before the three refused saves and compared once after them, so a partial write by any
    // of the three would show.
    const std::string before = ReadText(ini);
    for (const char* bad : {"", "   ", "two\nlines"})
        EXPECT_THROW(SaveUserPresets(ini, {PresetFromOptions(bad, a)}), EIniFileException) << bad;
    EXPECT_EQ(ReadText(ini), before);
}

TEST(Presets, AUserPresetKeepsTheLoudnessChoicesOneSavedWithoutThemLeavesThem) {
    TempDir dir;
    const fs::path ini = dir / "tsln.ini";
    // This preset has no loudness keys. It is loaded, saved again beside a new one and loaded once
    // more, so their absence has to survive a rewrite; filling in defaults on saving would make
    // the preset override the user's loudness.
    WriteText(ini, "[Preset 1]\nName=Old\nDisableVBR=1\nCurentBitrate=160\n");
    TOptionRecord mine;
    mine.ReplayGain = TReplayGainScope::Off;
    mine.ApplyGain = TApplyGain::Track;
    std::vector<TPreset> presets = LoadUserPresets(ini);
    presets.push_back(PresetFromOptions("New", mine));
    SaveUserPresets(ini, presets);
    const std::vector<TPreset> read = LoadUserPresets(ini);
    ASSERT_EQ(read.size(), 2u);

    // Differs from the new preset in both fields, Track and Album against Off and Track, so the
    // results below show which side each value came from.
    TOptionRecord user;
    user.ReplayGain = TReplayGainScope::Track;
    user.ApplyGain = TApplyGain::Album;
    const TOptionRecord old = ApplyPreset(user, read[0]);
    EXPECT_EQ(old.CurrentBitrate, 160);
    EXPECT_EQ(old.ReplayGain, TReplayGainScope::Track);
    EXPECT_EQ(old.ApplyGain, TApplyGain::Album);
    // A preset without loudness matches whatever loudness the options hold.
    EXPECT_TRUE(OptionsMatch(old, read[0]));
    const TOptionRecord fresh = ApplyPreset(user, read[1]);
    EXPECT_EQ(fresh.ReplayGain, TReplayGainScope::Off);
    EXPECT_EQ(fresh.ApplyGain, TApplyGain::Track);
    EXPECT_TRUE(OptionsMatch(fresh, read[1]));
    // Only ApplyGain changes, from Track to Album, and that alone must end the match.
    TOptionRecord album = fresh;
    album.ApplyGain = TApplyGain::Album;
    EXPECT_FALSE(OptionsMatch(album, read[1])) << "the loudness is part of it";
    // The flags that set the same on the command line.
    EXPECT_NE(DescribePreset(read[1]).find(" --replaygain off --apply-gain track"),
              std::string::npos)
        << DescribePreset(read[1]);
    EXPECT_EQ(DescribePreset(read[0]).find("gain"), std::string::npos) << DescribePreset(read[0]);
}

struct FindCase {
    const char* asked;
    const char* found; // nullptr: no preset
};

TEST(Presets, NamesFoundExactlyOrWithoutCaseWhenOnlyOneFits) {
    // Two names that differ only in case are added. "LOUD" also fits both when case is ignored, so
    // the exact match has to decide first; "loud" has no exact match and two loose ones, so it
    // finds nothing. Part of a name, such as "Archive", is no match.
    std::vector<TPreset> presets = BuiltInPresets();
    presets.push_back(PresetFromOptions("Loud", {}));
    presets.push_back(PresetFromOptions("LOUD", {}));
    const FindCase cases[] = {
        {"Archive (VBR 0)", "Archive (VBR 0)"},
        {"archive (vbr 0)", "Archive (VBR 0)"},
        {"LOUD", "LOUD"},
        {"loud", nullptr}, // two fit without case
        {"Archive", nullptr},
        {"", nullptr},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.asked);
        const TPreset* p = FindPreset(presets, c.asked);
        if (!c.found) {
            EXPECT_EQ(p, nullptr);
        } else {
            // Ends the test here on a null result, since the next line reads through the pointer.
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->Name, c.found);
        }
    }
}

} // namespace
