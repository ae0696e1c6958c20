/*
 * Opens a regular file, notes its size and serves reads by position until it is closed. The
 * descriptor and size are set together once every check has passed, so a failed open leaves the
 * object closed. A separate function repeats the same checks on a path to put a refusal into
 * words.
 */
#include "core/io/ReadOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TReadOnlyFile::~TReadOnlyFile() {
    Close();
}

bool TReadOnlyFile::Open(const std::string& path) {
    // An object used again gives up its earlier file first, even when the new path is then
    // refused.
    Close();
    if (path.empty()) return false;
    // O_NONBLOCK keeps open() itself from waiting for a writer on a FIFO; the type check below
    // then turns such a file away.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // The size as of opening; it does not follow a file that grows later.
    size_ = static_cast<int64_t>(st.st_size);
    return true;
}

void TReadOnlyFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

size_t TReadOnlyFile::ReadAt(int64_t position, void* buffer, size_t count) const {
    if (fd_ < 0 || position < 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // pread may deliver less than asked, hence the loop, and it leaves the descriptor's own
        // offset alone.
        const ssize_t n =
            ::pread(fd_, out + done, count - done, static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes read before the error still count, so a short result does not tell an error
            // from the file's end.
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string WhyNotReadable(const std::string& path) {
    if (path.empty()) return std::strerror(ENOENT);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    ::close(fd);
    return why;
}
