#pragma once
// Small text helpers shared by the readers and the write gate.
#include <cstdint>
#include <string>

// `cp` as UTF-8 at the end of `out`.
void AppendUtf8(std::string& out, uint32_t cp);
// ASCII letters as capitals, every other byte as it is (sheets' keywords and file names).
std::string AsciiUpper(std::string text);
