/*
 * Reads a tips file whole, in binary so that line ends arrive unchanged, and splits it into one
 * tip per line.
 */
#include "core/lang/TipsFile.h"

#include <fstream>
#include <iterator>
#include <system_error>

std::vector<std::string> SplitTipLines(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // CR LF counts as one line end: in "a\r\nb" the CR is at 1, start becomes 2 and then 3.
        // Without this step an empty tip would follow each line.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::optional<std::vector<std::string>> ReadTipsFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // Reaching the end of the file does not set bad(); only a real read error does.
    if (f.bad()) return std::nullopt;
    return SplitTipLines(text);
}
