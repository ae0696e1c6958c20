// Album images cut by their CUE sheets: every track's MP3 holds exactly its stretch of the image,
// the tracks joined give the image back, the sheet's texts become the tags, and a bad sheet gives
// one clear error and nothing else.
#include "core/batch/BatchPlan.h"
#include "core/batch/ConvertItem.h"
#include "core/identify/CueImage.h"
#include "core/identify/CueSheet.h"
#include "core/identify/FolderWalk.h"
#include "support/Mp3Decode.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

// A steady tone whose pitch changes at every boundary, phase kept: any sample lost, doubled or
// shifted at a join shows as a large difference from the image.
std::vector<int16_t> SteppedTone(const std::vector<int64_t>& segmentFrames,
                                 const std::vector<double>& freqs, int channels, int rate) {
    // Samples come out interleaved, one value per channel for each frame, so the result holds the
    // sum of segmentFrames times channels. freqs needs an entry for each segment, because it is
    // indexed by the segment's number.
    std::vector<int16_t> out;
    // The phase lives outside both loops, so only the pitch changes at a boundary and the wave
    // itself has no jump. A jump would add a click of its own at the joins and hide the coding
    // errors the test looks for there.
    double phase = 0;
    for (size_t s = 0; s < segmentFrames.size(); ++s)
        for (int64_t i = 0; i < segmentFrames[s]; ++i) {
            phase += 2 * std::numbers::pi * freqs[s] / rate;
            const auto v = static_cast<int16_t>(std::lround(0.4 * 32767 * std::sin(phase)));
            // Channels after the first carry the tone inverted, so swapped or mixed-down channels
            // differ from the image as clearly as a shifted sample does.
            for (int c = 0; c < channels; ++c)
                out.push_back(c ? int16_t(-v) : v);
        }
    return out;
}

// A failed ASSERT leaves only this helper, not the test that called it, and it needs the void
// return type.
void WriteImage(const fs::path& path, const std::vector<int16_t>& samples, int channels, int rate,
                int format) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    // For writing, libsndfile takes the rate, channels and format from info, so they have to be
    // set before the open.
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // sf_writef_short counts frames, not single values, hence the division by channels on both
    // sides.
    ASSERT_EQ(sf_writef_short(f, samples.data(), sf_count_t(samples.size() / channels)),
              sf_count_t(samples.size() / channels));
    // Closing completes the file's header and flushes the data; the planner must not read the
    // image before that.
    sf_close(f);
}

// Writes a position as a CUE sheet's MM:SS:FF, with 75 CD frames to the second. Position 248 gives
// 248 / 75 = 3 seconds and 248 % 75 = 23 frames, so 00:03:23.
std::string Msf(int64_t cdFrames) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(cdFrames / 75 / 60),
                  int(cdFrames / 75 % 60), int(cdFrames % 75));
    return text;
}

// Sets only the stretch of the image, counted in the image's own sample frames and not in CD
// frames. Source, Output and Outcome are left for the caller to fill before a conversion.
TPlannedItem Track(const fs::path& image, int64_t first, int64_t frames) {
    TPlannedItem item;
    item.Part = TImagePart{image.string(), first, frames, 1, {}, {}};
    return item;
}

// The format is libsndfile's container and sample type joined by OR. The rate must be a multiple
// of 75, since the test computes track lengths from a whole number of sample frames per CD frame.
struct ImageCase {
    const char* name;
    const char* file;
    int format, channels, rate;
};

class CueImage : public testing::TestWithParam<ImageCase> {};

