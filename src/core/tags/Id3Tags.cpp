/*
 * Converts between ID3 tag bytes and TTagData: TagLib parses and renders frames, and plain byte
 * arithmetic handles sizes, bounded copying and edits in place. Reading an ID3v2 tag fills the
 * fields and also keeps a rendered v2.4 copy in Id3v2Tag. RenderId3v2 starts from that copy and
 * adds what it lacks or what was overridden, so frames that have no field of their own still reach
 * the output. Bytes go to TagLib through a ByteVectorStream and a TMemoryFile, declared in that
 * order so that each outlives what reads from it.
 */
#include "core/tags/Id3Tags.h"

#include "core/io/ReadOnlyFile.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace {

using TagLib::ByteVector;
using TagLib::String;

// TagLib parses an ID3v2 tag only out of a File; this one is a stream of bytes and nothing more.
class TMemoryFile : public TagLib::File {
public:
    // The stream is borrowed, not owned: the caller keeps it alive for as long as this object is
    // used.
    explicit TMemoryFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
    // TagLib::File leaves these three pure virtual. Empty answers do here because the code below
    // builds its tags directly on the file at offset 0 and never asks the file for them.
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

// Without `true`, to8Bit gives Latin-1 and loses other characters.
std::string Utf8(const String& s) {
    return s.to8Bit(true);
}
// The encoding must be named: TagLib takes a plain std::string as Latin-1, so a two-byte UTF-8
// letter would become two characters.
String FromUtf8(const std::string& s) {
    return String(s, String::UTF8);
}

// Values from index `from` on, so {"A", "B"} gives "A / B" from 0 and "B" from 1. A start at or
// past the end gives "".
std::string JoinValues(const TagLib::StringList& values, size_t from) {
    std::string out;
    for (size_t i = from; i < values.size(); ++i) {
        if (i > from) out += " / ";
        out += Utf8(values[static_cast<unsigned>(i)]);
    }
    return out;
}

// The comment a player shows: the one without a description, else the first.
const TagLib::ID3v2::CommentsFrame* MainComment(const TagLib::ID3v2::Tag& tag) {
    // The pointer returned belongs to `tag` and is null when it has no readable COMM frame. The
    // cast skips frames that TagLib kept only as unknown data.
    const TagLib::ID3v2::FrameList& list = tag.frameList("COMM");
    const TagLib::ID3v2::CommentsFrame* first = nullptr;
    for (const TagLib::ID3v2::Frame* f : list) {
        const auto* c = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(f);
        if (!c) continue;
        if (c->description().isEmpty()) return c;
        if (!first) first = c;
    }
    return first;
}

// `tag` is the source's tag as rendered for carrying: what is read from it is exactly what the
// output will hold.
void FillFromTag(const TagLib::ID3v2::Tag& tag, const ByteVector& whole, TTagData& out) {
    // With no frames `out` stays as it was, so Id3v2Tag remains empty and nothing is carried.
    if (tag.frameList().isEmpty()) return;
    out.Id3v2Tag.assign(whole.begin(), whole.end());
    // User texts and pictures are gathered in one pass over all frames. A description already in
    // `out` is not added again, so the first of several such TXXX frames gives the value.
    for (TagLib::ID3v2::Frame* f : tag.frameList()) {
        if (const auto* u = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(f)) {
            const std::string d = Utf8(u->description());
            const TagLib::StringList values = u->fieldList();
            // The list starts with the description.
            if (!out.UserText(d)) out.UserTexts.emplace_back(d, JoinValues(values, 1));
        } else if (const auto* p = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(f)) {
            const ByteVector data = p->picture();
            out.Pictures.push_back({Utf8(p->mimeType()), static_cast<uint8_t>(p->type()),
                                    Utf8(p->description()),
                                    std::vector<uint8_t>(data.begin(), data.end())});
        }
    }
    // Each field takes the first frame of its id only, with that frame's values joined: a TPE1
    // holding "A" and "B" reads as "A / B". The frame itself stays whole in Id3v2Tag.
    for (size_t i = 0; i < TagFieldCount; ++i) {
        const auto field = static_cast<TTagField>(i);
        if (field == TTagField::Comment) {
            if (const auto* c = MainComment(tag)) out.Set(field, Utf8(c->text()));
            continue;
        }
        const TagLib::ID3v2::FrameList& list = tag.frameList(TagFieldFrameId(field));
        if (list.isEmpty()) continue;
        if (const auto* t =
                dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(list.front()))
            out.Set(field, JoinValues(t->fieldList(), 0));
    }
}

// Whether the carried tag already holds the field. For a comment only one without a description
// counts, and checking MainComment's choice is enough because it prefers such a frame. A tag with
// described comments alone answers false, so RenderId3v2 adds a plain comment beside them.
bool HasCarried(const TagLib::ID3v2::Tag& tag, TTagField field) {
    if (field == TTagField::Comment) {
        const auto* c = MainComment(tag);
        return c && c->description().isEmpty();
    }
    return !tag.frameList(TagFieldFrameId(field)).isEmpty();
}

// Removes what HasCarried looks for: described comments stay, since they are not the field's own
// value.
void RemoveCarried(TagLib::ID3v2::Tag& tag, TTagField field) {
    if (field != TTagField::Comment) {
        tag.removeFrames(TagFieldFrameId(field));
        return;
    }
    // A copy of the list, because removeFrame changes the tag's own list during the walk.
    const TagLib::ID3v2::FrameList list = tag.frameList("COMM");
    for (TagLib::ID3v2::Frame* f : list) {
        const auto* c = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(f);
        if (c && c->description().isEmpty()) tag.removeFrame(f);
    }
}

// The tag takes ownership of a frame passed to addFrame, so nothing is deleted here.
void AddField(TagLib::ID3v2::Tag& tag, TTagField field, const std::string& value) {
    if (field == TTagField::Comment) {
        auto* c = new TagLib::ID3v2::CommentsFrame(String::UTF8);
        // ID3v2 requires a three-letter language in COMM; "XXX" is its code for an unknown one.
        c->setLanguage("XXX");
        c->setText(FromUtf8(value));
        tag.addFrame(c);
        return;
    }
    auto* t = new TagLib::ID3v2::TextIdentificationFrame(ByteVector(TagFieldFrameId(field)),
                                                         String::UTF8);
    t->setText(FromUtf8(value));
    tag.addFrame(t);
}

// The encoder's settings note (TSSE) added last, then the tag in the chosen version: the full tag
// and the note-only one end the same way.
std::vector<uint8_t> RenderWithNote(TagLib::ID3v2::Tag& tag, TId3Version version,
                                    const std::string& encoderSettings) {
    // This only adds, so a caller building on a source's tag must remove its TSSE first or two
    // would be written. Empty settings add no frame.
    if (!encoderSettings.empty()) {
        auto* t = new TagLib::ID3v2::TextIdentificationFrame("TSSE", String::UTF8);
        t->setText(FromUtf8(encoderSettings));
        tag.addFrame(t);
    }
    // For v2.3 TagLib converts while rendering: UTF-8 text is written as UTF-16 and v2.4 frames
    // such as TDRC turn into their older forms.
    const ByteVector out =
        tag.render(version == TId3Version::V23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    return std::vector<uint8_t>(out.begin(), out.end());
}

} // namespace

// Parses the bytes, removes what must not be carried, renders the rest as v2.4 and fills `out`
// from a second parse of that. False means there is nothing to carry, though `out.Warnings` may
// still be filled.
bool ReadId3v2Bytes(const uint8_t* data, size_t size, TTagData& out) {
    out = TTagData{};
    if (size < 10) return false;
    ByteVector bytes(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    TagLib::ByteVectorStream stream(bytes);
    TMemoryFile file(&stream);
    TagLib::ID3v2::Tag source(&file, 0);
    // Our own note replaces the source's: the source's encoder made the WAV, not the MP3.
    source.removeFrames("TSSE");
    // Kept apart from `out`, which may be reset below. A tag holding nothing but one oversized
    // picture returns false and still delivers its warning.
    std::vector<std::string> warnings;
    const TagLib::ID3v2::FrameList pictures = source.frameList("APIC");
    for (TagLib::ID3v2::Frame* f : pictures) {
        const auto* p = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(f);
        if (!p || p->picture().size() <= kMaxPictureBytes) continue;
        // The warning comes before the removal, because removeFrame with `true` deletes the frame
        // that `p` points to.
        warnings.push_back(
            PictureLeftOut("a picture in the file's ID3v2 tag", p->picture().size()));
        source.removeFrame(f, true);
    }
    const auto none = [&out, &warnings] {
        out.Warnings = std::move(warnings);
        return false;
    };
    if (source.frameList().isEmpty()) return none();
    // Damaged frames can parse yet render to nothing; reading the rendered tag again keeps only
    // what will really be carried, so a tag of such frames counts as no tag at all.
    ByteVector rendered = source.render(TagLib::ID3v2::v4);
    TagLib::ByteVectorStream renderedStream(rendered);
    TMemoryFile renderedFile(&renderedStream);
    TagLib::ID3v2::Tag tag(&renderedFile, 0);
    // `rendered` becomes Id3v2Tag, so the fields and the carried bytes come from the same data.
    FillFromTag(tag, rendered, out);
    if (out.Empty()) {
        out = TTagData{};
        return none();
    }
    out.Warnings = std::move(warnings);
    return true;
}

// `data` must point at the "TAG" mark itself, not at the end of a file; bytes after the first 128
// are ignored.
bool ReadId3v1Bytes(const uint8_t* data, size_t size, TTagData& out) {
    out = TTagData{};
    if (size < 128 || std::memcmp(data, "TAG", 3) != 0) return false;
    ByteVector bytes(reinterpret_cast<const char*>(data), 128);
    TagLib::ByteVectorStream stream(bytes);
    TMemoryFile file(&stream);
    const TagLib::ID3v1::Tag tag(&file, 0);
    out.Set(TTagField::Title, Utf8(tag.title()));
    out.Set(TTagField::Artist, Utf8(tag.artist()));
    out.Set(TTagField::Album, Utf8(tag.album()));
    out.Set(TTagField::Comment, Utf8(tag.comment()));
    out.Set(TTagField::Genre, Utf8(tag.genre()));
    // TagLib reports a missing year or track as 0, so 0 leaves the field unset instead of storing
    // "0".
    if (tag.year() > 0) out.Set(TTagField::Date, std::to_string(tag.year()));
    if (tag.track() > 0) out.Set(TTagField::Track, std::to_string(tag.track()));
    if (out.Empty()) {
        out = TTagData{};
        return false;
    }
    return true;
}

namespace {
// Holds at most four bytes; 00 00 01 02 gives 258.
uint32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}
// ID3v2's size coding, seven bits to a byte: 00 00 02 01 gives 2 * 128 + 1 = 257. Top bits are
// masked off here, whereas Id3v2TagSize refuses them.
uint32_t SyncSafe(const uint8_t* p) {
    return (uint32_t(p[0] & 0x7f) << 21) | (uint32_t(p[1] & 0x7f) << 14) |
           (uint32_t(p[2] & 0x7f) << 7) | uint32_t(p[3] & 0x7f);
}
} // namespace

// Copies the tag at `at` frame by frame, reading just the ten-byte header of a frame before
// deciding on its body. Gives nothing when no ID3v2 header stands there.
std::vector<uint8_t> ReadId3v2Within(const TReadOnlyFile& in, int64_t at, int64_t length,
                                     size_t cap, std::vector<std::string>& warnings) {
    // Cuts the range to the file; a start past its end gives 0 and so an empty result.
    length = std::max<int64_t>(0, std::min<int64_t>(length, in.Size() - at));
    // The fallback for tags whose frames cannot be walked here: the raw bytes, up to `cap`.
    const auto whole = [&] {
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(length, int64_t(cap))));
        bytes.resize(in.ReadAt(at, bytes.data(), bytes.size()));
        return bytes;
    };
    uint8_t head[10];
    if (length < 10 || in.ReadAt(at, head, 10) != 10 || std::memcmp(head, "ID3", 3) != 0) return {};
    const uint8_t version = head[3], flags = head[5];
    // v2.2 has six-byte frame headers, versions above 4 have no known layout, and
    // unsynchronisation in v2.3 spans the whole tag, so frame sizes no longer match the stored
    // bytes. In v2.4 it is done per frame and the walk still works.
    if (version == 2 || version > 4 || (version == 3 && (flags & 0x80))) return whole();
    // Relative to `at`, like `pos`. The size in the header leaves out the header's own ten bytes.
    const int64_t end = std::min<int64_t>(length, 10 + int64_t(SyncSafe(head + 6)));
    int64_t pos = 10;
    // The extended header and the footer hold nothing a reader needs; the copy goes without them.
    if (flags & 0x40) {
        // A v2.3 extended header does not count its four size bytes, a v2.4 one does and is
        // sync-safe: a stored 6 moves `pos` from 10 to 20 in v2.3 and to 16 in v2.4.
        uint8_t ext[4];
        if (in.ReadAt(at + pos, ext, 4) != 4) return whole();
        pos += version == 3 ? 4 + int64_t(BigEndian(ext, 4)) : int64_t(SyncSafe(ext));
    }
    std::vector<uint8_t> out(head, head + 10);
    // Clears the extended header (0x40) and footer (0x10) flags, since neither part is copied;
    // 0xC0 becomes 0x80, which keeps the unsynchronisation flag.
    out[5] = uint8_t(flags & ~0x50);
    while (pos + 10 <= end) {
        uint8_t frame[10];
        if (in.ReadAt(at + pos, frame, 10) != 10 || frame[0] == 0) break; // padding
        // v2.4 frame sizes are sync-safe, v2.3 ones plain. Capping at what is left keeps `pos`
        // from passing `end` when a frame claims too much.
        const int64_t size = std::min<int64_t>(
            version == 4 ? SyncSafe(frame + 4) : BigEndian(frame + 4, 4), end - pos - 10);
        // The size here is the whole frame body with MIME type and description, a little more than
        // the picture alone that ReadId3v2Bytes measures.
        if (std::memcmp(frame, "APIC", 4) == 0 && uint64_t(size) > kMaxPictureBytes) {
            warnings.push_back(PictureLeftOut("a picture in the file's ID3v2 tag", uint64_t(size)));
        } else {
            // The first frame that does not fit ends the copy, even if a later one would.
            if (out.size() + 10 + size_t(size) > cap) break;
            const size_t from = out.size();
            out.resize(from + 10 + size_t(size));
            std::memcpy(out.data() + from, frame, 10);
            // After a short read the partly filled frame is taken off again, so the copy ends with
            // a complete one.
            if (in.ReadAt(at + pos + 10, out.data() + from + 10, size_t(size)) != size_t(size)) {
                out.resize(from);
                break;
            }
        }
        pos += 10 + size;
    }
    // Pictures, padding and the extended header may be gone, so the source's size no longer holds.
    // A body of 300 bytes is written as 0, 0, 2, 44.
    const size_t body = out.size() - 10;
    out[6] = uint8_t((body >> 21) & 0x7f);
    out[7] = uint8_t((body >> 14) & 0x7f);
    out[8] = uint8_t((body >> 7) & 0x7f);
    out[9] = uint8_t(body & 0x7f);
    return out;
}

