#pragma once
// The neutral tag model every source fills and the ID3 writer reads: the common fields, free
// user texts, pictures, and the frames of an ID3v2 tag carried as they were. Plain data, no
// TagLib types, so sources of any format (WAV, FLAC, Ogg, AIFF) can fill it and tests can build
// it by hand.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The fields a user recognises in every format. Values are UTF-8; empty means absent.
enum class TTagField {
    Title,
    Artist,
    Album,
    Track,
    Date,
    Genre,
    Comment,
    Copyright,
    Composer,
    AlbumArtist,
    DiscNumber,
};
inline constexpr size_t TagFieldCount = 11;

// "title", "artist", ... : the names the CLI's --tag and identify --json use.
const char* TagFieldName(TTagField field);
// The ID3v2.4 frame that holds the field ("TIT2", ..., "COMM" for the comment).
const char* TagFieldFrameId(TTagField field);
// The field named `name` (lower case, as TagFieldName gives it); false for any other name.
bool TagFieldFromName(const std::string& name, TTagField& field);

// Pictures larger than this, embedded or beside the source, are left out with a warning instead of
// being read whole: no player shows a cover that size, and every file converted at once would hold
// one in memory (and the MP3's tag would carry it).
inline constexpr uint64_t kMaxPictureBytes = uint64_t(16) << 20;

// The warning for a picture left out: `what` ("a picture in the file", "the cover file <path>")
// and its size.
std::string PictureLeftOut(const std::string& what, uint64_t bytes);

struct TTagPicture {
    std::string MimeType; // "image/jpeg", "image/png", ...
    uint8_t Type = 3;     // ID3v2 picture type; 3 = front cover
    std::string Description;
    std::vector<uint8_t> Data;
};

struct TTagData {
    std::array<std::string, TagFieldCount> Fields;
    // TXXX frames: description and value. A description appears once.
    std::vector<std::pair<std::string, std::string>> UserTexts;
    std::vector<TTagPicture> Pictures;
    // An ID3v2 source's whole tag, rendered as ID3v2.4, so frames the model has no field for
    // (lyrics, private data, ratings...) survive the conversion. The fields, user texts and
    // pictures above were read from it too; the writer starts from its frames and adds from the
    // fields only what it lacks.
    std::vector<uint8_t> Id3v2Tag;
    // What a source held that the tag leaves out, for the item's result (pictures over
    // kMaxPictureBytes). Not part of the tag: Empty() does not look at it.
    std::vector<std::string> Warnings;

    const std::string& Get(TTagField f) const { return Fields[static_cast<size_t>(f)]; }
    void Set(TTagField f, std::string value) { Fields[static_cast<size_t>(f)] = std::move(value); }
    const std::string* UserText(const std::string& description) const;
    // True when no source gave anything worth a tag.
    bool Empty() const;

    // Takes what `lower` gives and this lacks: fields, user texts of other descriptions, and its
    // pictures when this has none; its warnings too. The ID3v2 tag stays this one's (only one ID3v2
    // source exists).
    void FillGapsFrom(const TTagData& lower);
    // A value the user set: it replaces whatever a source gave, carried frames included; an
    // empty value removes the field.
    void Override(TTagField f, std::string value);
    bool Overridden(TTagField f) const { return overridden_[static_cast<size_t>(f)]; }

private:
    std::array<bool, TagFieldCount> overridden_{};
};
