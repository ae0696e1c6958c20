// The encoder's own reading of a WAV file (the chunk walk, the format, the data region) on
// arbitrary bytes, through the real coder: every input is either encoded or refused with one of
// the coder's errors, and either way nothing but a finished output is left in the folder. Inputs
// are kept small (-max_len) so an encode is a few frames at most.
#include "FuzzFile.h"
#include "core/Errors.h"
#include "core/encode/Mp3Encoder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& OutDir() {
    static const fs::path dir = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        const fs::path d = base / ("tsln-fuzz-out-" + std::to_string(::getpid()));
        fs::create_directories(d);
        static const fs::path removeAtExit = d;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return dir;
}

size_t Entries(const fs::path& dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& input = WriteFuzzInput(data, size);
    const fs::path out = OutDir() / "out.mp3";

    TMp3Encoder coder;
    // The last byte also picks the settings, so modes and VBR meet every layout.
    const uint8_t pick = size ? data[size - 1] : 0;
    coder.SetMode(static_cast<TChannelMode>(pick & 3));
    coder.SetEnableVBR(pick & 4);
    coder.SetCRC(pick & 8);
    coder.InputFiles() = {input};
    coder.OutputFiles() = {out.string()};
    bool ended = false;
    coder.OnEndFile = [&](TMp3Encoder&, uint16_t, const std::string&) { ended = true; };
    try {
        coder.Encode();
        if (!ended || !fs::is_regular_file(out) || Entries(OutDir()) != 1) std::abort();
        fs::remove(out);
    } catch (const TslnError& e) {
        // Refused or failed: a message, no output and no temporary file.
        if (ended || std::string(e.what()).empty() || Entries(OutDir()) != 0) std::abort();
    }
    return 0;
}
