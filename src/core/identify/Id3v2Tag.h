#pragma once
// Presence and size of the ID3v2 tag at the start of a file; the tag's frames are not read.
#include <array>
#include <cstdint>
#include <string>

// Bytes an ID3v2 tag occupies, header and footer included, as its 10-byte header states them; 0
// when `header` is no ID3v2 header. The four size bytes are taken whole, as writers that ignore
// the synchsafe rule state them (so at most about 535 MB).
int64_t Id3v2TagSize(const uint8_t* header);

class TId3v2Tag {
public:
    bool TagPresent = false;
    uint8_t MajorVersion = 0;
    // Bytes the tag occupies at the start of the file, header and footer included; 0 when there
    // is no tag or its stated size is beyond the end of the file.
    int32_t Size = 0;

    struct TagInfoRecord {
        std::array<char, 3> ID{};
        uint8_t Version = 0;
        uint8_t Revision = 0;
        uint8_t Flags = 0;
        std::array<uint8_t, 4> SizeBytes{};
        int64_t FileSize = 0;
    };
    // Scratch record of the latest Load.
    TagInfoRecord TagInfo;

    // False when the file cannot be opened or holds fewer than 10 bytes. Never throws.
    bool Load(const std::string& path);
    void Clear();
};
