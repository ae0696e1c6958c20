/*
 * Holds the current input in a file named by process id, so that fuzzers running in parallel stay
 * apart.
 */
#include "FuzzFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

const std::string& WriteFuzzInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* shm = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        const std::string p = (base / ("tsln-fuzz-" + std::to_string(::getpid()))).string();
        // The exit handler needs a copy built before it is registered: path is destroyed before
        // the handler runs.
        static const std::string removeAtExit = p;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        return p;
    }();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    // A write may take fewer bytes than asked; an empty input leaves the truncated file.
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}