TEST_P(CueImage, EveryTrackDecodesToItsSamplesAndTheTracksJoinedGiveTheImageBack) {
    const ImageCase c = GetParam();
    // Sample frames in one CD frame: 588 at 44100 Hz, 640 at 48000 Hz. Both divisions are exact,
    // so the sheet's times fall exactly on the tone's boundaries.
    const int64_t perCd = c.rate / 75;
    // A hidden track, then three tracks of lengths that are no whole seconds; track 2 has a
    // pregap (which belongs to track 1) and the image ends in the middle of a CD frame.
    const int64_t hidden = 37 * perCd, one = 211 * perCd, two = 163 * perCd,
                  three = 97 * perCd + 123;
    // Entry 0 is the hidden stretch, which no sheet track covers, so the track planned at index t
    // has its length at segments[t + 1].
    const std::vector<int64_t> segments = {hidden, one, two, three};
    const auto samples = SteppedTone(segments, {6100, 3000, 3900, 4700}, c.channels, c.rate);
    TempDir dir;
    WriteImage(dir / c.file, samples, c.channels, c.rate, c.format);
    // Track 1 starts at CD frame 37, not at 0, which leaves the hidden stretch out. Track 2 has
    // its INDEX 00 at 208 (00:02:58) and its INDEX 01 at 248 (00:03:23), and the cut is expected
    // at the latter. Track 3 starts at 411 (00:05:36) and has no end in the sheet, so it must run
    // to the last sample, including the 123 frames after the last whole CD frame.
    const std::string sheet = std::string("TITLE \"Album\"\nFILE \"") + c.file + "\" WAVE\n" +
                              "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 " + Msf(37) +
                              "\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 " +
                              Msf(37 + 211 - 40) + "\n    INDEX 01 " + Msf(37 + 211) +
                              "\n  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 " +
                              Msf(37 + 211 + 163) + "\n";
    WriteText(dir / "album.cue", sheet);

    TBatchRequest request;
    // The sheet is the only entry in the list; the three planned items checked below all come from
    // it, and the image is found through its FILE line.
    request.Items = {{(dir / "album.cue").string(), {}}};
    request.Action = TBatchAction::AudioToMp3;
    request.OutputDir = (dir / "out").string();
    const TBatchPlan plan = PlanBatch(request);
    ASSERT_EQ(plan.Items.size(), 3u);
    TOptionRecord options;
    // A constant 320 kbit/s, the highest rate of MP3, keeps coding noise low enough for the tight
    // limits at the end of the test.
    options.DisableVBR = true;
    options.CurrentBitrate = 320;
    options.DisableVBRTag = true; // a track carries its information frame all the same
    std::vector<float> joined;
    const std::vector<std::string> names = {"01 - One.mp3", "02 - Two.mp3", "03 - Three.mp3"};
    for (size_t t = 0; t < 3; ++t) {
        const TPlannedItem& item = plan.Items[t];
        ASSERT_EQ(item.Outcome, TItemOutcome::Convert) << item.Reason;
        EXPECT_EQ(fs::path(item.Output).filename(), names[t]);
        // The flag stays false and no progress callback is passed: each track is converted
        // directly, without a TConversionRun.
        std::atomic<bool> cancel{false};
        const TRunItem run = ConvertPlannedItem(item, options, {}, cancel);
        ASSERT_EQ(run.Result, TRunResult::Success) << run.Reason;
        const DecodedAudio decoded = DecodeMp3(item.Output);
        ASSERT_TRUE(decoded.ok);
        // MP3 codes 1152 samples at a time, and the tracks are no multiple of that: 211 CD frames
        // at 44100 Hz are 124068 frames, or 107 blocks and 804 over. An exact length therefore
        // needs the encoder's delay and padding to be told to the decoder and cut off.
        EXPECT_EQ(int64_t(decoded.frames()), segments[t + 1]) << names[t];
        joined.insert(joined.end(), decoded.samples.begin(), decoded.samples.end());
    }

    // Counted in single values, not frames, to match the interleaved vectors: 37 * 588 = 21756
    // frames are 43512 values in stereo.
    const size_t skip = size_t(hidden) * c.channels;
    // This has to stop the test on a mismatch, because the loop below indexes samples by joined's
    // length.
    ASSERT_EQ(joined.size(), samples.size() - skip);
    double worst = 0, squares = 0;
    for (size_t i = 0; i < joined.size(); ++i) {
        // The decoder gives floats with full scale at 1.0, so the 16-bit samples are divided by
        // 32768 before they are compared.
        const double d = joined[i] - samples[skip + i] / 32768.0;
        worst = std::max(worst, std::abs(d));
        squares += d * d;
    }
    // One sample off at these pitches differs by more than 0.2; a track coded as if it began or
    // ended in silence leaves a click of about 0.03 at its edge, ordinary coding noise stays
    // below 0.02.
    EXPECT_LT(worst, 0.022);
    // The peak limit finds a single bad spot; this mean over all samples finds an error that stays
    // below the peak limit but runs through whole tracks.
    EXPECT_LT(std::sqrt(squares / joined.size()), 0.01);
}

