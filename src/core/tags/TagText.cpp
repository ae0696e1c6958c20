/*
 * Turns raw 8-bit tag bytes into UTF-8 strings. TagTextFromBytes cuts and trims the bytes first,
 * then lets IsValidUtf8 decide whether they stay as they are or go through Windows1252ToUtf8,
 * which finds a code point for each byte and has AppendUtf8 encode it. Nothing is shared but a
 * constant table, so the order of calls does not matter.
 */
#include "core/tags/TagText.h"

#include <algorithm>

bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<uint8_t>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is invalid; this also keeps s[i + k] below
        // within bounds.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 << 6 | 0x29 gives
            // 0xE9.
            cp = cp << 6 | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

namespace {
// Code points of 0x80..0x9F in Windows-1252; 0xFFFD where the code page defines none.
constexpr uint16_t k1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Writes three bytes at most, so cp must not exceed 0xFFFF; the uint16_t table and single bytes
// keep to that.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

std::string Windows1252ToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (const char ch : s) {
        const auto c = static_cast<uint8_t>(ch);
        // Outside 0x80..0x9F a byte equals its code point: 0xE9 is U+00E9 and becomes C3 A9.
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? k1252High[c - 0x80] : c);
    }
    return out;
}

std::string TagTextFromBytes(const uint8_t* data, size_t size) {
    const uint8_t* end = std::find(data, data + size, uint8_t{0});
    std::string s(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return IsValidUtf8(s) ? s : Windows1252ToUtf8(s);
}
