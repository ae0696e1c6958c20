#include "core/tags/WavTags.h"

#include "core/io/ByteOrder.h"
#include "core/io/ReadOnlyFile.h"
#include "core/io/RiffChunks.h"
#include "core/tags/Id3Tags.h"
#include "core/tags/TagText.h"

#include <algorithm>
#include <cstring>

namespace {

// Which INFO ids are common fields; the rest become user texts named by their id.
struct InfoMap {
    const char* id;
    TTagField field;
};
constexpr InfoMap kInfoFields[] = {
    {"INAM", TTagField::Title},    {"IART", TTagField::Artist},   {"IPRD", TTagField::Album},
    {"ITRK", TTagField::Track},    {"IPRT", TTagField::Track},    {"ICRD", TTagField::Date},
    {"IGNR", TTagField::Genre},    {"ICMT", TTagField::Comment},  {"ICOP", TTagField::Copyright},
    {"IMUS", TTagField::Composer}, {"IENG", TTagField::Composer},
};

// Chunk bodies larger than this are not tags anyone wrote on purpose; they are skipped rather
// than read into memory. An ID3 tag is read up to its limit without its pictures that are too
// large to carry, which are never read.
constexpr uint32_t kMaxInfoBytes = 1u << 20;
constexpr uint32_t kMaxId3Bytes = 64u << 20;
// The fixed part of "bext" up to and including OriginationTime; the rest holds no tag.
constexpr uint32_t kBextTextBytes = 256 + 32 + 32 + 10 + 8;

} // namespace

void ReadInfoList(const uint8_t* body, size_t size, TWavTagSources& out) {
    if (size < 4 || std::memcmp(body, "INFO", 4) != 0) return;
    out.HasInfo = true;
    size_t pos = 4;
    while (pos + 8 <= size) {
        const uint8_t* head = body + pos;
        const std::string id(reinterpret_cast<const char*>(head), 4);
        const uint32_t claimed = ReadLE32(head + 4);
        const size_t start = pos + 8;
        // A field that claims more than the list holds keeps what is there.
        const size_t length = std::min<size_t>(claimed, size - start);
        const std::string text = TagTextFromBytes(body + start, length);
        const bool printableId =
            std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        if (printableId && !text.empty() &&
            std::none_of(out.InfoFields.begin(), out.InfoFields.end(),
                         [&](const auto& f) { return f.first == id; }))
            out.InfoFields.emplace_back(id, text);
        if (claimed > size - start) break;
        pos = start + claimed + (claimed & 1);
    }
    // Fields in the order of the map decide: ITRK before IPRT, IMUS before IENG.
    for (const InfoMap& m : kInfoFields) {
        if (!out.Info.Get(m.field).empty()) continue;
        for (const auto& [id, text] : out.InfoFields)
            if (id == m.id) out.Info.Set(m.field, text);
    }
    for (const auto& field : out.InfoFields) {
        // Plain references, not structured bindings: clang 14, which builds the fuzz targets,
        // cannot capture a structured binding in a lambda.
        const auto& id = field.first;
        const auto& text = field.second;
        const bool used =
            std::any_of(std::begin(kInfoFields), std::end(kInfoFields), [&](const InfoMap& m) {
                return id == m.id && out.Info.Get(m.field) == text;
            });
        if (!used && !out.Info.UserText(id)) out.Info.UserTexts.emplace_back(id, text);
    }
}

void ReadBext(const uint8_t* body, size_t size, TWavTagSources& out) {
    out.HasBext = true;
    // Fields that the chunk holds in part are read as far as they go.
    const auto field = [&](size_t offset, size_t length) {
        if (offset >= size) return std::string();
        return TagTextFromBytes(body + offset, std::min(length, size - offset));
    };
    const std::string description = field(0, 256);
    const std::string originator = field(256, 32);
    const std::string reference = field(288, 32);
    const std::string date = field(320, 10);
    std::string time = field(330, 8);
    const auto add = [&](const char* name, const std::string& v) {
        if (!v.empty()) out.BextFields.emplace_back(name, v);
    };
    add("Description", description);
    add("Originator", originator);
    add("OriginatorReference", reference);
    add("OriginationDate", date);
    add("OriginationTime", time);

    if (!description.empty()) out.Bext.Set(TTagField::Comment, description);
    if (!originator.empty()) out.Bext.UserTexts.emplace_back("BWF Originator", originator);
    // yyyy-mm-dd, and hh:mm:ss with any separator; a date that is not one is not a date.
    const auto digits = [](const std::string& s, std::initializer_list<size_t> at) {
        return std::all_of(at.begin(), at.end(),
                           [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; });
    };
    if (date.size() == 10 && digits(date, {0, 1, 2, 3, 5, 6, 8, 9})) {
        std::string when = date.substr(0, 4) + "-" + date.substr(5, 2) + "-" + date.substr(8, 2);
        if (time.size() == 8 && digits(time, {0, 1, 3, 4, 6, 7}))
            when += "T" + time.substr(0, 2) + ":" + time.substr(3, 2) + ":" + time.substr(6, 2);
        out.Bext.Set(TTagField::Date, when);
    }
}

TWavTagSources ReadWavTagSources(const std::string& path) {
    TWavTagSources out;
    TReadOnlyFile in;
    if (!in.Open(path)) return out;
    if (ReadWaveForm(in) != TWaveForm::Riff) return out;
    const int64_t fileSize = in.Size();
    std::vector<uint8_t> body;
    TRiffChunkWalker walk(in);
    for (TRiffChunk chunk; walk.Next(chunk);) {
        const char* head = chunk.id;
        const int64_t start = chunk.body;
        // A chunk that claims more than the file has holds what is left of the file.
        const auto length = static_cast<uint32_t>(std::min<int64_t>(chunk.size, fileSize - start));
        const auto readBody = [&](uint32_t limit) {
            body.resize(std::min(length, limit));
            body.resize(in.ReadAt(start, body.data(), body.size()));
        };
        if (std::memcmp(head, "LIST", 4) == 0 && length <= kMaxInfoBytes) {
            readBody(kMaxInfoBytes);
            if (!out.HasInfo) ReadInfoList(body.data(), body.size(), out);
        } else if ((std::memcmp(head, "id3 ", 4) == 0 || std::memcmp(head, "ID3 ", 4) == 0) &&
                   !out.HasId3) {
            std::vector<std::string> leftOut;
            body = ReadId3v2Within(in, start, length, kMaxId3Bytes, leftOut);
            out.HasId3 = ReadId3v2Bytes(body.data(), body.size(), out.Id3);
            out.Id3Fields = Id3v2TextFrames(body.data(), body.size());
            out.Id3.Warnings.insert(out.Id3.Warnings.end(), leftOut.begin(), leftOut.end());
        } else if (std::memcmp(head, "bext", 4) == 0 && !out.HasBext) {
            readBody(kBextTextBytes);
            ReadBext(body.data(), body.size(), out);
        }
    }
    return out;
}

TTagData MergeWavTags(const TWavTagSources& sources) {
    TTagData merged = sources.Id3;
    merged.FillGapsFrom(sources.Info);
    merged.FillGapsFrom(sources.Bext);
    return merged;
}
