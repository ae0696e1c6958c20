/*
 * Runs `tessaline-cli identify` on small files built in memory and checks what it reports about
 * them. `Put` writes the bytes into the fixture's folder and returns the path, which serves both
 * as an argument and as part of the expected output; `Identify` then runs the program on such
 * paths. Plain output is compared line by line, while --json output is parsed as one object a
 * line, in the order of the arguments. The expected numbers follow from how the files are built,
 * so a change to a file's bytes has to be carried over to them.
 */
#include "support/MpegFiles.h"
#include "support/RunProgram.h"
#include "support/SoundFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace tsln::test;
using nlohmann::json;

namespace {

// The folder belongs to one test, so names such as a.wav can be used again in another.
class CliIdentify : public testing::Test {
protected:
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir / name, bytes);
        return (dir / name).string();
    }
    ProgramResult Identify(std::vector<std::string> args) {
        args.insert(args.begin(), "identify");
        return RunProgram(CliPath(), args);
    }
    TempDir dir;
};

TEST_F(CliIdentify, PlainLinesAndExitCode) {
    // The sizes in the table come from here: a 44-byte header and 1056 bytes of audio make 1100,
    // or 1.07KB at 1024 bytes each; 20 frames of 417 bytes make 8340, or 8.14KB.
    const auto wav = Put("a.wav", CanonicalWav(2, 44100, 16, std::vector<uint8_t>(1056)));
    const auto mp3 = Put("b.mp3", MpegFrames(MpegFrame{}, 20));
    const auto txt = Put("c.txt", std::vector<uint8_t>(300, 'x'));
    const auto missing = (dir / "none.wav").string();

    // One file without a known type sets exit code 1 but does not stop the rest: the MP3 after the
    // text file is still listed. A missing file and a folder both get a dash and 0Bytes.
    const struct {
        std::vector<std::string> files;
        int exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        {{wav, mp3}, 0, {"WAV\t1.07KB\t" + wav, "MP3\t8.14KB\t" + mp3}},
        {{wav, txt, mp3}, 1, {"WAV\t1.07KB\t" + wav, "-\t300Bytes\t" + txt, "MP3\t8.14KB\t" + mp3}},
        {{missing}, 1, {"-\t0Bytes\t" + missing}},
        {{dir.path().string()}, 1, {"-\t0Bytes\t" + dir.path().string()}},
    };
    for (const auto& c : cases) {
        const ProgramResult r = Identify(c.files);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(Lines(r.out), c.lines);
    }
}

