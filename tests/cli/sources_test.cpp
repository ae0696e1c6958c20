// FLAC, AIFF, Ogg Vorbis and Opus files through tessaline-cli: identified by content, converted to
// MP3 files that carry their sound and their tags; which inputs each rule takes. (Damaged files of
// these types are rows of the shared table of bad inputs.)
#include "support/Mp3Decode.h"
#include "support/MpegFiles.h"
#include "support/RunProgram.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

struct SourceCase {
    const char* name;
    SoundShape shape;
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
        WriteFile(in, SoundFileBytes(c.shape));

        const ProgramResult id = RunProgram(CliPath(), {"identify", "--json", in.string()});
        ASSERT_EQ(id.exitCode, 0) << id.err;
        const auto j = nlohmann::json::parse(id.out);
        EXPECT_EQ(j["type"], c.type);
        EXPECT_EQ(j["audio"]["channels"], c.shape.channels);
        EXPECT_EQ(j["audio"]["sampleRate"], c.shape.rate);
        EXPECT_NEAR(j["audio"]["duration"].get<double>(), c.shape.seconds, 1e-9);

        const ProgramResult conv =
            RunProgram(CliPath(), {"convert", "--cbr", "--bitrate", "128", in.string()});
        ASSERT_EQ(conv.exitCode, 0) << conv.out << conv.err;
        const fs::path mp3 = fs::path(in).replace_extension(".mp3");
        EXPECT_EQ(conv.out, "Success\t" + in.string() + '\t' + mp3.string() + '\n');
        const DecodedAudio d = DecodeMp3(mp3);
        ASSERT_TRUE(d.ok);
        // By default each MP3 keeps its source's rate (every rate here is one an MP3 can have).
        EXPECT_EQ(d.rate, long(c.shape.rate));
        // The encoder's delay and padding may stay in: at most two frames and a half more.
        const double want = c.shape.seconds * double(d.rate);
        EXPECT_GE(double(d.frames()), want);
        EXPECT_LE(double(d.frames()), want + 2.5 * 1152);
        const auto left = d.channel(0, d.frames() / 4, d.frames() * 3 / 4);
        EXPECT_NEAR(ToneFrequency(left, d.rate), c.shape.freq, 3.0);
        EXPECT_NEAR(Rms(left), c.shape.level / std::sqrt(2.0), 0.05);
    }
}

// Which inputs each rule takes: by default files named ".wav" whatever they hold and the other
// four types by content; with --audio every file by content.
TEST(CliSources, EachRuleTakesItsInputs) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* byDefault; // the line's start, before the input's path
        const char* withAudio;
    } files[] = {
        {"a.flac", SoundFileBytes(FlacShape(2, 44100, 0.2)), "Success", "Success"},
        {"flac-named.wav", SoundFileBytes(FlacShape(1, 22050, 0.2)), "Success", "Success"},
        {"b.ogg", SoundFileBytes(VorbisShape(1, 44100, 0.2)), "Success", "Success"},
        {"wave.dat", CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.2)), "Skip", "Success"},
        {"song.mp3", MpegFrames(MpegFrame{}, 20), "Skip", "Skip"},
        {"fake.wav", std::vector<uint8_t>(500, 0x11), "Error", "Error"},
    };
    for (const bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "--audio" : "default");
        TempDir dir;
        std::vector<std::string> args = {"convert"};
        if (audio) args.push_back("--audio");
        for (const auto& f : files) {
            WriteFile(dir / f.name, f.bytes);
            args.push_back((dir / f.name).string());
        }
        const ProgramResult r = RunProgram(CliPath(), args);
        EXPECT_EQ(r.exitCode, 1) << r.err; // the fake WAV fails either way
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), std::size(files)) << r.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string want = std::string(audio ? files[i].withAudio : files[i].byDefault) +
                                     '\t' + (dir / files[i].name).string() + '\t';
            EXPECT_EQ(lines[i].rfind(want, 0), 0u) << lines[i];
        }
        EXPECT_EQ(lines.back(), "Error\t" + (dir / "fake.wav").string() + '\t' +
                                    (audio ? "Unsupported file format" : "Not a WAV file"));
    }
}

// What identify --json reports of each type's tags, and their way into the MP3 under the tag
// options.
TEST(CliSources, TagsAreReportedAndCarriedUnderTheTagOptions) {
    TempDir dir;
    const fs::path flac = dir / "t.flac";
    WriteFile(flac, SoundFileBytes(FlacShape(2, 44100, 0.2)));
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    AddVorbisComments(flac.string(), {{"TITLE", "Flac Title"}, {"ALBUMARTIST", "Various"}}, png);
    const fs::path aiff = dir / "t.aiff";
    WriteFile(aiff, WithAiffChunks(SoundFileBytes(AiffShape(1, 44100, 0.2)),
                                   {{"NAME", {'A', 'i', 'f', 'f'}}}));

    const ProgramResult id =
        RunProgram(CliPath(), {"identify", "--json", flac.string(), aiff.string()});
    ASSERT_EQ(id.exitCode, 0) << id.err;
    const std::vector<std::string> lines = Lines(id.out);
    ASSERT_EQ(lines.size(), 2u);
    const auto f = nlohmann::json::parse(lines[0])["tags"];
    EXPECT_EQ(f["vorbis"]["TITLE"], "Flac Title");
    EXPECT_EQ(f["vorbis"]["ALBUMARTIST"], "Various");
    ASSERT_EQ(f["pictures"].size(), 1u);
    EXPECT_EQ(f["pictures"][0]["mimeType"], "image/png");
    EXPECT_EQ(f["pictures"][0]["bytes"], png.size());
    EXPECT_EQ(nlohmann::json::parse(lines[1])["tags"]["aiff"]["NAME"], "Aiff");

    const struct {
        std::vector<std::string> options;
        int version; // 0: no ID3v2 tag
    } cases[] = {{{}, 4}, {{"--id3v2.3"}, 3}, {{"--no-tags"}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Loudness values would need a tag of their own; these cases are about the copied ones.
        std::vector<std::string> args = {"convert", "--replaygain", "off"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(flac.string());
        const ProgramResult conv = RunProgram(CliPath(), args);
        ASSERT_EQ(conv.exitCode, 0) << conv.out << conv.err;
        const fs::path mp3 = dir / "t.mp3";
        const std::vector<uint8_t> head = ReadFile(mp3);
        ASSERT_GE(head.size(), 4u);
        EXPECT_EQ(std::string(head.begin(), head.begin() + 3) == "ID3" ? head[3] : 0, c.version);
        const auto tags = nlohmann::json::parse(
            RunProgram(CliPath(), {"identify", "--json", mp3.string()}).out)["tags"];
        if (c.version) {
            EXPECT_EQ(tags["id3v2"]["TIT2"], "Flac Title");
            EXPECT_EQ(tags["id3v2"]["TPE2"], "Various");
        }
    }
}

} // namespace
