// Writes the seed corpus of one fuzz target: fuzz_seeds <kind> <folder>.
#include "support/MpegFiles.h"
#include "support/TestFiles.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace tsln::test;

namespace {

using Seeds = std::map<std::string, std::vector<uint8_t>>;

Seeds WavSeeds() {
    const auto samples = std::vector<uint8_t>(64, 0x10);
    auto fmt18 = FmtBody(1, 2, 44100, 16);
    fmt18.resize(18, 0);
    auto riff = [](const Bytes& chunks) {
        return Bytes()
            .text("RIFF")
            .le32(uint32_t(chunks.size() + 4))
            .text("WAVE")
            .raw(chunks)
            .data();
    };
    return {
        {"canonical", CanonicalWav(2, 44100, 16, samples)},
        {"mono", CanonicalWav(1, 8000, 8, samples)},
        {"adpcm", CanonicalWav(2, 22050, 4, samples, 2)},
        {"fmt18", riff(Bytes().chunk("fmt ", fmt18).chunk("data", samples))},
        {"fact", riff(Bytes()
                          .chunk("fmt ", FmtBody(1, 2, 44100, 16))
                          .chunk("fact", Bytes().le32(16))
                          .chunk("data", samples))},
        {"junk", riff(Bytes()
                          .chunk("JUNK", std::vector<uint8_t>(28))
                          .chunk("fmt ", FmtBody(1, 2, 44100, 16))
                          .chunk("data", samples))},
        {"list-bext", riff(Bytes()
                               .chunk("LIST", {1, 2, 3})
                               .chunk("bext", std::vector<uint8_t>(20))
                               .chunk("fmt ", FmtBody(1, 1, 48000, 24))
                               .chunk("data", samples))},
    };
}

Seeds MpegSeeds() {
    const MpegFrame l3{};
    const MpegFrame l1{.layer = 3, .bitrateIndex = 12, .length = 416};
    const MpegFrame l2{.layer = 2, .bitrateIndex = 10, .length = 626};
    const MpegFrame m2{.version = 2, .bitrateIndex = 8, .mode = 3, .length = 208};
    const MpegFrame m25{.version = 0, .bitrateIndex = 1, .rateIndex = 2, .length = 72};
    auto lame = MpegFrames(l3, 10);
    const std::string sig = "LAME3.100";
    std::copy(sig.begin(), sig.end(), lame.end() - 20);
    return {
        {"cbr", MpegFrames(l3, 10)},
        {"tags", Concat(Id3v2Tag(256), MpegFrames(l3, 10), Id3v1Tag())},
        {"footer", Concat(Id3v2Tag(64, true), MpegFrames(l3, 10))},
        {"xing", Concat(XingFrame(l3, 1000, 417000, 50, "LAME3.99"), MpegFrames(l3, 2))},
        {"vbri", Concat(VbriFrame(l3, 500, 208500, 75), MpegFrames(l3, 2))},
        {"xing-mpeg2", Concat(XingFrame(m2, 100, 20800), MpegFrames(m2, 2))},
        {"layer1", MpegFrames(l1, 10)},
        {"layer2", MpegFrames(l2, 8)},
        {"mpeg25", MpegFrames(m25, 60)},
        {"lame-text", lame},
        {"late-frame", Concat(std::vector<uint8_t>(2000, 0x11), MpegFrames(l3, 10))},
    };
}

Seeds Id3Seeds() {
    return {
        {"v2", Concat(Id3v2Tag(300), std::vector<uint8_t>(100))},
        {"v2-footer", Concat(Id3v2Tag(300, true), std::vector<uint8_t>(10))},
        {"v2-beyond", Id3v2Header(100000)},
        {"v1", Concat(std::vector<uint8_t>(20), Id3v1Tag())},
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds wav|mpeg|id3 FOLDER\n");
        return 2;
    }
    const std::string kind = argv[1];
    Seeds seeds;
    if (kind == "wav")
        seeds = WavSeeds();
    else if (kind == "mpeg")
        seeds = MpegSeeds();
    else if (kind == "id3")
        seeds = Id3Seeds();
    else {
        std::fprintf(stderr, "fuzz_seeds: unknown seed kind %s\n", kind.c_str());
        return 2;
    }
    for (const auto& [name, bytes] : seeds)
        WriteFile(std::filesystem::path(argv[2]) / name, bytes);
    return 0;
}
