/*
 * Reads the last 128 bytes of a file and records whether they begin with "TAG"; a short read fails
 * the load.
 */
#include "core/identify/Id3v1Tag.h"

#include "core/io/ReadOnlyFile.h"

#include <cstring>

bool TId3v1Tag::Load(const std::string& path) {
    Clear();
    uint8_t tag[TagSize];
    TReadOnlyFile file;
    if (!file.Open(path) || file.Size() < TagSize) return false;
    if (file.ReadAt(file.Size() - TagSize, tag, TagSize) != TagSize) return false;
    TagPresent = std::memcmp(tag, "TAG", 3) == 0;
    return true;
}
