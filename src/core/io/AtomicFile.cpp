#include "core/io/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a symbolic link (or a chain of them) points to; the path itself otherwise.
std::string ResolveLinks(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path; // a dangling link: replaced like any name
    std::string resolved(real);
    std::free(real);
    return resolved;
}

int LastError() {
    return errno != 0 ? errno : EIO;
}

// All of the data through `once` (one write call for the rest, given how much is done), through
// interruptions and short writes; a call that writes nothing means the device is full.
template <typename Once> int WriteFully(const void* data, size_t size, Once once) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = once(p + done, size - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) return ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

TAtomicFile::TAtomicFile(std::string target) : target_(std::move(target)) {}

TAtomicFile::~TAtomicFile() {
    Discard();
}

int TAtomicFile::Create() {
    Discard();
    replaced_ = ResolveLinks(target_);
    const std::string& real = replaced_;
    const size_t slash = real.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
    struct stat st {};
    const bool exists = ::stat(real.c_str(), &st) == 0;
    // Found now rather than at the rename, after all the work.
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
        const std::string temp = dir + "." + name + "." + suffix + ".part";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return LastError();
        }
        fd_ = fd;
        temp_ = temp;
        // Best effort: a replaced file keeps who may read it.
        if (exists && S_ISREG(st.st_mode)) (void)::fchmod(fd_, st.st_mode & 07777);
        return 0;
    }
    return EEXIST;
}

int TAtomicFile::Write(const void* data, size_t size) {
    if (fd_ < 0) return EBADF;
    // Appends at the descriptor's own position, which a writer using Descriptor() moves too.
    return WriteFully(data, size,
                      [this](const uint8_t* p, size_t n, size_t) { return ::write(fd_, p, n); });
}

int TAtomicFile::WriteAt(int64_t offset, const void* data, size_t size) {
    if (fd_ < 0) return EBADF;
    return WriteFully(data, size, [this, offset](const uint8_t* p, size_t n, size_t done) {
        return ::pwrite(fd_, p, n, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
}

int TAtomicFile::Commit() {
    if (fd_ < 0) return EBADF;
    // A full disk or a failing device may only answer at the sync or the close.
    if (::fsync(fd_) != 0) {
        const int e = LastError();
        Discard();
        return e;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int e = LastError();
        Discard();
        return e;
    }
    if (::rename(temp_.c_str(), replaced_.c_str()) != 0) {
        const int e = LastError();
        Discard();
        return e;
    }
    temp_.clear();
    return 0;
}

void TAtomicFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

std::string FailureText(const std::string& designed, const std::string& path, int errorNumber) {
    return WithReason(designed + ": " + path, errorNumber);
}

std::string WithReason(const std::string& text, int errorNumber) {
    return text + ": " + std::strerror(errorNumber);
}
