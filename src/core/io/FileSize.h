#pragma once
// The size column of the file list, shared with the CLI's identify.
#include <cstdint>
#include <string>

uint64_t FindFileSize(const std::string& path); // 0 when there is no such entry
std::string FileSizeText(int64_t size);         // "1023Bytes", "1.00KB", "1.07KB", ...
