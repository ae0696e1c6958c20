#pragma once
// Covers made small for devices: a portable player shows a few hundred pixels and often reads only
// baseline JPEG, while a library's covers are large PNGs and progressive JPEGs of several
// megabytes in every track. Decoding and scaling are GdkPixbuf's, through its JPEG and PNG loaders
// only, so no other image module ever sees a user's file.
#include "core/tags/TagData.h"

#include <cstdint>
#include <string>

// Pictures of more pixels than this are refused once their header is read, before anything is
// decoded: a small file must not make a huge allocation.
inline constexpr int64_t kMaxCoverPixels = int64_t(64) << 20;

// Makes `picture` a baseline JPEG whose longer side is at most `maxSide` pixels (the aspect kept,
// transparency laid on white), at `jpegQuality` (1..100). A baseline JPEG within the size is left
// byte for byte as it is. Returns "" or, for a picture that cannot be decoded, the reason, and
// then leaves `picture` unchanged.
std::string ShrinkPicture(TTagPicture& picture, int maxSide, int jpegQuality);

// The cover file `from` (at most kMaxPictureBytes are read) shrunk as above and written to `to`
// through the write gate and the atomic writer. Returns "" or the reason, naming the file.
std::string ShrinkCoverFile(const std::string& from, const std::string& to, int maxSide,
                            int jpegQuality);