// RenderId3v2 writes `Pictures` only when the carried tag has no APIC frame, so this must run
// before a replacement picture can take effect. `Pictures` itself is not touched.
void DropCarriedPictures(TTagData& tags) {
    if (tags.Id3v2Tag.empty()) return;
    ByteVector carried(reinterpret_cast<const char*>(tags.Id3v2Tag.data()),
                       static_cast<unsigned>(tags.Id3v2Tag.size()));
    TagLib::ByteVectorStream stream(carried);
    TMemoryFile file(&stream);
    TagLib::ID3v2::Tag tag(&file, 0);
    if (tag.frameList("APIC").isEmpty()) return;
    tag.removeFrames("APIC");
    const ByteVector rendered = tag.render(TagLib::ID3v2::v4);
    tags.Id3v2Tag.assign(rendered.begin(), rendered.end());
}

std::vector<uint8_t> RenderId3v2(const TTagData& tags, TId3Version version,
                                 const std::string& encoderSettings) {
    // Nothing to say gives no tag at all, not even the encoder's note; RenderNoteOnlyId3v2 writes
    // that one alone.
    if (tags.Empty()) return {};
    ByteVector carried(reinterpret_cast<const char*>(tags.Id3v2Tag.data()),
                       static_cast<unsigned>(tags.Id3v2Tag.size()));
    TagLib::ByteVectorStream stream(carried);
    TMemoryFile file(&stream);
    // An empty stream gives an empty tag to build on.
    TagLib::ID3v2::Tag tag(&file, 0);
    // A carried frame wins unless its field was overridden. With a carried title "A", an override
    // "B" replaces it, an empty override removes it, and no override keeps the frame with all its
    // values.
    for (size_t i = 0; i < TagFieldCount; ++i) {
        const auto field = static_cast<TTagField>(i);
        const std::string& value = tags.Get(field);
        if (tags.Overridden(field))
            RemoveCarried(tag, field);
        else if (HasCarried(tag, field))
            continue;
        if (!value.empty()) AddField(tag, field, value);
    }
    // A carried TXXX with the same description is kept and the entry here skipped; otherwise texts
    // read from the carried tag would be written twice.
    for (const auto& [d, v] : tags.UserTexts) {
        if (TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, FromUtf8(d))) continue;
        auto* u = new TagLib::ID3v2::UserTextIdentificationFrame(String::UTF8);
        u->setDescription(FromUtf8(d));
        u->setText(FromUtf8(v));
        tag.addFrame(u);
    }
    // All or nothing: pictures read from the carried tag are in `Pictures` too, so adding them
    // beside its APIC frames would double them.
    if (tag.frameList("APIC").isEmpty()) {
        for (const TTagPicture& p : tags.Pictures) {
            auto* f = new TagLib::ID3v2::AttachedPictureFrame;
            f->setTextEncoding(String::UTF8);
            f->setMimeType(FromUtf8(p.MimeType));
            f->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.Type));
            f->setDescription(FromUtf8(p.Description));
            f->setPicture(ByteVector(reinterpret_cast<const char*>(p.Data.data()),
                                     static_cast<unsigned>(p.Data.size())));
            tag.addFrame(f);
        }
    }
    tag.removeFrames("TSSE");
    return RenderWithNote(tag, version, encoderSettings);
}

