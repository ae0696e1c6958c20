#include "core/tags/OutputTag.h"

#include "core/tags/AudioTags.h"
#include "core/tags/Id3Tags.h"

TOutputTag BuildOutputTag(const std::string& inputPath, const TTagOptions& options,
                          const std::string& encoderSettings) {
    TTagData tags;
    if (options.Copy) tags = ReadInputTags(inputPath);
    for (const auto& [field, value] : options.Overrides) tags.Override(field, value);
    TOutputTag out;
    out.Front = RenderId3v2(tags, options.Id3v23 ? TId3Version::V23 : TId3Version::V24,
                            encoderSettings);
    if (options.Id3v1) out.Back = RenderId3v1(tags);
    return out;
}
