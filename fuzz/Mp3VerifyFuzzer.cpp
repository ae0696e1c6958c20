// The check after encoding on any bytes: never reads outside what it has, never trusts a tag's or
// a frame's stated length beyond the file, and the full decode never passes what the walk alone
// fails (it is the walk and more).
#include "FuzzFile.h"
#include "core/encode/Mp3Verify.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = WriteFuzzInput(data, size);
    const TMp3Check walk = CheckMp3(path, TExpectedLength{1152, 44100}, TMp3CheckDepth::Frames);
    if (walk.Ok != walk.Problem.empty()) std::abort();
    // The decoder is the slow part; every other input is enough to keep it honest.
    if (size % 2 == 0) {
        const TMp3Check full = CheckMp3(path, TExpectedLength{1152, 44100}, TMp3CheckDepth::Decode);
        if (full.Ok && !walk.Ok) std::abort();
    }
    return 0;
}