// TagLib cuts each text to its fixed ID3v1 width, and a genre outside the ID3v1 list has no number
// to be stored as.
std::vector<uint8_t> RenderId3v1(const TTagData& tags) {
    TagLib::ID3v1::Tag tag;
    const auto get = [&](TTagField f) { return FromUtf8(tags.Get(f)); };
    tag.setTitle(get(TTagField::Title));
    tag.setArtist(get(TTagField::Artist));
    tag.setAlbum(get(TTagField::Album));
    tag.setComment(get(TTagField::Comment));
    tag.setGenre(get(TTagField::Genre));
    // "2023-05-14" and "3/12" keep their leading numbers.
    tag.setYear(static_cast<unsigned>(std::max(0, get(TTagField::Date).substr(0, 4).toInt())));
    // Text that is no number gives 0, which means no track. The max keeps a negative number from
    // turning into a huge unsigned one.
    tag.setTrack(
        static_cast<unsigned>(std::max(0, get(TTagField::Track).split("/").front().toInt())));
    if (tag.isEmpty()) return {};
    const ByteVector out = tag.render();
    return std::vector<uint8_t>(out.begin(), out.end());
}

namespace {
// Lists every text and comment frame in tag order, duplicates included; pictures and other frames
// are passed over.
TTagFieldList TextFrames(const TagLib::ID3v2::Tag& tag) {
    TTagFieldList list;
    for (const TagLib::ID3v2::Frame* f : tag.frameList()) {
        const ByteVector id = f->frameID();
        const std::string name(id.data(), id.size());
        // Must be tested before the plain text frame, its base class, which would match as well
        // and list the description as a value.
        if (const auto* u = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(f)) {
            list.emplace_back("TXXX:" + Utf8(u->description()), JoinValues(u->fieldList(), 1));
        } else if (const auto* t = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(f)) {
            list.emplace_back(name, JoinValues(t->fieldList(), 0));
        } else if (const auto* c = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(f)) {
            list.emplace_back(c->description().isEmpty() ? name
                                                         : name + ":" + Utf8(c->description()),
                              Utf8(c->text()));
        }
    }
    return list;
}
} // namespace

