// What a source says of its own loudness: an Opus header's output gain, heard in the decoded
// samples, and R128 or ReplayGain comments, which reach the MP3 as ReplayGain user texts where
// nothing measured replaces them.
#include "core/batch/ConversionRun.h"
#include "core/batch/ConvertItem.h"
#include "core/decode/AudioSource.h"
#include "core/decode/OpenAudioSource.h"
#include "core/encode/Mp3Encoder.h"
#include "core/loudness/Loudness.h"
#include "core/tags/Id3Tags.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

using Texts = std::map<std::string, std::string>;

// The MP3's user texts whose description speaks of loudness, by description as written.
Texts LoudnessTexts(const fs::path& mp3) {
    Texts out;
    // Collects into a map keyed by description, so two texts with the same description count once
    // and the later one wins.
    for (const auto& [source, fields] : ReadMp3TagReport(mp3.string()))
        for (const auto& [name, value] : fields) {
            if (name.rfind("TXXX:", 0) != 0) continue;
            std::string upper = name.substr(5);
            // Only this upper-case copy is searched; the map keeps the spelling found in the file,
            // so a description written in lower case would fail the comparisons below. The cast
            // matters because toupper is undefined for negative char values.
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            if (upper.find("REPLAYGAIN") != std::string::npos ||
                upper.find("R128") != std::string::npos)
                out[name.substr(5)] = value;
        }
    return out;
}

