#pragma once
// Output names built from an item's tags: "{artist}/{album}/[{track:02} - ]{title}". Fields are
// in braces ("{track:02}" pads a number with zeros to two digits); text in square brackets appears
// only when every field inside it has a value; a "/" makes a folder. The result is relative (it
// goes below the output folder, or below the source's folder) and ends in ".mp3".
//
// A value can neither make a folder nor climb out of the base folder: a "/" in a value is
// replaced, and a path component that comes out as "." or ".." is written with underscores.
// Portable names (FAT, exFAT, phones) also replace < > : " \ | ? * and control characters,
// and drop trailing dots and spaces; every component is cut to 255 bytes either way.
#include "core/tags/TagData.h"

#include <string>
#include <vector>

class TNamePattern {
public:
    // The fields a pattern may name, in the order a user is told about them.
    static const std::vector<std::string>& FieldNames();

    // False for a pattern that cannot be used, with `error` saying what is wrong and where
    // (a 1-based character position): an unknown field, an unclosed brace or bracket, a
    // bracket within a bracket, a padding that is no number, an empty pattern.
    bool Parse(const std::string& text, std::string& error);

    // The relative output path for `source` with `tags` (as they go into its ID3 tag).
    std::string Expand(const TTagData& tags, const std::string& source, bool portable) const;

private:
    struct Piece {
        std::string Text;  // literal text when Field is empty
        std::string Field; // a field name
        int Width = 0;     // zero-padding width for numbers
        int Group = -1;    // the bracket group it belongs to, -1 for none
    };
    std::vector<Piece> pieces_;
    int groups_ = 0;
};

// A name component made safe for the file system the rules above describe. Exposed for the
// playlist's file name, which follows the same rules.
std::string SafeNameComponent(const std::string& value, bool portable);
// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t bytes);
