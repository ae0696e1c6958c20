/*
 * Gathers one output's tags layer by layer, then renders them as ID3 bytes. ItemTags starts from
 * the input's tags, adds a cover file if there is no picture, then lets sheet values and finally
 * the user's overrides replace fields. BuildOutputTag shrinks that result's pictures if asked and
 * renders both tags from it. Warnings collect in the tag data on the way.
 */
#include "core/tags/OutputTag.h"

#include "core/tags/AudioTags.h"
#include "core/tags/CoverFile.h"
#include "core/tags/CoverShrink.h"
#include "core/tags/Id3Tags.h"

TTagData ItemTags(const std::string& inputPath, const TTagOptions& options, bool withCover) {
    TTagData tags;
    if (options.Copy) {
        tags = ReadInputTags(inputPath);
        TTagPicture cover;
        std::string warning;
        if (withCover && options.CoverFiles && tags.Pictures.empty()) {
            if (FindCoverFile(inputPath, cover, warning)) tags.Pictures.push_back(std::move(cover));
            if (!warning.empty()) tags.Warnings.push_back(std::move(warning));
        }
        for (const auto& [field, value] : options.SheetFields)
            tags.Override(field, value);
        for (const auto& text : options.SheetTexts) {
            auto& texts = tags.UserTexts;
            // Texts with exactly this description go first, so the sheet's value replaces them
            // instead of standing beside them.
            std::erase_if(texts, [&text](const auto& t) { return t.first == text.first; });
            texts.push_back(text);
        }
    }
    for (const auto& [field, value] : options.Overrides)
        tags.Override(field, value);
    return tags;
}

namespace {

void ShrinkPictures(TTagData& tags, int maxSide, int jpegQuality) {
    // Must come first: a tag carried whole would otherwise bring the original pictures into the
    // output.
    DropCarriedPictures(tags);
    for (size_t i = 0; i < tags.Pictures.size();) {
        const std::string why = ShrinkPicture(tags.Pictures[i], maxSide, jpegQuality);
        if (why.empty()) {
            ++i;
            continue;
        }
        tags.Warnings.push_back("a picture was left out: " + why);
        // The next picture slides into slot i, so i stays put.
        tags.Pictures.erase(tags.Pictures.begin() + std::ptrdiff_t(i));
    }
}

} // namespace

TOutputTag BuildOutputTag(const std::string& inputPath, const TTagOptions& options,
                          const std::string& encoderSettings) {
    TTagData tags = ItemTags(inputPath, options);
    if (options.CoverMaxSide > 0 && !tags.Pictures.empty())
        ShrinkPictures(tags, options.CoverMaxSide, options.CoverJpegQuality);
    TOutputTag out;
    // Joined only after shrinking, which may add warnings; two give "a; b".
    for (const std::string& w : tags.Warnings)
        out.Warning += (out.Warning.empty() ? "" : "; ") + w;
    out.Front =
        RenderId3v2(tags, options.Id3v23 ? TId3Version::V23 : TId3Version::V24, encoderSettings);
    // On the rendered tag, so that frames carried whole from an ID3v2 source go as well.
    if (options.ImageTrack) SetUserTextsInPlace(out.Front, {}, "REPLAYGAIN_TRACK_");
    if (options.Id3v1) out.Back = RenderId3v1(tags);
    return out;
}
