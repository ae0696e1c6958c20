/*
 * Takes the first ten bytes of a file, keeps them raw in TagInfo even when the load fails for want
 * of bytes, and derives the tag's presence and size from them.
 */
#include "core/identify/Id3v2Tag.h"

#include "core/io/ReadOnlyFile.h"

#include <cstring>

int64_t Id3v2TagSize(const uint8_t* h) {
    if (std::memcmp(h, "ID3", 3) != 0) return 0;
    // Size bytes 0, 0, 2, 1 give 256 + 1 + 10 = 267, the 10 being the header itself.
    int64_t size = (int64_t{h[6]} << 21) + (int64_t{h[7]} << 14) + (int64_t{h[8]} << 7) + h[9] + 10;
    if (h[5] & 0x10) size += 10; // footer
    return size;
}

void TId3v2Tag::Clear() {
    TagPresent = false;
    MajorVersion = 0;
    Size = 0;
}

bool TId3v2Tag::Load(const std::string& path) {
    Clear();
    TagInfo = TagInfoRecord{};
    uint8_t header[10] = {};
    size_t got = 0;
    {
        TReadOnlyFile file;
        if (!file.Open(path)) return false;
        got = file.ReadAt(0, header, sizeof header);
        TagInfo.FileSize = file.Size();
    }
    std::memcpy(TagInfo.ID.data(), header, 3);
    TagInfo.Version = header[3];
    TagInfo.Revision = header[4];
    TagInfo.Flags = header[5];
    std::memcpy(TagInfo.SizeBytes.data(), header + 6, 4);
    if (got < sizeof header) return false;

    if (const int64_t size = Id3v2TagSize(header)) {
        TagPresent = true;
        MajorVersion = header[3];
        // TagPresent stays true when the size is dropped to 0, so TMpegHeader then searches from
        // offset 0.
        Size = size > TagInfo.FileSize ? 0 : static_cast<int32_t>(size);
    }
    return true;
}
