#include "core/identify/CueSheet.h"

#include <cstdlib>
#include <string_view>

namespace {

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80         ? 1
                           : (c >> 5) == 6  ? 2
                           : (c >> 4) == 14 ? 3
                           : (c >> 3) == 30 ? 4
                                            : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

} // namespace

// libcue 2.2 keeps what it had built of a sheet it then cannot parse; that is the library's, not
// ours, and would end every run at the first bad sheet.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcue.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Whatever the bytes, the texts that reach tags and file names are UTF-8.
    if (!ValidUtf8(CueTextToUtf8(bytes))) std::abort();
    TCueSheet sheet;
    std::string error;
    const bool ok = ParseCueSheet(bytes, sheet, error);
    // A sheet has tracks and no error; a refusal says why and has no track.
    if (ok != error.empty() || ok == sheet.Tracks.empty()) std::abort();
    for (const TCueTrack& t : sheet.Tracks)
        if (!ValidUtf8(t.Title) || !ValidUtf8(t.Performer) || !ValidUtf8(t.File)) std::abort();
    return 0;
}
