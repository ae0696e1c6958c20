#include "core/tags/TagData.h"

#include <algorithm>

namespace {
struct FieldInfo {
    const char* name;
    const char* frame;
};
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

const std::string* TTagData::UserText(const std::string& description) const {
    for (const auto& [d, v] : UserTexts)
        if (d == description) return &v;
    return nullptr;
}

bool TTagData::Empty() const {
    return std::all_of(Fields.begin(), Fields.end(), [](const std::string& f) { return f.empty(); }) &&
           UserTexts.empty() && Pictures.empty() && Id3v2Tag.empty();
}

void TTagData::FillGapsFrom(const TTagData& lower) {
    for (size_t i = 0; i < TagFieldCount; ++i)
        if (Fields[i].empty() && !overridden_[i]) Fields[i] = lower.Fields[i];
    for (const auto& [d, v] : lower.UserTexts)
        if (!UserText(d)) UserTexts.emplace_back(d, v);
    if (Pictures.empty()) Pictures = lower.Pictures;
}

void TTagData::Override(TTagField f, std::string value) {
    Set(f, std::move(value));
    overridden_[static_cast<size_t>(f)] = true;
}