// Parses the bytes as they are, without the second rendering ReadId3v2Bytes does, so a TSSE frame
// is listed too.
TTagFieldList Id3v2TextFrames(const uint8_t* data, size_t size) {
    if (size < 10) return {};
    ByteVector bytes(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    TagLib::ByteVectorStream stream(bytes);
    TMemoryFile file(&stream);
    TagLib::ID3v2::Tag tag(&file, 0);
    return TextFrames(tag);
}

std::vector<std::pair<std::string, TTagFieldList>> ReadMp3TagReport(const std::string& path) {
    std::vector<std::pair<std::string, TTagFieldList>> report;
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen()) return report;
    // The last argument skips the audio properties, which a tag report does not need.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return report;
    // hasID3v2Tag tells whether the file really holds the tag; TagLib may return a tag pointer
    // even when it does not.
    if (file.hasID3v2Tag()) report.emplace_back("id3v2", TextFrames(*file.ID3v2Tag()));
    if (file.hasID3v1Tag()) {
        const TagLib::ID3v1::Tag& t = *file.ID3v1Tag();
        TTagFieldList v1 = {{"title", Utf8(t.title())},     {"artist", Utf8(t.artist())},
                            {"album", Utf8(t.album())},     {"year", std::to_string(t.year())},
                            {"comment", Utf8(t.comment())}, {"track", std::to_string(t.track())},
                            {"genre", Utf8(t.genre())}};
        report.emplace_back("id3v1", std::move(v1));
    }
    return report;
}

