/*
 * Works on path strings alone and never touches the disk, so whether a result already exists is
 * for the caller to find out. Two helpers locate the last component and its extension, and the
 * other functions cut or rebuild the path at those positions.
 */
#include "core/io/OutputPath.h"

#include <algorithm>
#include <cctype>

namespace {

size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the extension's "." within path, or npos.
size_t ExtensionStart(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A dot ahead of the name belongs to a folder: in "/a.b/song" the dot is at 2 and the name
    // starts at 5, so there is no extension.
    return dot == std::string::npos || dot < NameStart(path) ? std::string::npos : dot;
}

} // namespace

std::string FileExtension(const std::string& path) {
    const size_t dot = ExtensionStart(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string FileStem(const std::string& path) {
    const size_t start = NameStart(path);
    const size_t dot = ExtensionStart(path);
    return path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

bool IsWavFileName(const std::string& path) {
    std::string ext = FileExtension(path);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".wav";
}

std::string OutputPathFor(const std::string& sourceFile, const std::string& outputDir) {
    if (outputDir.empty()) {
        const size_t dot = ExtensionStart(sourceFile);
        // Without an extension dot is npos, and substr then keeps the whole path.
        return sourceFile.substr(0, dot) + ".mp3";
    }
    return outputDir + "/" + FileStem(sourceFile) + ".mp3";
}

std::string NextNumberedName(const std::string& path) {
    const size_t start = NameStart(path);
    const size_t dot = ExtensionStart(path);
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    std::string stem = path.substr(0, dot);
    unsigned n = 2;
    // " (N)" at the stem's end, N a plain number from 2 on.
    const size_t open = stem.rfind(" (");
    // The size test leaves at least one character between the brackets, so digits[0] below exists;
    // "a ()" fails it.
    if (open != std::string::npos && open >= start && stem.size() > open + 3 &&
        stem.back() == ')') {
        const std::string digits = stem.substr(open + 2, stem.size() - open - 3);
        // At most eight digits, so N + 1 cannot overflow. "/m/a (9).mp3" gives digits "9" and
        // becomes "/m/a (10).mp3", while "a (09)" becomes "a (09) (2)".
        if (digits.size() < 9 && digits[0] != '0' &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            n = unsigned(std::stoul(digits)) + 1;
            stem.erase(open);
        }
    }
    return stem + " (" + std::to_string(n) + ")" + ext;
}
