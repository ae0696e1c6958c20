#pragma once
// Presence of the 128-byte ID3v1 tag at the end of a file; its texts are not read.
#include <string>

class TId3v1Tag {
public:
    static constexpr int TagSize = 128;

    bool TagPresent = false;

    // False when the file cannot be opened or is shorter than 128 bytes. Never throws.
    bool Load(const std::string& path);
    void Clear() { TagPresent = false; }
};