TEST_F(CliIdentify, JsonCarriesBothReaders) {
    const MpegFrame l3{};
    // Laid out as a 512-byte ID3v2 tag, the Xing frame, three plain frames and a 128-byte ID3v1
    // tag. Frames are 417 bytes long, so the file has 512 + 4 * 417 + 128 = 2308 bytes, which is
    // 2.25KB.
    const auto xing =
        Put("x.mp3", Concat(Id3v2Tag(512), XingFrame(l3, 1000, 417000, 60, "LAME3.99"),
                            MpegFrames(l3, 3), Id3v1Tag()));
    const auto wav = Put("w.wav", CanonicalWav(1, 22050, 16, std::vector<uint8_t>(200)));
    // Length must agree with the header fields: index 8 is 64 kbit/s here, and 144 * 64000 / 22050
    // gives 417. Otherwise the next frame would not start where the header says.
    const MpegFrame layer2mpeg2{
        .version = 2, .layer = 2, .bitrateIndex = 8, .mode = 3, .length = 417};
    const auto mp2 = Put("m.mp2", MpegFrames(layer2mpeg2, 30));
    // Version 0 is the header's code for MPEG 2.5. Index 1 is 8 kbit/s and rate index 2 is 8000
    // Hz, so a frame takes 72 * 8000 / 8000 = 72 bytes.
    const MpegFrame mpeg25{.version = 0, .bitrateIndex = 1, .rateIndex = 2, .length = 72};
    const auto m25 = Put("q.mp3", MpegFrames(mpeg25, 120));
    const auto txt = Put("t.txt", std::vector<uint8_t>(200, 'x'));

    const ProgramResult r = Identify({"--json", xing, wav, mp2, m25, txt});
    // The text file has no type, which alone makes the exit code 1; the other four are identified.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto lines = Lines(r.out);
    // Stops the test if a line is missing, because the checks below index j up to 4.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    std::vector<json> j;
    for (const auto& l : lines)
        j.push_back(json::parse(l));

    EXPECT_EQ(j[0]["path"], xing);
    EXPECT_EQ(j[0]["type"], "MP3");
    EXPECT_EQ(j[0]["size"], 512 + 417 * 4 + 128);
    EXPECT_EQ(j[0]["sizeText"], "2.25KB");
    const json& m = j[0]["mpeg"];
    EXPECT_EQ(m["loaded"], true);
    EXPECT_EQ(m["valid"], true);
    EXPECT_EQ(m["found"], true);
    // The position is 0 although the 512 tag bytes come before the frame, so it does not count the
    // tag.
    EXPECT_EQ(m["position"], 0);
    EXPECT_EQ(m["frameLength"], 417);
    EXPECT_EQ(m["version"], "1");
    EXPECT_EQ(m["layer"], 3);
    EXPECT_EQ(m["sampleRate"], 44100);
    EXPECT_EQ(m["mode"], 0);
    EXPECT_EQ(m["bitrate"], 128);
    // Taken from the 1000 frames the Xing header states, about 26.12 seconds. The four frames
    // really in the file would give about 0.1.
    EXPECT_NEAR(m["duration"].get<double>(), 1000 * 1152 / 44100.0, 1e-9);
    EXPECT_EQ(m["vbr"], "Xing");
    EXPECT_EQ(m["frames"], 1000);
    EXPECT_EQ(m["bytes"], 417000);
    EXPECT_EQ(m["id3v2Size"], 512);
    EXPECT_EQ(m["id3v1"], true);
    EXPECT_EQ(m["encoder"], "");
    // The WAV reader runs on the MP3 as well and has to say that there is no valid header.
    EXPECT_EQ(j[0]["wav"]["headerValid"], false);

    EXPECT_EQ(j[1]["type"], "WAV");
    const json& w = j[1]["wav"];
    EXPECT_EQ(w["loaded"], true);
    EXPECT_EQ(w["headerValid"], true);
    EXPECT_EQ(w["formatTag"], 1);
    EXPECT_EQ(w["channels"], 1);
    EXPECT_EQ(w["sampleRate"], 22050);
    // 22050 samples a second times one channel of 2 bytes.
    EXPECT_EQ(w["bytesPerSecond"], 44100);
    EXPECT_EQ(w["blockAlign"], 2);
    EXPECT_EQ(w["bitsPerSample"], 16);
    // Zero although the 200 data bytes hold 100 samples, so this field is not worked out from the
    // size of the data.
    EXPECT_EQ(w["sampleCount"], 0);
    EXPECT_EQ(j[1]["mpeg"]["found"], false) << "the MPEG reader runs on a WAV file too";
    EXPECT_TRUE(j[1]["mpeg"]["vbr"].is_null());

    EXPECT_EQ(j[2]["type"], "MP3");
    EXPECT_EQ(j[2]["mpeg"]["version"], "2");
    EXPECT_EQ(j[2]["mpeg"]["layer"], 2);
    EXPECT_EQ(j[2]["mpeg"]["mode"], 3);
    EXPECT_EQ(j[2]["mpeg"]["sampleRate"], 22050);
    EXPECT_EQ(j[3]["mpeg"]["version"], "2.5");
    EXPECT_EQ(j[3]["mpeg"]["sampleRate"], 8000);

    // An unknown type is a null, not an empty string. `loaded` is still true for the text file, so
    // it does not mean that a frame was found; that shows in the null version and layer.
    EXPECT_TRUE(j[4]["type"].is_null());
    EXPECT_EQ(j[4]["mpeg"]["loaded"], true);
    EXPECT_TRUE(j[4]["mpeg"]["version"].is_null());
    EXPECT_TRUE(j[4]["mpeg"]["layer"].is_null());
}

