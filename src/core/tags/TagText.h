#pragma once
// Text as tag chunks store it: 8-bit strings that may be UTF-8 or, from field recorders and older
// Windows software, Windows-1252.
#include <cstddef>
#include <cstdint>
#include <string>

bool IsValidUtf8(const std::string& s);
// Windows-1252 bytes as UTF-8 (the five bytes 1252 leaves undefined map to U+FFFD).
std::string Windows1252ToUtf8(const std::string& s);
// A fixed or counted 8-bit string field: cut at its first NUL (a missing terminator is no fault),
// trailing blanks dropped, read as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise.
std::string TagTextFromBytes(const uint8_t* data, size_t size);
