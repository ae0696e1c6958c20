/*
 * Maps tag fields to names and ID3 frame ids, and merges tags from sources of different rank.
 * Values already present win over those of a lower source, and a field set through Override stays
 * closed to lower sources even when it is empty.
 */
#include "core/tags/TagData.h"

#include <algorithm>
#include <cstdio>

namespace {
struct FieldInfo {
    const char* name;
    const char* frame;
};
// Indexed by the numeric value of TTagField, so the rows must keep the enumerators' order.
constexpr std::array<FieldInfo, TagFieldCount> kFields = {{
    {"title", "TIT2"},
    {"artist", "TPE1"},
    {"album", "TALB"},
    {"track", "TRCK"},
    {"date", "TDRC"},
    {"genre", "TCON"},
    {"comment", "COMM"},
    {"copyright", "TCOP"},
    {"composer", "TCOM"},
    {"albumartist", "TPE2"},
    {"disc", "TPOS"},
}};
} // namespace

const char* TagFieldName(TTagField field) {
    return kFields[static_cast<size_t>(field)].name;
}

const char* TagFieldFrameId(TTagField field) {
    return kFields[static_cast<size_t>(field)].frame;
}

bool TagFieldFromName(const std::string& name, TTagField& field) {
    for (size_t i = 0; i < kFields.size(); ++i) {
        if (name == kFields[i].name) {
            field = static_cast<TTagField>(i);
            return true;
        }
    }
    return false;
}

// Matches case exactly and returns the first hit or null; the pointer holds only until UserTexts
// changes.
const std::string* TTagData::UserText(const std::string& description) const {
    for (const auto& [d, v] : UserTexts)
        if (d == description) return &v;
    return nullptr;
}

bool TTagData::Empty() const {
    return std::all_of(Fields.begin(), Fields.end(),
                       [](const std::string& f) { return f.empty(); }) &&
           UserTexts.empty() && Pictures.empty() && Id3v2Tag.empty();
}

void TTagData::FillGapsFrom(const TTagData& lower) {
    for (size_t i = 0; i < TagFieldCount; ++i)
        if (Fields[i].empty() && !overridden_[i]) Fields[i] = lower.Fields[i];
    // The lookup also sees texts just added, so a description repeated in `lower` is taken once,
    // with its first value.
    for (const auto& [d, v] : lower.UserTexts)
        if (!UserText(d)) UserTexts.emplace_back(d, v);
    // All or nothing: one picture here keeps out all of `lower`'s.
    if (Pictures.empty()) Pictures = lower.Pictures;
    Warnings.insert(Warnings.end(), lower.Warnings.begin(), lower.Warnings.end());
}

std::string PictureLeftOut(const std::string& what, uint64_t bytes) {
    char size[32];
    // For example, 1572864 bytes give "1.5 MiB".
    std::snprintf(size, sizeof size, "%.1f MiB", double(bytes) / double(1 << 20));
    return what + " (" + size + ") is larger than " + std::to_string(kMaxPictureBytes >> 20) +
           " MiB and was left out";
}

void TTagData::Override(TTagField f, std::string value) {
    Set(f, std::move(value));
    overridden_[static_cast<size_t>(f)] = true;
}
