/*
 * Hashes a file in pieces of up to 1 MiB, so memory use does not grow with the file's size; a read
 * error drops the partial sum and returns an empty string with the reason in `why`.
 */
#include "core/io/ContentHash.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <memory>
#include <unistd.h>
#include <vector>

std::string ContentHash(const std::string& path, std::string& why) {
    // O_NONBLOCK: a named pipe put where a source was must not hold the sync.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return {};
    }
    std::unique_ptr<GChecksum, void (*)(GChecksum*)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                         g_checksum_free);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            ::close(fd);
            return {};
        }
        g_checksum_update(sum.get(), buffer.data(), got);
    }
    ::close(fd);
    // The text belongs to the checksum, so it is copied into the result before `sum` frees it.
    return g_checksum_get_string(sum.get());
}
