#include "FuzzFile.h"
#include "core/identify/AudioHeader.h"
#include "core/identify/Identify.h"
#include "core/tags/AudioTags.h"
#include "core/tags/Id3Tags.h"
#include "core/tags/OggComments.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = WriteFuzzInput(data, size);
    TAudioHeader h;
    if (!h.Load(path)) std::abort(); // a regular file always loads
    // A recognised header has channels and a rate; a refused one leaves nothing behind.
    if (h.Recognised() && (h.Channels == 0 || h.SampleRate == 0)) std::abort();
    if (!h.Recognised() &&
        (h.Channels || h.SampleRate || h.SampleFrames || h.BitsPerSample || !h.Compression.empty()))
        std::abort();
    const double d = h.Duration();
    if (std::isnan(d) || d < 0) std::abort();
    // The list's decision over all readers never contradicts the header reader.
    const TIdentifyResult id = IdentifyFile(path);
    if (id.Type >= TFileType::FLAC && id.Type != FileTypeOf(h.Format)) std::abort();
    // What the same bytes say as tags (comments, pictures, AIFF chunks) renders into a tag.
    const TTagData tags = MergeAudioTags(ReadAudioTagSources(path));
    if (tags.Empty() != RenderId3v2(tags, TId3Version::V24, "fuzz").empty()) std::abort();
    // The field-by-field comment reader with limits small enough for any input to meet them: what
    // it keeps stays within them.
    if (h.Format == TAudioFormat::OggVorbis || h.Format == TAudioFormat::OggOpus) {
        const TOggCommentLimits limits = {512, 64, 256};
        TReadOnlyFile in;
        std::string body;
        std::vector<std::string> warnings;
        if (!in.Open(path)) std::abort();
        if (ReadOggComments(in, h.Format == TAudioFormat::OggOpus, limits, body, warnings) &&
            (body.size() < 8 || body.size() > 8 + limits.Text + limits.Whole))
            std::abort();
        OggHeadersWithin(in, limits.Whole);
    }
    return 0;
}