// The formats decoded through libsndfile: the type the list shows and the stream's shape.
TEST_F(CliIdentify, OtherFormatsWithChannelsRateAndLength) {
    const struct {
        const char* name;
        SoundShape shape;
        const char* type;
        // Expected as 0 for Vorbis and Opus, which store no fixed number of bits for a sample.
        int bits;
    } cases[] = {
        {"a.flac", FlacShape(2, 44100, 0.5), "FLAC", 16},
        {"b.aiff", AiffShape(1, 22050, 0.2), "AIFF", 16},
        {"c.ogg", VorbisShape(2, 32000, 0.5), "OGG", 0},
        {"d.opus", OpusShape(1, 48000, 0.25), "OPUS", 0},
    };
    // The option takes index 0, so the files start at 1: args[1] is a.flac and args[4] is d.opus
    // when the plain report is asked for below.
    std::vector<std::string> args = {"--json"};
    for (const auto& c : cases)
        args.push_back(Put(c.name, SoundFileBytes(c.shape)));
    const ProgramResult r = Identify(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), std::size(cases)) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const json j = json::parse(lines[i]);
        EXPECT_EQ(j["type"], c.type);
        const json& a = j["audio"];
        EXPECT_EQ(a["loaded"], true);
        EXPECT_EQ(a["format"], c.type);
        EXPECT_EQ(a["channels"], c.shape.channels);
        EXPECT_EQ(a["sampleRate"], c.shape.rate);
        EXPECT_EQ(a["bitsPerSample"], c.bits);
        // Frames are counted per channel, so the number of channels does not enter: half a second
        // at 44100 Hz is 22050 in stereo too.
        EXPECT_EQ(a["sampleFrames"], int(c.shape.seconds * c.shape.rate));
        EXPECT_NEAR(a["duration"].get<double>(), c.shape.seconds, 1e-9);
        // A reader that did not load reports no fields.
        EXPECT_FALSE(j["wav"].value("headerValid", false));
        // value() supplies false when the key is absent, as it is for a reader that did not load;
        // [] on a const object must not be used for a missing key.
        EXPECT_FALSE(j["mpeg"].value("valid", false));
    }
    // The plain report names the type like the list's Type column.
    const ProgramResult plain = Identify({args[1], args[4]});
    const auto plainLines = Lines(plain.out);
    ASSERT_EQ(plainLines.size(), 2u);
    // The tab is part of the comparison, so a longer type name that begins with the same letters
    // would fail.
    EXPECT_EQ(plainLines[0].substr(0, 5), "FLAC\t");
    EXPECT_EQ(plainLines[1].substr(0, 5), "OPUS\t");
}

TEST_F(CliIdentify, JsonReportsAReadersFieldsOnlyWhenItLoaded) {
    // The two readers load independently of each other: the short MP3 loads in the WAV reader
    // only, ten bytes are too few for either, and a proper WAV loads in both.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool wavLoaded;
        bool mpegLoaded;
    } cases[] = {
        // Too short for the encoder text block the MPEG reader needs: it found a frame but
        // did not load.
        {"short.mp3", MpegStream(MpegFrame{.bitrateIndex = 14, .length = 1044}, 3000), true, false},
        {"tiny.wav", std::vector<uint8_t>(10, 'R'), false, false},
        {"good.wav", CanonicalWav(2, 44100, 16, std::vector<uint8_t>(1056)), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = Identify({"--json", Put(c.name, c.bytes)});
        const json j = json::parse(r.out);
        for (const auto& [reader, loaded] :
             {std::pair{"wav", c.wavLoaded}, std::pair{"mpeg", c.mpegLoaded}}) {
            EXPECT_EQ(j[reader]["loaded"], loaded) << reader;
            if (!loaded) {
                // Compares the whole object, so any field beside `loaded` fails the test, not just
                // the known ones.
                EXPECT_EQ(j[reader], json({{"loaded", false}})) << reader;
            }
        }
    }
}