// The mono case at 48 kHz changes both the CD frame's length and the step between frames, so a
// fixed 588 or a fixed two channels would show. The names become part of the test names, where
// GoogleTest wants letters and digits without spaces.
INSTANTIATE_TEST_SUITE_P(
    Images, CueImage,
    testing::Values(ImageCase{"Wav", "album.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
                    ImageCase{"Flac", "album.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100},
                    ImageCase{"MonoAt48k", "album.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1,
                              48000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CueTags, SheetTextsBecomeEachTracksTagsAndTheImageFillsTheRest) {
    // Only the fields listed in expected are compared; a field left out of a row may hold
    // anything.
    struct Case {
        const char* name;
        std::string sheet;
        size_t track; // 0-based
        std::map<TTagField, std::string> expected;
    };
    using F = TTagField;
    // The sheet starts with a UTF-8 byte order mark directly before its first REM. If the mark
    // were taken as text, that line would not be recognised and the genre expected below would be
    // missing. Track 2 starts at one second, inside the two-second image.
    const std::string album =
        "\xEF\xBB\xBFREM GENRE \"Art Rock\"\nREM DATE 1999\nREM DISCNUMBER 2\n"
        "REM COMMENT \"ripped twice\"\nCATALOG 0123456789012\n"
        "PERFORMER \"The Band\"\nSONGWRITER \"Writer\"\nTITLE \"Album\"\n"
        "FILE \"image.wav\" WAVE\n"
        "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    PERFORMER \"Guest\"\n"
        "    SONGWRITER \"Other\"\n    ISRC GBAYE0000001\n    INDEX 01 00:01:00\n";
    // In the Windows-1252 row, a lone 0xF6 is not valid UTF-8, and the bytes 0x80, 0x93, 0x94 and
    // 0x96 are control codes in Latin-1. Only decoding as Windows-1252 gives the euro sign, the
    // curly quotes and the dash expected here.
    const std::vector<Case> cases = {
        {"album fields on a track without its own",
         album,
         0,
         {{F::Title, "One"},
          {F::Artist, "The Band"},
          {F::Album, "Album"},
          {F::AlbumArtist, "The Band"},
          {F::Track, "1/2"},
          {F::Date, "1999"},
          {F::Genre, "Art Rock"},
          {F::DiscNumber, "2"},
          {F::Comment, "ripped twice"},
          {F::Composer, "Writer"}}},
        {"a track's own performer and songwriter win",
         album,
         1,
         {{F::Title, "Two"},
          {F::Artist, "Guest"},
          {F::AlbumArtist, "The Band"},
          {F::Track, "2/2"},
          {F::Composer, "Other"}}},
        {"Windows-1252 text",
         "PERFORMER \"Bj\xF6rk \x96 Live\"\nTITLE \"Caf\xE9 \x80\"\nFILE \"image.wav\" WAVE\n"
         "  TRACK 01 AUDIO\n    TITLE \"\x93Quoted\x94\"\n    INDEX 01 00:00:00\n",
         0,
         {{F::Title, "\u201CQuoted\u201D"},
          {F::Artist, "Bj\u00F6rk \u2013 Live"},
          {F::Album, "Caf\u00E9 \u20AC"}}},
        {"the image's own tags where the sheet says nothing",
         "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Sheet title\"\n    INDEX 01 "
         "00:00:00\n",
         0,
         {{F::Title, "Sheet title"},
          {F::Artist, "Image artist"},
          {F::Album, "Image album"},
          {F::Track, "1/1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The image has its own title, artist and album in every row, so the rows with sheet texts
        // also show that the sheet wins over the image, and the last row that the image fills only
        // the gaps.
        WriteFile(dir / "image.wav", TaggedWav({{"LIST", InfoListBody({{"INAM", "Image title"},
                                                                       {"IART", "Image artist"},
                                                                       {"IPRD", "Image album"}})}},
                                               2.0));
        WriteText(dir / "album.cue", c.sheet);
        const TSheetTracks sheet = ResolveCueSheet((dir / "album.cue").string());
        // Both checks stop the test, since the track is taken by index afterwards and a sheet with
        // an error may have no tracks.
        ASSERT_EQ(sheet.Error, "");
        ASSERT_LT(c.track, sheet.Tracks.size());
        TPlannedItem item;
        // The tags are built from the part alone: nothing is converted, and the item needs no
        // output.
        item.Part = sheet.Tracks[c.track];
        const TTagData tags = PlannedItemTags(item, TTagOptions{}, false);
        for (const auto& [field, value] : c.expected)
            EXPECT_EQ(tags.Get(field), value) << TagFieldName(field);
        // Only the second row reads track 2, the one with an ISRC. The catalog number stands at
        // the album's level and must still reach the track, under the name CATALOGNUMBER. The
        // pointers are checked before they are read.
        if (c.track == 1) {
            ASSERT_NE(tags.UserText("ISRC"), nullptr);
            EXPECT_EQ(*tags.UserText("ISRC"), "GBAYE0000001");
            ASSERT_NE(tags.UserText("CATALOGNUMBER"), nullptr);
            EXPECT_EQ(*tags.UserText("CATALOGNUMBER"), "0123456789012");
        }
    }
}

TEST(CueImageLookup, FindsTheImageUnderTheNamesRippersLeaveBehind) {
    struct Case {
        const char* name;
        std::vector<const char*> files; // beside the sheet
        const char* fileLine;
        const char* found; // "" for none
    };
    // In the first row both files match when letter case is ignored, so the exact name has to be
    // tried first. The Windows path needs its own splitting, as a backslash is an ordinary
    // character in a POSIX file name. The sheet album.cue shares its stem with album.wav, so a
    // search that accepts other extensions must leave the sheet out.
    const std::vector<Case> cases = {
        {"exact name", {"album.wav", "Album.wav"}, "Album.wav", "Album.wav"},
        {"other letter case", {"album.wav"}, "ALBUM.WAV", "album.wav"},
        {"other extension", {"album.flac"}, "album.wav", "album.flac"},
        {"a Windows path", {"album.wav"}, "C:\\Rips\\album.wav", "album.wav"},
        {"the sheet itself is no image", {}, "album.wav", ""},
        {"an MP3 is no image", {"album.mp3"}, "album.wav", ""},
        {"nothing of that name", {"other.wav"}, "album.wav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The file named album.flac holds WAV data too, and the lookup is still expected to return
        // it.
        for (const char* f : c.files)
            WriteFile(dir / f, std::string(f).ends_with(".mp3") ? std::vector<uint8_t>(300, 0xFF)
                                                                : TaggedWav({}, 0.1));
        // The sheet may be empty because the FILE line's name is passed as an argument; the file
        // has to exist only as a neighbour the search could wrongly pick.
        WriteText(dir / "album.cue", "");
        const std::string found = FindCueImage((dir / "album.cue").string(), c.fileLine);
        EXPECT_EQ(found.empty() ? "" : fs::path(found).filename().string(), c.found);
    }
}

TEST(CueSheets, ABadSheetIsOneErrorNamingItAndTheBatchGoesOn) {
    struct Case {
        const char* name;
        std::string sheet;
        const char* reason;
    };
    // A good first track. Rows that add to it show that one bad track later on spoils the whole
    // sheet.
    const std::string head = "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    // Times compare as CD frames: 00:00:50 is 50 and lies before 00:01:00, which is 75, while the
    // pregap at 00:01:10 is 85 and lies after it. The PNG row passes its length of 16, because the
    // zero bytes inside would otherwise end the string early.
    const std::vector<Case> cases = {
        {"missing image", "FILE \"gone.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         "the image gone.wav is missing"},
        {"data track", head + "  TRACK 02 MODE1/2352\n    INDEX 01 00:01:00\n",
         "track 2 is not an audio track"},
        {"indexes out of order",
         head + "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n"
                "  TRACK 03 AUDIO\n    INDEX 01 00:00:50\n",
         "the indexes are out of order at track 3"},
        {"pregap after its track's start",
         head + "  TRACK 02 AUDIO\n    INDEX 00 00:01:10\n"
                "    INDEX 01 00:01:00\n",
         "the indexes are out of order at track 2"},
        {"past the image's end", head + "  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n",
         "track 2 lies past the end of the image"},
        {"no INDEX 01", head + "  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n",
         "track 2 has no INDEX 01"},
        {"not a sheet", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "not a CUE sheet"},
        {"empty", "", "not a CUE sheet"},
        {"a sheet without tracks", "TITLE \"Album\"\nFILE \"image.wav\" WAVE\n", "not a CUE sheet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The image lasts two seconds, so an index at one second is valid and one at five seconds
        // is past the end. It is there in every row; the missing-image row names another file.
        WriteFile(dir / "image.wav", TaggedWav({}, 2.0));
        WriteFile(dir / "other.wav", TaggedWav({}, 0.1));
        WriteText(dir / "album.cue", c.sheet);
        TBatchRequest request;
        request.Items = {{(dir / "album.cue").string(), {}}, {(dir / "other.wav").string(), {}}};
        request.Action = TBatchAction::AudioToMp3;
        request.OutputDir = (dir / "out").string();
        const TBatchPlan plan = PlanBatch(request);
        // Two items for two entries: the bad sheet gives one error in all, not one for each track,
        // and its good first track is not planned either.
        ASSERT_EQ(plan.Items.size(), 2u);
        EXPECT_EQ(plan.Items[0].Outcome, TItemOutcome::Error);
        EXPECT_EQ(plan.Items[0].Source, (dir / "album.cue").string());
        // rfind with position 0 tests for a prefix, so more text may follow the expected reason.
        EXPECT_EQ(plan.Items[0].Reason.rfind(std::string("Bad CUE sheet: ") + c.reason, 0), 0u)
            << plan.Items[0].Reason;
        EXPECT_EQ(plan.Items[1].Outcome, TItemOutcome::Convert) << "the rest of the batch goes on";
        // ListIndex points at the entry in the request, here the second, which lets a caller match
        // planned items to its list.
        EXPECT_EQ(plan.Items[1].ListIndex, 1u);
    }
}

TEST(CueSheets, AnImageListedBesideItsSheetIsNotConvertedTwice) {
    TempDir dir;
    WriteFile(dir / "image.wav", TaggedWav({}, 2.0));
    WriteText(dir / "album.cue",
              "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    TBatchRequest request;
    // The image comes before its sheet, so the planner cannot decide on the image from the entries
    // it has already passed.
    request.Items = {{(dir / "image.wav").string(), {}}, {(dir / "album.cue").string(), {}}};
    request.Action = TBatchAction::AudioToMp3;
    TBatchPlan plan = PlanBatch(request);
    // One item for the image and two for the sheet's tracks, in list order. Both tracks share the
    // sheet's ListIndex of 1, so ListIndex is not unique among items.
    ASSERT_EQ(plan.Items.size(), 3u);
    EXPECT_EQ(plan.Items[0].Outcome, TItemOutcome::Skip);
    EXPECT_EQ(plan.Items[1].ListIndex, 1u);
    EXPECT_EQ(plan.Items[2].ListIndex, 1u);
    // The tracks are named from the sheet, beside it; without titles, after the sheet.
    EXPECT_EQ(plan.Items[1].Output, (dir / "01 - album.mp3").string());
    EXPECT_EQ(plan.Items[2].Output, (dir / "02 - album.mp3").string());

    // Without sheets, the image is one file and the sheet no audio.
    request.CueSheets = false;
    plan = PlanBatch(request);
    ASSERT_EQ(plan.Items.size(), 2u);
    EXPECT_EQ(plan.Items[0].Outcome, TItemOutcome::Convert);
    // Whether the sheet is then skipped or an error is left open; it must only not be converted.
    EXPECT_NE(plan.Items[1].Outcome, TItemOutcome::Convert);
}

TEST(CueSheets, AFolderListsTheSheetInPlaceOfItsImage) {
    TempDir dir;
    // The file's letter case differs from the sheet's FILE line. The walk has to hide the file the
    // lookup really found, not one spelled as in the sheet, or the image would be listed beside
    // its own sheet.
    WriteFile(dir / "Album.wav", TaggedWav({}, 2.0));
    WriteFile(dir / "bonus.wav", TaggedWav({}, 0.1));
    WriteText(dir / "album.cue",
              "FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    // Joins each file's name with its type text, so one comparison covers order, type and the
    // sheet's track count, as in "album.cue CUE (2)".
    auto names = [](const TFolderWalk& walk) {
        std::vector<std::string> out;
        for (const TFoundFile& f : walk.Files)
            out.push_back(fs::path(f.Path).filename().string() + " " +
                          ListTypeText(f.Type, f.Tracks));
        return out;
    };
    EXPECT_EQ(names(WalkFolder(dir.path().string())),
              (std::vector<std::string>{"album.cue CUE (2)", "bonus.wav WAV"}));
    // With sheets off the image comes back into the list and the sheet disappears from it, as it
    // is no audio file itself.
    TFolderWalkControl noSheets;
    noSheets.CueSheets = false;
    EXPECT_EQ(names(WalkFolder(dir.path().string(), noSheets)),
              (std::vector<std::string>{"Album.wav WAV", "bonus.wav WAV"}));
}

TEST(CueRange, AStretchOutsideTheImageIsARefusalNotAShortFile) {
    TempDir dir;
    WriteFile(dir / "image.wav", TaggedWav({}, 0.1)); // 4410 frames
    // Frames 4000 to 5000 are asked for, but the image ends at 4410, so 410 frames could still be
    // read. The item is built by hand to reach the converter without PlanBatch, which refuses a
    // track past the end on its own.
    TPlannedItem item = Track(dir / "image.wav", 4000, 1000);
    item.Source = (dir / "album.cue").string();
    item.Output = (dir / "t.mp3").string();
    item.Outcome = TItemOutcome::Convert;
    std::atomic<bool> cancel{false};
    const TRunItem run = ConvertPlannedItem(item, TOptionRecord{}, {}, cancel);
    EXPECT_EQ(run.Result, TRunResult::Failed);
    EXPECT_NE(run.Reason.find("past its end"), std::string::npos) << run.Reason;
    // A refusal must also leave no output behind, since a file of the 410 frames could pass for a
    // whole track.
    EXPECT_FALSE(fs::exists(dir / "t.mp3"));
}

} // namespace
