// Tag reading on arbitrary bytes: the input as a whole WAV file (the chunk walk and every tag
// chunk it finds), and the same bytes as the body of each tag chunk on its own; whatever is read
// must render into a tag that reads back.
#include "FuzzFile.h"
#include "core/tags/Id3Tags.h"
#include "core/tags/WavTags.h"

#include <cstdlib>

namespace {
void Render(const TTagData& tags) {
    const std::vector<uint8_t> v24 = RenderId3v2(tags, TId3Version::V24, "fuzz");
    const std::vector<uint8_t> v23 = RenderId3v2(tags, TId3Version::V23, "fuzz");
    // Something worth a tag always renders to one, and what is written reads back.
    if (tags.Empty() != v24.empty() || tags.Empty() != v23.empty()) std::abort();
    TTagData back;
    if (!v24.empty() && !ReadId3v2Bytes(v24.data(), v24.size(), back)) std::abort();
    const std::vector<uint8_t> v1 = RenderId3v1(tags);
    if (!v1.empty() && v1.size() != 128) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Render(ReadWavTags(WriteFuzzInput(data, size)));

    TWavTagSources pieces;
    ReadInfoList(data, size, pieces);
    ReadBext(data, size, pieces);
    ReadId3v2Bytes(data, size, pieces.Id3);
    Render(MergeWavTags(pieces));
    return 0;
}
