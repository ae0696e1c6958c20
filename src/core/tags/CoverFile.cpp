#include "core/tags/CoverFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An ID3v2 tag's size is a 28-bit number: a larger picture cannot be written into one.
constexpr uintmax_t MaxPicture = (uintmax_t(1) << 28) - 1024;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The MIME type the content says, or "" for anything but JPEG and PNG: a file named ".jpg"
// may be anything, and a player shown garbage as a cover shows nothing or worse.
std::string ImageType(const std::vector<uint8_t>& data) {
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return "image/jpeg";
    if (data.size() >= sizeof png && std::equal(std::begin(png), std::end(png), data.begin()))
        return "image/png";
    return {};
}

} // namespace

bool FindCoverFile(const std::string& sourcePath, TTagPicture& picture) {
    fs::path folder = fs::path(sourcePath).parent_path();
    if (folder.empty()) folder = ".";
    // Exact names by lower case; where two differ only in case, the smaller name, so the choice
    // does not depend on the order the folder lists them in.
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        found.emplace_back(Lower(it->path().filename().string()), it->path());
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const char* stem : {"cover", "folder", "front"}) {
        for (const char* ext : {".jpg", ".jpeg", ".png"}) {
            const std::string wanted = std::string(stem) + ext;
            for (const auto& [lower, path] : found) {
                if (lower != wanted) continue;
                std::error_code sizeEc;
                const uintmax_t size = fs::file_size(path, sizeEc);
                if (sizeEc || size > MaxPicture) continue;
                std::ifstream in(path, std::ios::binary);
                std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
                const std::string type = ImageType(data);
                if (type.empty()) continue;
                picture = {};
                picture.MimeType = type;
                picture.Type = 3;
                picture.Data = std::move(data);
                return true;
            }
        }
    }
    return false;
}
