#include "core/io/FileSize.h"

#include <cstdio>
#include <sys/stat.h>

uint64_t FindFileSize(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    // A folder's directory entry carries no size of its own.
    if (S_ISDIR(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

std::string FileSizeText(int64_t size) {
    if (size < 1024) return std::to_string(size) + "Bytes";
    int64_t divisor = 1024;
    const char* unit = "KB";
    if (size >= 1073741824) {
        divisor = 1073741824;
        unit = "GB";
    } else if (size >= 1048576) {
        divisor = 1048576;
        unit = "MB";
    }
    // Truncated, never rounded up, and always a "." whatever the locale.
    const int64_t hundredths = (size % divisor) * 100 / divisor;
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%02lld%s", static_cast<long long>(size / divisor),
                  static_cast<long long>(hundredths), unit);
    return text;
}
