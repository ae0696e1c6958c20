#pragma once
// The ID3 side of the tag model, over TagLib: reading an ID3v2 tag held in memory, rendering the
// tag an MP3 output begins with (and the ID3v1 tag it may end with), and listing the tags an MP3
// file already has.
#include "core/tags/TagData.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Reads an ID3v2 tag that starts at data[0] (the body of a WAV "id3 " chunk). Fills `out` (fields,
// user texts, pictures, frames) and returns true when a tag with at least one frame was found;
// garbage gives false and leaves `out` empty.
// A picture frame larger than kMaxPictureBytes is left out, with a warning in out.Warnings.
bool ReadId3v2Bytes(const uint8_t* data, size_t size, TTagData& out);

// Reads the 128-byte ID3v1 tag at data[0] ("TAG" and its fields, Latin-1) into the fields of `out`;
// false, and `out` empty, when there is no such tag or it holds nothing.
bool ReadId3v1Bytes(const uint8_t* data, size_t size, TTagData& out);

class TReadOnlyFile;
// The ID3v2 tag in the `length` bytes at `at` of `in` (a chunk of a WAV or AIFF file, the front of
// a FLAC file), read frame by frame so that a picture frame larger than kMaxPictureBytes is never
// read: it is left out, and said so in `warnings`. At most `cap` bytes are read. A tag whose frames
// cannot be walked without decoding it (ID3v2.2 and 2.3 with the whole tag unsynchronised) is read
// whole up to `cap`, and ReadId3v2Bytes leaves its large pictures out after all.
std::vector<uint8_t> ReadId3v2Within(const TReadOnlyFile& in, int64_t at, int64_t length,
                                     size_t cap, std::vector<std::string>& warnings);

// Takes the pictures out of the ID3v2 tag `tags` carries whole, so that RenderId3v2 writes
// tags.Pictures (covers made smaller) in their place.
void DropCarriedPictures(TTagData& tags);

enum class TId3Version { V23, V24 };

// The ID3v2 tag for an output, with TSSE set to `encoderSettings`; empty when `tags` is Empty()
// (an encoder note alone is not worth a tag).
std::vector<uint8_t> RenderId3v2(const TTagData& tags, TId3Version version,
                                 const std::string& encoderSettings);
// The 128-byte ID3v1 tag (Latin-1; what does not fit is cut); empty when there is no field for it.
std::vector<uint8_t> RenderId3v1(const TTagData& tags);

// What tags an MP3 file has, as text: ("id3v2", its text frames by id, "TXXX:<description>" for
// user texts, "COMM" for the comment) and ("id3v1", title/artist/album/year/comment/track/genre).
// Sources the file lacks are left out.
using TTagFieldList = std::vector<std::pair<std::string, std::string>>;
std::vector<std::pair<std::string, TTagFieldList>> ReadMp3TagReport(const std::string& path);
// The same listing for an in-memory ID3v2 tag's text frames.
TTagFieldList Id3v2TextFrames(const uint8_t* data, size_t size);

// A tag that holds only the encoder note, with TagLib's room to grow: where values measured while
// encoding (loudness) are written once the audio is done.
std::vector<uint8_t> RenderNoteOnlyId3v2(TId3Version version, const std::string& encoderSettings);

// Sets user texts in the ID3v2 tag that starts at tag[0] (its whole size given by its header),
// keeping its version and its size: the frames grow into its padding, so the audio after it stays
// where it is. Descriptions are matched without regard to case, and every user text whose
// description starts with `clearPrefix` (same rule; empty: none) goes as well. False, and `tag`
// unchanged, when the result would not fit or `tag` is no ID3v2 tag.
bool SetUserTextsInPlace(std::vector<uint8_t>& tag,
                         const std::vector<std::pair<std::string, std::string>>& texts,
                         const std::string& clearPrefix = {});
// The size of the ID3v2 tag at data[0] (header, frames, padding, footer), 0 when there is none.
size_t Id3v2TagSize(const uint8_t* data, size_t size);
