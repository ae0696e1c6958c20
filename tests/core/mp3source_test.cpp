// MP3 files as sources, for MP3s encoded again at a device's bitrate: a tone is encoded with the
// program's own coder, then read back through the MP3 source (exact length, seeking, damage) and
// encoded again (its tags carried).
#include "core/Errors.h"
#include "core/batch/ConvertItem.h"
#include "core/decode/Mp3Source.h"
#include "core/decode/OpenAudioSource.h"
#include "core/tags/Id3Tags.h"
#include "support/Mp3Decode.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// A tone of an odd length (no whole number of MP3 frames), so a source that keeps the encoder's
// delay or padding, or drops a frame too many, is off by something.
constexpr double kSeconds = 0.61;
constexpr uint32_t kRate = 44100;

size_t ToneFrames() {
    return ToneS16(440, kRate, 1, kSeconds).size() / 2;
}

// `wav` encoded with the default options into `mp3`.
void Encode(const fs::path& wav, const fs::path& mp3, std::string* warning = nullptr) {
    TPlannedItem item;
    item.Source = wav.string();
    item.Output = mp3.string();
    item.Outcome = TItemOutcome::Convert;
    const std::atomic<bool> cancel{false};
    const TRunItem run = ConvertPlannedItem(item, TOptionRecord{}, {}, cancel);
    ASSERT_EQ(run.Result, TRunResult::Success) << run.Reason;
    if (warning) *warning = run.Warning;
}

fs::path ToneMp3(const TempDir& dir, uint16_t channels, const std::string& name = "tone") {
    const fs::path wav = dir / (name + ".wav");
    WriteFile(wav, CanonicalWav(channels, kRate, 16, ToneS16(440, kRate, channels, kSeconds)));
    const fs::path mp3 = dir / (name + ".mp3");
    Encode(wav, mp3);
    return mp3;
}

std::vector<float> ReadAll(TAudioSource& source, size_t chunk = 1000) {
    std::vector<float> all, buffer(chunk * source.Channels());
    while (const size_t got = source.Read(buffer.data(), chunk))
        all.insert(all.end(), buffer.begin(),
                   buffer.begin() + std::ptrdiff_t(got * source.Channels()));
    return all;
}

} // namespace

TEST(Mp3Source, IsGaplessExactAndSeeksToTheSameSamples) {
    for (const uint16_t channels : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(channels);
        TempDir dir;
        const fs::path mp3 = ToneMp3(dir, channels);
        const DecodedAudio reference = DecodeMp3(mp3);
        ASSERT_TRUE(reference.ok);

        // Chosen by content, whatever the name says.
        const fs::path renamed = dir / "tone.wav.bak";
        fs::copy_file(mp3, renamed);
        auto source = OpenAudioSource(renamed.string(), THeaderlessFormat{});
        ASSERT_NE(dynamic_cast<TMp3Source*>(source.get()), nullptr);
        EXPECT_EQ(source->TotalFrames(), int64_t(ToneFrames()));
        EXPECT_EQ(source->SampleRate(), kRate);
        EXPECT_EQ(source->Channels(), uint16_t(reference.channels));
        EXPECT_EQ(source->Form(), TSampleForm::Float32);

        const std::vector<float> through = ReadAll(*source);
        ASSERT_EQ(through.size(), ToneFrames() * source->Channels());
        EXPECT_EQ(through, reference.samples);
        EXPECT_EQ(source->Warning(), "");

        // Frames that are no frame boundary of the stream, either side of its middle, and its end.
        for (const int64_t at : {int64_t(1), int64_t(ToneFrames() / 2 + 7),
                                 int64_t(ToneFrames() / 3), int64_t(ToneFrames())}) {
            SCOPED_TRACE(at);
            source->Seek(at);
            const std::vector<float> rest = ReadAll(*source, 333);
            ASSERT_EQ(rest.size(), (ToneFrames() - size_t(at)) * source->Channels());
            // The decoder's synthesis of a mono stream may round differently after a seek (by a
            // 24-bit step or so); a start off by one sample differs by about 0.03 in this tone.
            double worst = 0;
            for (size_t i = 0; i < rest.size(); ++i)
                worst = std::max(
                    worst,
                    double(std::abs(rest[i] - through[size_t(at) * source->Channels() + i])));
            EXPECT_LT(worst, 1e-6);
        }
        EXPECT_THROW(source->Seek(int64_t(ToneFrames()) + 1), ELameError);
    }
}