TEST_F(CliIdentify, JsonStaysValidForBytesThatAreNotUtf8) {
    // Paths and the encoder text found in a file may hold any bytes.
    auto cbr = MpegFrames(MpegFrame{}, 20);
    const std::string text = "LAME\xff\xfe\x80\x01";
    // The text is 8 bytes long, four letters and four other bytes, and overwrites the last 8 bytes
    // of the last frame. The file's length and its frame headers stay as they were.
    std::copy(text.begin(), text.end(), cbr.end() - 8);
    const auto path = Put("bad\xff\xfe name.mp3", cbr);
    const ProgramResult r = Identify({"--json", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // parse throws on bytes that are not valid UTF-8, so getting past this line is the main check.
    const json j = json::parse(r.out);
    EXPECT_EQ(j["type"], "MP3");
    // Only the four plain letters are compared; how the other bytes are written is left open.
    EXPECT_EQ(j["mpeg"]["encoder"].get<std::string>().substr(0, 4), "LAME");
}

// How long every source plays, from its header alone: the file list adds these up. A WAV's is its
// audio's bytes at its byte rate, wherever its chunks lie and however its writer left the sizes.
TEST_F(CliIdentify, JsonGivesEverySourcesLength) {
    const std::vector<uint8_t> second(16000); // 8 kHz, 16-bit mono
    const auto fmt = FmtBody(1, 1, 8000, 16);
    // The RIFF size counts what follows it, the four letters WAVE and the chunks, hence the 4.
    const auto wave = [](const std::vector<uint8_t>& chunks) {
        return Bytes().text("RIFF").le32(uint32_t(chunks.size() + 4)).text("WAVE").raw(chunks);
    };
    const Bytes junkFirst = wave(Bytes()
                                     .chunk("JUNK", std::vector<uint8_t>(28))
                                     .chunk("fmt ", fmt)
                                     .chunk("data", second)
                                     .chunk("LIST", std::vector<uint8_t>(40)));
    // Streamed: the size left 0, the audio runs to the end of the file.
    const Bytes streamed =
        wave(Bytes().chunk("fmt ", fmt).text("data").le32(0).raw(second).raw(second));
    // Cut short: two seconds promised, one there.
    const Bytes cut = wave(Bytes().chunk("fmt ", fmt).text("data").le32(32000).raw(second));
    const MpegFrame l3{};

    // Ten seconds of audio for the CUE sheet. Its first track starts at 2 seconds and its second
    // at 6, so the tracks last 4 + 4 = 8 seconds, not 10.
    Put("album.wav", CanonicalWav(1, 8000, 16, std::vector<uint8_t>(10 * 16000)));
    const std::string tracks = "TRACK 01 AUDIO\n  INDEX 01 00:02:00\nTRACK 02 AUDIO\n"
                               "  INDEX 01 00:06:00\n";
    WriteText(dir / "album.cue", "FILE \"album.wav\" WAVE\n" + tracks);
    // Same tracks, but the image does not exist, so the end of the last track is unknown and the
    // length is expected to be 0.
    WriteText(dir / "lost.cue", "FILE \"gone.wav\" WAVE\n" + tracks);

    // Seconds worked out from the bytes: plain.wav has 264600 at 176400 a second, which is 1.5.
    // The streamed file has 32000 at 16000 a second, which is 2, though its size says 0; the cut
    // one promises 32000 but holds 16000, which is 1.
    const struct {
        std::string path;
        double seconds;
    } cases[] = {
        {Put("plain.wav", CanonicalWav(2, 44100, 16, std::vector<uint8_t>(44100 * 4 * 3 / 2))),
         1.5},
        {Put("junk.wav", junkFirst), 1.0},
        {Put("streamed.wav", streamed), 2.0},
        {Put("cut.wav", cut), 1.0},
        {Put("x.mp3", Concat(XingFrame(l3, 1000, 417000, 60, "LAME3.99"), MpegFrames(l3, 3))),
         1000 * 1152 / 44100.0},
        {Put("a.flac", SoundFileBytes(FlacShape(2, 44100, 0.5))), 0.5},
        // From the first track to the image's end; nothing known without the image.
        {(dir / "album.cue").string(), 8.0},
        {(dir / "lost.cue").string(), 0.0},
        {Put("t.txt", std::vector<uint8_t>(200, 'x')), 0.0},
    };
    std::vector<std::string> args = {"--json"};
    for (const auto& c : cases)
        args.push_back(c.path);
    const ProgramResult r = Identify(args);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), std::size(cases)) << r.out << r.err;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        const json j = json::parse(lines[i]);
        EXPECT_NEAR(j["length"].get<double>(), cases[i].seconds, 1e-9);
        // The reader's own duration must agree with the general length. The test is for WAV rows
        // only, and a null type simply compares unequal.
        if (j["type"] == "WAV") {
            EXPECT_NEAR(j["wav"]["duration"].get<double>(), cases[i].seconds, 1e-9);
        }
    }
}

TEST_F(CliIdentify, UsageErrors) {
    // No files at all, and an unknown option. Both give code 2, apart from the 1 for a file
    // without a type, with the message on stderr and nothing on stdout.
    for (const auto& args : {std::vector<std::string>{}, {"--bogus", "x"}}) {
        const ProgramResult r = Identify(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace
