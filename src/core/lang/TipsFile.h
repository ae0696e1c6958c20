#pragma once
// The tips of the day: a text file with one tip per line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lines of the text: lines end with CR LF, LF or CR; a NUL ends the text; every line, an
// empty one too, is a tip, and a line end after the last line adds none. A leading UTF-8 byte
// order mark is not part of the first tip.
std::vector<std::string> SplitTipLines(std::string_view text);

// The tips of a file; nullopt when the file cannot be read.
std::optional<std::vector<std::string>> ReadTipsFile(const std::filesystem::path& path);
