#include "core/tags/CoverFile.h"

#include "core/io/ReadOnlyFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

// The file's bytes, or nothing when it cannot be read or holds more than kMaxPictureBytes (its
// size then in `tooLarge`). The size is taken from the open file, and no more than the limit is
// read even if the file grows meanwhile.
std::vector<uint8_t> ReadPicture(const fs::path& path, uint64_t& tooLarge) {
    TReadOnlyFile in;
    if (!in.Open(path.string())) return {};
    if (uint64_t(in.Size()) > kMaxPictureBytes) {
        tooLarge = uint64_t(in.Size());
        return {};
    }
    std::vector<uint8_t> data(static_cast<size_t>(in.Size()));
    data.resize(in.ReadAt(0, data.data(), data.size()));
    return data;
}

} // namespace

bool FindCoverFile(const std::string& sourcePath, TTagPicture& picture, std::string& warning) {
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
                uint64_t tooLarge = 0;
                std::vector<uint8_t> data = ReadPicture(path, tooLarge);
                if (tooLarge && warning.empty())
                    warning = PictureLeftOut("the cover file " + path.string(), tooLarge);
                const std::string type = ImageType(data);
                if (type.empty()) continue;
                picture = {};
                picture.MimeType = type;
                picture.Type = 3;
                picture.Data = std::move(data);
                warning.clear();
                return true;
            }
        }
    }
    return false;
}
