/*
 * Aborts unless loading succeeds for exactly the inputs of 128 bytes or more, tagged or not.
 */
#include "FuzzFile.h"
#include "core/identify/Id3v1Tag.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TId3v1Tag tag;
    const bool loaded = tag.Load(WriteFuzzInput(data, size));
    if (loaded != (size >= 128) || (tag.TagPresent && !loaded)) std::abort();
    return 0;
}
