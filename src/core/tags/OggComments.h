#pragma once
// The comment header of an Ogg Vorbis or Ogg Opus file, read from its pages with bounded memory.
// A comment packet may span thousands of pages (a METADATA_BLOCK_PICTURE of hundreds of MB in
// base64); TagLib assembles the packet whole before anything can look at it. The page headers say
// how large the header packets are without reading their bodies, so a packet over the bound is
// read here instead: field by field, keeping the text and the pictures that fit, passing over the
// rest unread.
#include "core/io/ReadOnlyFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct TOggCommentLimits {
    // Header packets (identification and comments) up to this many bytes in all are read whole
    // (by TagLib); it is also the most the field-by-field reader keeps.
    uint64_t Whole;
    // The largest text field kept, and the largest picture field (METADATA_BLOCK_PICTURE or
    // COVERART, base64); a picture field over its bound is left out with a warning.
    uint64_t Text;
    uint64_t Picture;
};

// A picture at kMaxPictureBytes, in base64 with room for its type, MIME type and description;
// a megabyte of text comments besides.
extern const TOggCommentLimits kOggCommentLimits;

// True when the first two packets of the file's first logical stream end within `bound` bytes of
// page bodies, on pages of that stream only (what TagLib reads to find the comments is then no
// more than that). False for a larger packet, interleaved streams, or pages that are no Ogg pages.
bool OggHeadersWithin(const TReadOnlyFile& in, uint64_t bound);

// The comment header of the first logical stream, rebuilt in the layout of a comment packet after
// its codec's magic ("\x03vorbis" or "OpusTags"): the vendor string, the count and the fields
// kept, as TagLib's XiphComment reads it. A field over its limit, or one that no longer fits in
// `limits.Whole`, is skipped without being read; a picture field skipped that way adds
// PictureLeftOut to `warnings`. Every length is bounded by the file's size before use. False when
// the second packet is no comment header of that codec.
bool ReadOggComments(const TReadOnlyFile& in, bool opus, const TOggCommentLimits& limits,
                     std::string& body, std::vector<std::string>& warnings);
