// FLAC, AIFF, Ogg Vorbis and Opus files through tessaline-cli: identified by content, converted by
// "Audio To MP3" (--audio) to MP3 files that carry their sound, and refused with the file's name
// and the reason when damaged, leaving no MP3 behind.
#include "support/Mp3Decode.h"
#include "support/RunProgram.h"
#include "support/SoundFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

struct SourceCase {
    const char* name;
    SoundShape spec;
    const char* type;
};

TEST(CliSources, EachTypeIsIdentifiedAndConvertedWithItsSound) {
    const SourceCase cases[] = {
        {"stereo.flac", FlacShape(2, 44100, 1.0), "FLAC"},
        {"mono.aiff", AiffShape(1, 22050, 1.0), "AIFF"},
        {"float.aifc", AifcFloatShape(2, 32000, 1.0), "AIFF"},
        {"stereo.ogg", VorbisShape(2, 44100, 1.0), "OGG"},
        {"mono.opus", OpusShape(1, 48000, 1.0), "OPUS"},
        {"named.wav", FlacShape(2, 48000, 1.0), "FLAC"}, // content decides, not the name
    };
    TempDir dir;
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / c.name;
        WriteFile(in, SoundFileBytes(c.spec));

        const ProgramResult id = RunProgram(CliPath(), {"identify", "--json", in.string()});
        ASSERT_EQ(id.exitCode, 0) << id.err;
        const auto j = nlohmann::json::parse(id.out);
        EXPECT_EQ(j["type"], c.type);
        EXPECT_EQ(j["audio"]["channels"], c.spec.channels);
        EXPECT_EQ(j["audio"]["sampleRate"], c.spec.rate);
        EXPECT_NEAR(j["audio"]["duration"].get<double>(), c.spec.seconds, 1e-9);

        const ProgramResult conv =
            RunProgram(CliPath(), {"convert", "--audio", "--cbr", "--bitrate", "128", in.string()});
        ASSERT_EQ(conv.exitCode, 0) << conv.out << conv.err;
        const fs::path mp3 = fs::path(in).replace_extension(".mp3");
        EXPECT_EQ(conv.out, "Success\t" + in.string() + '\t' + mp3.string() + '\n');
        const DecodedAudio d = DecodeMp3(mp3);
        ASSERT_TRUE(d.ok);
        // The MP3 is written at the settings' output rate (44100 Hz by default).
        EXPECT_EQ(d.rate, 44100);
        // The encoder's delay and padding may stay in: at most two frames and a half more.
        const double want = c.spec.seconds * double(d.rate);
        EXPECT_GE(double(d.frames()), want);
        EXPECT_LE(double(d.frames()), want + 2.5 * 1152);
        const auto left = d.channel(0, d.frames() / 4, d.frames() * 3 / 4);
        EXPECT_NEAR(ToneFrequency(left, d.rate), c.spec.freq, 3.0);
        EXPECT_NEAR(Rms(left), c.spec.level / std::sqrt(2.0), 0.05);
    }
}

TEST(CliSources, DamagedFilesAreRefusedByNameWithNothingLeftBehind) {
    const auto flac = SoundFileBytes(FlacShape(2, 44100, 2.0));
    const auto ogg = SoundFileBytes(VorbisShape(2, 44100, 2.0));
    const auto aiff = SoundFileBytes(AiffShape(2, 44100, 1.0));
    auto brokenPage = ogg;
    std::fill(brokenPage.begin() + long(ogg.size() / 2),
              brokenPage.begin() + long(ogg.size() / 2) + 200, 0);
    // The sound chunk claims twice the bytes the file holds.
    auto aiffChunk = aiff;
    for (size_t i = 12; i + 8 < aiffChunk.size(); ++i)
        if (std::equal(aiffChunk.begin() + long(i), aiffChunk.begin() + long(i) + 4, "SSND")) {
            aiffChunk.resize(i + 8 + (aiffChunk.size() - i - 8) / 2);
            break;
        }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"cut.flac", {flac.begin(), flac.begin() + long(flac.size() / 2)}, "Read Error: "},
        {"broken.ogg", brokenPage, "Read Error: "},
        {"short.aiff", aiffChunk, "Read Error: "},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / c.name;
        WriteFile(in, c.bytes);
        const ProgramResult r = RunProgram(CliPath(), {"convert", "--audio", in.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out.rfind("Error\t" + in.string() + "\t" + c.reason + in.string() + ": ", 0),
                  0u)
            << r.out;
        EXPECT_FALSE(fs::exists(fs::path(in).replace_extension(".mp3")));
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, size_t(&c - cases + 1)) << "no temporary file stays";
    }
}

// Without --audio the designed rule holds: only ".wav" names are converted.
TEST(CliSources, TheWavRuleSkipsThem) {
    TempDir dir;
    const fs::path in = dir / "a.flac";
    WriteFile(in, SoundFileBytes(FlacShape(2, 44100, 0.2)));
    const ProgramResult r = RunProgram(CliPath(), {"convert", in.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Skip\t" + in.string() + "\t\n");
}

} // namespace