TEST(Mp3Source, EncodedAgainKeepsItsTags) {
    struct Row {
        const char* name;
        bool id3v2; // else an ID3v1 tag alone, at the end
    };
    for (const Row& row : {Row{"ID3v2 at the front", true}, Row{"ID3v1 alone", false}}) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path mp3 = dir / "tagged.mp3";
        if (row.id3v2) {
            WriteFile(
                dir / "tagged.wav",
                TaggedWav(
                    {{"id3 ",
                      Id3v2Bytes({{{"TIT2", "Über Title"}, {"TPE1", "Artist"}}, {}, "", {}, 4})}},
                    kSeconds));
            Encode(dir / "tagged.wav", mp3);
        } else {
            fs::rename(ToneMp3(dir, 2, "plain"), mp3);
            TTagData v1;
            v1.Set(TTagField::Title, "Title One");
            v1.Set(TTagField::Artist, "Artist");
            std::vector<uint8_t> bytes = ReadFile(mp3);
            const std::vector<uint8_t> tag = RenderId3v1(v1);
            bytes.insert(bytes.end(), tag.begin(), tag.end());
            WriteFile(mp3, bytes);
        }

        TPlannedItem item;
        item.Source = mp3.string();
        item.Output = (dir / "out" / "again.mp3").string();
        item.Outcome = TItemOutcome::Convert;
        fs::create_directory(dir / "out");
        const std::atomic<bool> cancel{false};
        const TRunItem run = ConvertPlannedItem(item, TOptionRecord{}, {}, cancel);
        ASSERT_EQ(run.Result, TRunResult::Success) << run.Reason;
        EXPECT_EQ(run.Warning, "");

        TagLib::MPEG::File out(item.Output.c_str(), false);
        ASSERT_TRUE(out.isValid());
        ASSERT_TRUE(out.hasID3v2Tag());
        EXPECT_EQ(out.ID3v2Tag()->title().to8Bit(true), row.id3v2 ? "Über Title" : "Title One");
        EXPECT_EQ(out.ID3v2Tag()->artist().to8Bit(true), "Artist");
        const DecodedAudio again = DecodeMp3(item.Output);
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.frames(), ToneFrames());
    }
}

TEST(Mp3Source, DamagedFilesDecodeWhatTheyCanOrRaiseNamingTheFile) {
    TempDir dir;
    const fs::path mp3 = ToneMp3(dir, 2);
    std::vector<uint8_t> bytes = ReadFile(mp3);

    // Cut inside a frame, a little after the middle.
    const fs::path cut = dir / "cut.mp3";
    WriteFile(cut, std::vector<uint8_t>(bytes.begin(),
                                        bytes.begin() + std::ptrdiff_t(bytes.size() / 2 + 101)));
    {
        TMp3Source source(cut.string());
        EXPECT_GT(source.TotalFrames(), 0);
        EXPECT_LT(source.TotalFrames(), int64_t(ToneFrames()));
        EXPECT_EQ(ReadAll(source).size(), size_t(source.TotalFrames()) * 2);
        EXPECT_NE(source.Warning().find("cut short"), std::string::npos) << source.Warning();
    }
    // And encoded again, with the warning in the item's result.
    TPlannedItem item;
    item.Source = cut.string();
    item.Output = (dir / "cut-again.mp3").string();
    item.Outcome = TItemOutcome::Convert;
    const std::atomic<bool> cancel{false};
    const TRunItem run = ConvertPlannedItem(item, TOptionRecord{}, {}, cancel);
    ASSERT_EQ(run.Result, TRunResult::Success) << run.Reason;
    EXPECT_NE(run.Warning.find("cut short"), std::string::npos) << run.Warning;

    // No MPEG audio at all, and no file at all.
    const fs::path garbage = dir / "garbage.mp3";
    std::vector<uint8_t> noise(20000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t((i * 7919u) >> 3);
    WriteFile(garbage, noise);
    for (const fs::path& p : {garbage, dir / "missing.mp3"}) {
        SCOPED_TRACE(p);
        try {
            TMp3Source source(p.string());
            ADD_FAILURE() << "opened";
        } catch (const TslnError& e) {
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(TMp3Source((dir / "missing.mp3").string()), EFOpenError);
}
