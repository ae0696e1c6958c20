// Identification (the file list's gate) and the coder walk a WAV file's chunks the same way, so
// every layout gets one answer from both: taken by the list and encoded, or refused by both.
#include "core/Errors.h"
#include "core/decode/AudioSource.h"
#include "core/decode/OpenAudioSource.h"
#include "core/decode/WavSource.h"
#include "core/encode/Mp3Encoder.h"
#include "core/identify/WavHeader.h"
#include "core/io/RiffChunks.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace tsln::test;

namespace {

constexpr int64_t kFrames = 4410; // 0.1 s of 16-bit stereo at 44.1 kHz

// The same tone for each layout: 4410 frames of 4 bytes, 17640 bytes of sample data.
std::vector<uint8_t> Samples() {
    return ToneS16(440, 44100, 2, 0.1);
}

// "RIFF", a size, "WAVE", then the chunks as given.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
    // The RIFF size leaves out its own 8-byte head but counts the four letters of "WAVE", hence
    // the chunks' size plus 4.
    Bytes b;
    b.text("RIFF").le32(static_cast<uint32_t>(chunks.size() + 4)).text("WAVE").raw(chunks);
    return b;
}

// Appends the format chunk to the bytes passed in, so whatever b already holds ends up before "fmt
// ". Called without an argument it starts a file whose first chunk is "fmt ". The body says PCM, 2
// channels, 44100 Hz, 16 bits.
Bytes Fmt(Bytes b = {}) {
    return b.chunk("fmt ", FmtBody(1, 2, 44100, 16));
}

// A file layout and the one answer expected from both readers. frames keeps its default in the
// rows below, since the extra chunks must not change how much audio is read.
struct LayoutCase {
    const char* name;
    std::vector<uint8_t> file;
    bool accepted;
    int64_t frames = kFrames; // what the coder reads when accepted
};

std::vector<LayoutCase> Cases() {
    const auto data = Samples();
    // The two sides of a limit: with 16 chunks before "fmt " the file is still taken, with 17 it
    // is refused. The second list is the first plus one more chunk.
    Bytes manyJunk16, manyJunk17;
    for (int i = 0; i < 16; ++i)
        manyJunk16.chunk("JUNK", std::vector<uint8_t>(2));
    manyJunk17 = manyJunk16;
    manyJunk17.chunk("JUNK", std::vector<uint8_t>(2));
    // An odd chunk may come with or without its pad byte: after a 3-byte JUNK chunk "fmt " starts
    // at 12 + 8 + 3 = 23 or at 24, and both are accepted. A data size 4000 bytes too large is
    // accepted too. A JUNK size of 1 GiB is not, as skipping it leads past the end before "fmt "
    // is met, and neither is a "fmt " that comes after 70000 bytes of junk, beyond 65536.
    return {
        {"Canonical", Riff(Fmt().chunk("data", data)), true},
        {"OddJunkWithPadFirst", Riff(Fmt(Bytes().chunk("JUNK", {1, 2, 3})).chunk("data", data)),
         true},
        {"OddJunkWithoutPadFirst",
         Riff(Fmt(Bytes().chunk("JUNK", {1, 2, 3}, false)).chunk("data", data)), true},
        {"ListFirst",
         Riff(Fmt(Bytes().chunk("LIST", Bytes().text("INFOINAM").le32(4).text("Song")))
                  .chunk("data", data)),
         true},
        {"OddBextFirst",
         Riff(Fmt(Bytes().chunk("bext", std::vector<uint8_t>(603, 'b'))).chunk("data", data)),
         true},
        {"OddChunkWithoutPadBeforeData",
         Riff(Fmt().chunk("note", {'x'}, false).chunk("data", data)), true},
        {"OddChunkWithZeroPadBeforeData", Riff(Fmt().chunk("note", {'x'}).chunk("data", data)),
         true},
        {"DataPastTheEnd",
         Riff(Fmt().text("data").le32(static_cast<uint32_t>(data.size() + 4000)).raw(data)), true},
        {"DataAfterListAfterData",
         Riff(Fmt().chunk("data", data).chunk("LIST", Bytes().text("INFO"))), true},
        {"SixteenChunksBeforeFmt", Riff(Fmt(manyJunk16).chunk("data", data)), true},
        {"SeventeenChunksBeforeFmt", Riff(Fmt(manyJunk17).chunk("data", data)), false},
        {"FmtBeyond64KiB",
         Riff(Fmt(Bytes().chunk("JUNK", std::vector<uint8_t>(70000))).chunk("data", data)), false},
        {"JunkSizePastTheEnd",
         Riff(Bytes().text("JUNK").le32(1u << 30).raw(Fmt().chunk("data", data))), false},
        {"NoFmt", Riff(Bytes().chunk("data", data)), false},
    };
}

class ChunkLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(ChunkLayouts, IdentificationAndCoderGiveOneAnswer) {
    const LayoutCase& c = GetParam();
    TempDir dir;
    const std::string in = (dir / "in.wav").string();
    WriteFile(in, c.file);

    TWavHeader wav;
    // Load returns true for the refused layouts as well; the verdict on the layout is in
    // HeaderValid.
    EXPECT_TRUE(wav.Load(in));
    EXPECT_EQ(wav.HeaderValid, c.accepted) << "identification";

    TMp3Encoder coder;
    coder.InputFiles() = {in};
    coder.OutputFiles() = {(dir / "out.mp3").string()};
    // Encode reports a refusal by throwing, so a text that is still empty afterwards means the
    // file was encoded. Keeping the text also puts the reason into the failure message.
    std::string refusal;
    try {
        coder.Encode();
    } catch (const TslnError& e) {
        refusal = e.what();
    }
    EXPECT_EQ(refusal.empty(), c.accepted) << "coder: " << refusal;
    if (c.accepted) {
        // Opened only for accepted files. The count must be 4410 even where the data chunk claims
        // 4000 bytes more than the file has, so it follows the bytes present and not the claimed
        // size.
        const auto source = OpenAudioSource(in, {});
        EXPECT_EQ(source->TotalFrames(), c.frames);
    }
}

// Row names become test names, which GoogleTest requires to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ChunkLayouts, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What makes a file RIFF/WAVE is decided once: the file list takes the little-endian form, the
// conversion plan hands both forms to the coder (which refuses RIFX by name), and anything else
// is no WAV file to either, whatever its RIFF size says.
TEST(RiffWaveForm, OneRuleForTheListAndThePlan) {
    // The chunks are the same valid ones behind each 12-byte head, so only the head can change the
    // answer. The last row has no chunks: at 11 bytes it is one short of a whole head.
    const auto body = Fmt().chunk("data", Samples());
    const auto withHead = [&](const char* id, uint32_t size, const char* form) {
        Bytes b;
        b.text(id).le32(size).text(form).raw(body);
        return std::vector<uint8_t>(b);
    };
    const auto size = static_cast<uint32_t>(body.size() + 4);
    // form is what the bytes are, listed whether the file list takes them. They part only for
    // RIFX, which is recognised but not listed. The rows with a size of 0 and of 0xFFFFFFFF show
    // that the size field plays no part.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        TWaveForm form;
        bool listed;
    } cases[] = {
        {"Riff", withHead("RIFF", size, "WAVE"), TWaveForm::Riff, true},
        {"RiffSizeOverstatesTheFile", withHead("RIFF", 0xFFFFFFFFu, "WAVE"), TWaveForm::Riff, true},
        {"RiffSizeZero", withHead("RIFF", 0, "WAVE"), TWaveForm::Riff, true},
        {"Rifx", withHead("RIFX", size, "WAVE"), TWaveForm::Rifx, false},
        {"LowerCaseRiff", withHead("riff", size, "WAVE"), TWaveForm::None, false},
        {"Rf64", withHead("RF64", 0xFFFFFFFFu, "WAVE"), TWaveForm::None, false},
        {"LowerCaseWave", withHead("RIFF", size, "wave"), TWaveForm::None, false},
        {"RiffAvi", withHead("RIFF", size, "AVI "), TWaveForm::None, false},
        {"ElevenBytes", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, TWaveForm::None, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = (dir / "f.wav").string();
        WriteFile(path, c.file);
        EXPECT_EQ(WaveFormOf(c.file.data(), c.file.size()), c.form) << c.name;
        TWavHeader wav;
        // The return value is left alone because HeaderValid, checked next, carries the answer.
        wav.Load(path);
        EXPECT_EQ(wav.HeaderValid, c.listed) << c.name;
        // IsRiffWave is true for both byte orders, so it is compared with the form and not with
        // listed.
        EXPECT_EQ(IsRiffWave(path), c.form != TWaveForm::None) << c.name;
    }
}

} // namespace