std::vector<uint8_t> RenderNoteOnlyId3v2(TId3Version version, const std::string& encoderSettings) {
    ByteVector none;
    TagLib::ByteVectorStream stream(none);
    TMemoryFile file(&stream);
    TagLib::ID3v2::Tag tag(&file, 0);
    return RenderWithNote(tag, version, encoderSettings);
}

// The tag's length in the file, header and any footer included, or 0 when there is none. It may
// exceed `size`, so a caller must check that the bytes are all there.
size_t Id3v2TagSize(const uint8_t* data, size_t size) {
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0) return 0;
    if ((data[6] | data[7] | data[8] | data[9]) & 0x80) return 0;
    const size_t body = (size_t(data[6]) << 21) | (size_t(data[7]) << 14) | (size_t(data[8]) << 7) |
                        size_t(data[9]);
    // Only v2.4 has a footer, and the stored size leaves it out: a body of 257 gives 267 without
    // one and 277 with it.
    const bool footer = data[3] == 4 && (data[5] & 0x10);
    return 10 + body + (footer ? 10 : 0);
}

namespace {
bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    // The length test comes first, since std::equal would otherwise read past a shorter `s`.
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Bytes a rendered tag's frames take after its header: TagLib pads to a size of its own choosing,
// so the frames are walked until the padding's first zero byte.
size_t FramesEnd(const ByteVector& rendered) {
    const auto* p = reinterpret_cast<const uint8_t*>(rendered.data());
    const size_t n = rendered.size();
    const bool v4 = n > 3 && p[3] == 4;
    size_t at = 10;
    // Ends at padding or where no whole frame header fits. Frame bodies of 20 and 30 bytes lead
    // from 10 to 40 and then to 80.
    while (at + 10 <= n && p[at] != 0) {
        const size_t size = v4 ? (size_t(p[at + 4]) << 21) | (size_t(p[at + 5]) << 14) |
                                     (size_t(p[at + 6]) << 7) | size_t(p[at + 7])
                               : (size_t(p[at + 4]) << 24) | (size_t(p[at + 5]) << 16) |
                                     (size_t(p[at + 6]) << 8) | size_t(p[at + 7]);
        at += 10 + size;
    }
    return std::min(at, n);
}
} // namespace

