#include "FuzzFile.h"
#include "core/identify/Id3v2Tag.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TId3v2Tag tag;
    const bool loaded = tag.Load(WriteFuzzInput(data, size));
    if (loaded != (size >= 10)) std::abort();
    // The tag never claims more of the file than there is.
    if (tag.Size < 0 || static_cast<size_t>(tag.Size) > size) std::abort();
    if (!tag.TagPresent && tag.Size != 0) std::abort();
    return 0;
}