// Root mean square over the samples of all channels together. A source that yields nothing gives
// 0, which the caller has to rule out before dividing by it.
double RmsOf(const fs::path& path) {
    const auto source = OpenAudioSource(path.string(), {});
    EXPECT_EQ(source->Form(), TSampleForm::Float32);
    // Read counts in frames while the buffer holds interleaved samples, hence the factor of the
    // channel count here and in the loop below.
    std::vector<float> buffer(4096 * source->Channels());
    double sum = 0;
    size_t n = 0;
    while (const size_t got = source->Read(buffer.data(), 4096))
        for (size_t i = 0; i < got * source->Channels(); ++i, ++n)
            sum += double(buffer[i]) * buffer[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// The gain is in 1/256 dB. The name may include a folder, as in "gained/in", but that folder must
// already exist.
fs::path WriteOpus(const TempDir& dir, const std::string& name, int16_t outputGain,
                   const std::vector<std::pair<std::string, std::string>>& comments = {}) {
    SoundShape shape = OpusShape(2, 48000, 1.0);
    // Room for +6 dB without clipping, also where the encoder overshoots at the tone's cut end.
    shape.level = 0.2;
    std::vector<uint8_t> bytes = SoundFileBytes(shape);
    // The gain is patched into the bytes in memory, so this has to come before they are written;
    // the comments are then added to the finished file.
    SetOpusOutputGain(bytes, outputGain);
    const fs::path path = dir / (name + ".opus");
    WriteFile(path, bytes);
    if (!comments.empty()) AddVorbisComments(path.string(), comments);
    return path;
}

} // namespace

TEST(SourceLoudness, OpusOutputGainIsAppliedToTheDecodedSamples) {
    TempDir dir;
    const double plain = RmsOf(WriteOpus(dir, "plain", 0));
    // Guards the ratio below: a silent or empty decode would otherwise divide by zero.
    ASSERT_GT(plain, 0.1);
    // Q7.8: 6 dB, -6.5 dB, and the smallest step.
    for (const int16_t q : {int16_t(1536), int16_t(-1664), int16_t(1)}) {
        // Each gain gets its own file, such as "gain-1664.opus". Comparing with the ungained
        // encoding of the same sound cancels whatever level the codec itself loses.
        const double gained = RmsOf(WriteOpus(dir, "gain" + std::to_string(q), q));
        // The tolerance is about half the smallest step: 1/256 is 0.0039 dB, so a decoder that
        // ignored a gain of 1 would miss by more than 0.002 and fail.
        EXPECT_NEAR(20 * std::log10(gained / plain), q / 256.0, 0.002) << q;
    }
}

namespace {
// One input file with the comments to put into it and the complete set of loudness texts its MP3
// must then carry.
struct CommentRow {
    const char* name;
    const char* extension;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::string, std::string>> comments;
    Texts expected; // with ReplayGain off
};

// Found by GoogleTest through the argument's namespace; it shows a row by its name instead of
// dumping the structure's bytes.
void PrintTo(const CommentRow& row, std::ostream* os) {
    *os << row.name;
}

// An R128 value becomes a ReplayGain text as value / 256 + 5 dB. So -3 gives -0.012 + 5, written
// 4.99; -32768 gives -128 + 5 = -123.00; and +32767 gives 127.996 + 5, rounded to 133.00. A
// fraction such as -5.5, or 32768, one past the 16-bit range, yields no text at all. A negative
// peak is dropped too, while the gain beside it is kept.
std::vector<CommentRow> CommentRows() {
    const std::vector<uint8_t> opus = SoundFileBytes(OpusShape(2, 48000, 0.1));
    return {
        // -5 dB to -23 LUFS is 0 dB to -18 LUFS; 2 dB is 7 dB. R128 states no peak.
        {"OpusR128",
         "opus",
         opus,
         {{"R128_TRACK_GAIN", "-1280"}, {"R128_ALBUM_GAIN", "512"}},
         {{"REPLAYGAIN_TRACK_GAIN", "0.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "7.00 dB"}}},
        // R128 is Opus's own; a ReplayGain comment beside it yields, its peak stays.
        {"OpusR128OverReplayGain",
         "opus",
         opus,
         {{"R128_TRACK_GAIN", "-3"},
          {"REPLAYGAIN_TRACK_GAIN", "-9.00 dB"},
          {"REPLAYGAIN_TRACK_PEAK", "0.5"}},
         {{"REPLAYGAIN_TRACK_GAIN", "4.99 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.500000"}}},
        {"OpusMalformedR128",
         "opus",
         opus,
         {{"R128_TRACK_GAIN", "-5.5"}, {"R128_ALBUM_GAIN", "32768"}, {"TITLE", "t"}},
         {}},
        {"OpusR128Bounds",
         "opus",
         opus,
         {{"R128_TRACK_GAIN", "-32768"}, {"R128_ALBUM_GAIN", "+32767"}},
         {{"REPLAYGAIN_TRACK_GAIN", "-123.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "133.00 dB"}}},
        // Keys of any case; values in the MP3's form; what is no number is dropped.
        {"VorbisReplayGain",
         "ogg",
         SoundFileBytes(VorbisShape(2, 44100, 0.1)),
         {{"replaygain_track_gain", "-7.5 dB"},
          {"REPLAYGAIN_TRACK_PEAK", "0.9"},
          {"REPLAYGAIN_ALBUM_GAIN", "loud"},
          {"ReplayGain_Album_Peak", "1.05"},
          {"REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB"}},
         {{"REPLAYGAIN_TRACK_GAIN", "-7.50 dB"},
          {"REPLAYGAIN_TRACK_PEAK", "0.900000"},
          {"REPLAYGAIN_ALBUM_PEAK", "1.050000"},
          {"REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB"}}},
        // Outside Opus the format's own ReplayGain comment wins; R128 fills a gap.
        {"FlacReplayGainOverR128",
         "flac",
         SoundFileBytes(FlacShape(2, 44100, 0.1)),
         {{"REPLAYGAIN_TRACK_GAIN", "+1.25dB"},
          {"REPLAYGAIN_TRACK_PEAK", "-0.1"},
          {"R128_TRACK_GAIN", "0"},
          {"R128_ALBUM_GAIN", "-256"}},
         {{"REPLAYGAIN_TRACK_GAIN", "1.25 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "4.00 dB"}}},
    };
}

class SourceLoudnessComments : public ::testing::TestWithParam<CommentRow> {};
} // namespace

// The coder is left at its defaults apart from the file names, so the texts can come only from the
// source's comments.
TEST_P(SourceLoudnessComments, BecomeReplayGainTextsWhenNothingIsMeasured) {
    const CommentRow& row = GetParam();
    TempDir dir;
    const fs::path in = dir / (std::string("in.") + row.extension);
    WriteFile(in, row.bytes);
    AddVorbisComments(in.string(), row.comments);
    TMp3Encoder coder;
    coder.InputFiles() = {in.string()};
    coder.OutputFiles() = {(dir / "in.mp3").string()};
    coder.Encode();
    // Whole maps are compared, so a surplus text fails as well as a missing one, for instance an
    // R128 comment copied through under its own name.
    EXPECT_EQ(LoudnessTexts(dir / "in.mp3"), row.expected);
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Sources, SourceLoudnessComments, ::testing::ValuesIn(CommentRows()),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
// The number selects the scope: as the tests below expect, 0 measures nothing, 1 the track, and 2
// the track and the album.
TOptionRecord RunOptions(int replayGain) {
    TOptionRecord o;
    o.CurrentBitrate = 128;
    o.DisableVBR = true;
    o.Mode = TChannelMode::Stereo;
    o.Quality = TQualityPreset::Normal;
    o.SampleRate = 0;
    o.ReplayGain = static_cast<TReplayGainScope>(replayGain);
    o.Verify = false;
    return o;
}
} // namespace

TEST(SourceLoudness, MeasuredValuesWinAndTheSourcesStayWhereNoneAreMeasured) {
    for (const int mode : {0, 1, 2}) {
        TempDir dir;
        // The same tone and comments twice, once with a 6 dB output gain; each alone in its
        // folder, so each is an album of its own.
        TBatchPlan plan;
        for (const auto& [folder, gain] : {std::pair{"gained", 1536}, std::pair{"plain", 0}}) {
            // WriteOpus does not create folders, so this must come first.
            fs::create_directories(dir / folder);
            TPlannedItem item;
            item.Source = WriteOpus(dir, std::string(folder) + "/in", int16_t(gain),
                                    {{"R128_TRACK_GAIN", "-2560"}, {"R128_ALBUM_GAIN", "-2048"}})
                              .string();
            item.Output = (dir / folder / "in.mp3").string();
            item.Outcome = TItemOutcome::Convert;
            plan.Items.push_back(item);
        }
        TConversionRun run(plan, RunOptions(mode), 1);
        run.Start();
        run.Wait();
        // The items are looked at only after Wait, when their results are final. A failed
        // conversion stops the test here with its reason, before a missing MP3 can confuse the
        // checks below.
        for (const TRunItem& i : run.Items())
            ASSERT_EQ(i.Result, TRunResult::Success) << i.Reason;

        const Texts gained = LoudnessTexts(dir / "gained/in.mp3");
        const Texts plain = LoudnessTexts(dir / "plain/in.mp3");
        // Gives a missing text a visible value, so absence can be compared like any other text.
        const auto text = [](const Texts& texts, const char* d) {
            const auto it = texts.find(d);
            return it == texts.end() ? std::string("<none>") : it->second;
        };
        // What the comments work out to: -2560 / 256 + 5 = -5 and -2048 / 256 + 5 = -3. The output
        // gain does not alter these, so both files must state the same.
        const std::string statedTrack = "-5.00 dB", statedAlbum = "-3.00 dB";
        for (const Texts* texts : {&gained, &plain}) {
            EXPECT_EQ(texts->count("R128_TRACK_GAIN") + texts->count("R128_ALBUM_GAIN"), 0u);
            if (mode == 0) {
                EXPECT_EQ(text(*texts, "REPLAYGAIN_TRACK_GAIN"), statedTrack);
                EXPECT_EQ(text(*texts, "REPLAYGAIN_TRACK_PEAK"), "<none>");
            } else {
                EXPECT_NE(text(*texts, "REPLAYGAIN_TRACK_PEAK"), "<none>") << mode;
            }
            if (mode == 2) {
                // Each album holds a single track, so both scopes must measure the same. Two
                // missing texts would also compare equal; the peak check above and the count below
                // exclude that.
                const auto same = [&](const char* kind) {
                    return text(*texts, (std::string("REPLAYGAIN_ALBUM_") + kind).c_str()) ==
                           text(*texts, (std::string("REPLAYGAIN_TRACK_") + kind).c_str());
                };
                EXPECT_TRUE(same("GAIN") && same("PEAK"));
            } else {
                EXPECT_EQ(text(*texts, "REPLAYGAIN_ALBUM_GAIN"), statedAlbum) << mode;
                EXPECT_EQ(text(*texts, "REPLAYGAIN_ALBUM_PEAK"), "<none>") << mode;
            }
            // Mode 0 leaves the two stated gains. Mode 1 has a measured track gain and peak plus
            // the stated album gain, and mode 2 has all four values measured.
            EXPECT_EQ(texts->size(), mode == 0 ? 2u : mode == 1 ? 3u : 4u) << mode;
        }
        if (mode > 0) {
            // Measured on what was encoded: the output gain shows in full.
            const double g = std::stod(text(gained, "REPLAYGAIN_TRACK_GAIN"));
            const double p = std::stod(text(plain, "REPLAYGAIN_TRACK_GAIN"));
            // The file that plays 6 dB louder needs 6 dB less gain, hence plain minus gained. Each
            // text is rounded to two decimals, which alone can shift the difference by 0.01.
            EXPECT_NEAR(p - g, 6.0, 0.015) << mode;
            // Shows that the plain file's value was measured too, and not taken over from its
            // comment.
            EXPECT_NE(text(plain, "REPLAYGAIN_TRACK_GAIN"), statedTrack) << mode;
        }
    }
}

TEST(SourceLoudness, ATrackOfAnImageGetsNoneOfTheImagesTrackValues) {
    TempDir dir;
    const fs::path image = dir / "image.flac";
    WriteFile(image, SoundFileBytes(FlacShape(2, 44100, 1.0)));
    AddVorbisComments(image.string(), {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"},
                                       {"REPLAYGAIN_TRACK_PEAK", "0.5"},
                                       {"REPLAYGAIN_ALBUM_GAIN", "-6.00 dB"},
                                       {"REPLAYGAIN_ALBUM_PEAK", "0.5"}});
    TPlannedItem item;
    // No cue sheet is written to disk; the audio and the comments come from the image named in the
    // part.
    item.Source = (dir / "image.cue").string();
    // The part covers the first 22050 of the image's 44100 frames, so half of it.
    item.Part = TImagePart{image.string(), 0, 22050, 1, {{TTagField::Title, "One"}}, {}};
    item.Output = (dir / "01.mp3").string();
    item.Outcome = TItemOutcome::Convert;
    const std::atomic<bool> cancel{false};
    const TRunItem done = ConvertPlannedItem(item, RunOptions(0), {}, cancel);
    ASSERT_EQ(done.Result, TRunResult::Success) << done.Reason;
    // The image's track gain and peak describe the whole file and would be wrong for one part of
    // it, while its album values hold for every part and are kept. With ReplayGain off, nothing
    // measured could stand in for either.
    EXPECT_EQ(LoudnessTexts(dir / "01.mp3"), (Texts{{"REPLAYGAIN_ALBUM_GAIN", "-6.00 dB"},
                                                    {"REPLAYGAIN_ALBUM_PEAK", "0.500000"}}));
}
