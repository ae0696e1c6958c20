#pragma once
// The readers work on paths, so each input is written to one scratch file per fuzzing process.
#include <cstddef>
#include <cstdint>
#include <string>

// Replaces the scratch file's content with the input and returns its path.
const std::string& WriteFuzzInput(const uint8_t* data, size_t size);