// Replaces TXXX frames without changing the tag's length, so whatever follows it keeps its place.
// When it returns false, `bytes` is unchanged.
bool SetUserTextsInPlace(std::vector<uint8_t>& bytes,
                         const std::vector<std::pair<std::string, std::string>>& texts,
                         const std::string& clearPrefix) {
    const size_t size = Id3v2TagSize(bytes.data(), bytes.size());
    if (size == 0 || size > bytes.size() || (bytes[3] != 3 && bytes[3] != 4)) return false;
    // A footer or an extended header would have to be kept as well; TagLib writes neither.
    if (bytes[5] & 0x50) return false;
    ByteVector whole(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(size));
    TagLib::ByteVectorStream stream(whole);
    TMemoryFile file(&stream);
    TagLib::ID3v2::Tag tag(&file, 0);
    // Copied because frames are removed from the tag during the walk.
    const TagLib::ID3v2::FrameList list = tag.frameList("TXXX");
    for (TagLib::ID3v2::Frame* f : list) {
        const auto* u = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(f);
        if (!u) continue;
        const std::string d = Utf8(u->description());
        const bool named = std::any_of(texts.begin(), texts.end(), [&](const auto& t) {
            // Equal length plus a matching prefix makes this a comparison of the whole
            // description, ignoring case.
            return d.size() == t.first.size() && StartsWithNoCase(d, t.first);
        });
        // An empty prefix would match every description and clear all user texts, hence the test.
        if (named || (!clearPrefix.empty() && StartsWithNoCase(d, clearPrefix)))
            tag.removeFrame(f, true);
    }
    for (const auto& [d, v] : texts) {
        auto* u = new TagLib::ID3v2::UserTextIdentificationFrame(String::UTF8);
        u->setDescription(FromUtf8(d));
        u->setText(FromUtf8(v));
        tag.addFrame(u);
    }
    const ByteVector rendered = tag.render(bytes[3] == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    // Only the frames must fit, not TagLib's padding: in a tag of 1034 bytes, frames ending at 900
    // leave 134 zero bytes, while frames ending at 1100 make the call fail.
    const size_t used = FramesEnd(rendered);
    if (used > size) return false;
    std::vector<uint8_t> out(size, 0);
    std::copy(rendered.begin(), rendered.begin() + long(used), out.begin());
    // The rendered header gives TagLib's own size, so the old one is written back: 1034 bytes in
    // all means a body of 1024, stored as 0, 0, 8, 0.
    const size_t body = size - 10;
    out[6] = uint8_t((body >> 21) & 0x7f);
    out[7] = uint8_t((body >> 14) & 0x7f);
    out[8] = uint8_t((body >> 7) & 0x7f);
    out[9] = uint8_t(body & 0x7f);
    std::copy(out.begin(), out.end(), bytes.begin());
    return true;
}
