/*
 * Checks that a file's type is decided from its bytes. A table pairs generated byte images with an
 * expected type and display text; the parameterised test writes an image under several names,
 * identifies it by path and compares type, support flag and text. Separate tests cover paths that
 * cannot be read, which must come back as a result carrying the error text instead of an
 * exception, and the fixed type names.
 */
#include "core/identify/Identify.h"
#include "support/MpegFiles.h"
#include "support/SoundFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tsln::test;

namespace {

// NotSupported has two causes, and typeText tells them apart: a read error gives back the caller's
// text "Error", while a file that was read but not recognised does not.
struct IdentifyCase {
    const char* name;
    std::vector<uint8_t> bytes;
    TFileType type;
    std::string typeText; // with "Error" as the read-error text
};

// WavWithJunkFirst cuts the first 12 bytes (RIFF, size, WAVE) off the plain WAV and puts a new
// container header plus a 28-byte JUNK chunk in their place, so the fmt chunk no longer sits at
// its usual offset.
std::vector<IdentifyCase> Cases() {
    const auto wav = CanonicalWav(2, 44100, 16, std::vector<uint8_t>(1056));
    const auto mp3 = MpegFrames(MpegFrame{}, 20);
    const auto aiff = SoundFileBytes(AiffShape());
    return {
        {"Wav", wav, TFileType::WAV, "WAV"},
        {"WavWithJunkFirst",
         Concat(Bytes()
                    .text("RIFF")
                    .le32(1100)
                    .text("WAVE")
                    .chunk("JUNK", std::vector<uint8_t>(28))
                    .data(),
                std::vector<uint8_t>(wav.begin() + 12, wav.end())),
         TFileType::WAV, "WAV"},
        {"Mp3", mp3, TFileType::MP3, "MP3"},
        // The WAV reader is asked first: MPEG frames inside a WAV container make a WAV.
        {"MpegFramesInsideWav", CanonicalWav(2, 44100, 16, mp3, 0x55), TFileType::WAV, "WAV"},
        {"TextFile", std::vector<uint8_t>(300, 'a'), TFileType::NotSupported, ""},
        {"Empty", {}, TFileType::NotSupported, "Error"},
        // A constant-bit-rate stream too short for the encoder text block cannot be read.
        {"ShortCbrStream", MpegStream(MpegFrame{.bitrateIndex = 14, .length = 1044}, 3000),
         TFileType::NotSupported, "Error"},
        {"InvalidWavChannels", CanonicalWav(3, 44100, 16, std::vector<uint8_t>(1000)),
         TFileType::NotSupported, ""},
        {"Flac", SoundFileBytes(FlacShape()), TFileType::FLAC, "FLAC"},
        {"FlacAfterId3v2", Concat(Id3v2Tag(2048), SoundFileBytes(FlacShape())), TFileType::FLAC,
         "FLAC"},
        {"Aiff", aiff, TFileType::AIFF, "AIFF"},
        {"AifcFloat", SoundFileBytes(AifcFloatShape()), TFileType::AIFF, "AIFF"},
        {"OggVorbis", SoundFileBytes(VorbisShape()), TFileType::OGG, "OGG"},
        {"OggOpus", SoundFileBytes(OpusShape()), TFileType::OPUS, "OPUS"},
        // A header of one of the later formats, too short for the MPEG reader's tag test: the
        // MPEG reader's read error does not hide what the header says.
        {"ShortAiffHeaderOnly", std::vector<uint8_t>(aiff.begin(), aiff.begin() + 54),
         TFileType::AIFF, "AIFF"},
    };
}

class Identify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, DecidesByContent) {
    const IdentifyCase& c = GetParam();
    TempDir dir;
    // Content decides, never the name.
    for (const char* name : {"a.wav", "a.wave", "a.mp3", "noextension"}) {
        WriteFile(dir / name, c.bytes);
        const TIdentifyResult r = IdentifyFile((dir / name).string());
        EXPECT_EQ(r.Type, c.type) << name;
        EXPECT_EQ(r.Supported(), c.type != TFileType::NotSupported) << name;
        EXPECT_EQ(r.TypeText("Error"), c.typeText) << name;
    }
}

// The generator's result becomes part of the test name, so a case name must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Identify, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdentifyFiles, WhatCannotBeReadIsAnError) {
    TempDir dir;
    // A plain blocking open of a pipe without a writer waits for one, so identification that
    // opened it that way would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    WriteFile(dir / "locked.wav", CanonicalWav(2, 44100, 16, std::vector<uint8_t>(100)));
    std::filesystem::permissions(dir / "locked.wav", std::filesystem::perms::none);
    std::vector<std::string> paths = {dir.path().string(), (dir / "missing.wav").string(),
                                      (dir / "pipe").string(), ""};
    // Root reads files whatever their permission bits say, so the locked file counts as unreadable
    // just for other users.
    if (::geteuid() != 0) paths.push_back((dir / "locked.wav").string());
    for (const auto& p : paths) {
        const TIdentifyResult r = IdentifyFile(p);
        EXPECT_FALSE(r.Supported()) << p;
        EXPECT_EQ(r.TypeText("Error"), "Error") << p;
    }
}

TEST(IdentifyFiles, TypeNames) {
    EXPECT_STREQ(FileTypeName(TFileType::WAV), "WAV");
    EXPECT_STREQ(FileTypeName(TFileType::MP3), "MP3");
    EXPECT_STREQ(FileTypeName(TFileType::NotSupported), "");
}

} // namespace
