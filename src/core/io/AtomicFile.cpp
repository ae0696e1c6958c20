#include "core/io/AtomicFile.h"
#include "core/io/WriteGate.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> alwaysNamed{false};
std::atomic<bool> skipSync{false};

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

constexpr const char* kPrefix = ".tsln-";
constexpr const char* kSuffix = ".part";

// A fresh name of this naming in `dir`: the process (so a later run can tell whether its writer
// lives), then a random part (so threads and processes never meet).
std::string TemporaryName(const std::string& dir) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-%016llx%s", kPrefix, static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(rng()), kSuffix);
    return dir + name;
}

// The process a name of this naming was made by; 0 for any other name.
pid_t WriterOf(const char* name) {
    const size_t prefix = std::strlen(kPrefix), suffix = std::strlen(kSuffix);
    const size_t length = std::strlen(name);
    if (length < prefix + suffix + 3 || std::strncmp(name, kPrefix, prefix) != 0 ||
        std::strcmp(name + length - suffix, kSuffix) != 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(name + prefix, &end, 10);
    if (pid <= 0 || *end != '-') return 0;
    for (const char* p = end + 1; p < name + length - suffix; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return 0;
    return static_cast<pid_t>(pid);
}

bool ProcessLives(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Once per folder and process: a batch of thousands of files in one folder reads it once.
void CleanOnce(const std::string& dir) {
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    {
        std::lock_guard lock(mutex);
        if (!cleaned.insert(dir).second) return;
    }
    RemoveStaleTemporaryFiles(dir.empty() ? "." : dir);
}

// Unnamed files need O_TMPFILE from the file system and /proc to give them a name at the end.
bool UnnamedPossible() {
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc && !alwaysNamed.load();
}

std::string ProcPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

TAtomicFile::TAtomicFile(std::string target) : target_(std::move(target)) {}

TAtomicFile::~TAtomicFile() {
    Discard();
}

void TAtomicFile::AlwaysNameTemporaryFiles(bool named) {
    alwaysNamed.store(named);
}

void TAtomicFile::SkipDiskSync(bool skip) {
    skipSync.store(skip);
}

int TAtomicFile::Create() {
    Discard();
    refusal_.clear();
    // No writer gets a descriptor for a target the gate refuses; found now rather than at the
    // rename, after all the work.
    if (std::string why = WhyNotWritable(target_); !why.empty()) {
        refusal_ = std::move(why);
        struct stat st {};
        return ::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : EPERM;
    }
    // A link in the target's place is replaced by the new file, never written through.
    replaced_ = target_;
    const size_t slash = target_.find_last_of('/');
    dir_ = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    struct stat st {};
    const bool exists = ::lstat(target_.c_str(), &st) == 0;
    CleanOnce(dir_);
    int fd = -1;
    if (UnnamedPossible()) {
        fd = ::open(dir_.empty() ? "." : dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Only a file system without unnamed files sends us to a named one; any other failure
        // (no permission, no space) is the answer.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
    }
    if (fd < 0) {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const std::string temp = TemporaryName(dir_);
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
                temp_ = temp;
            else if (errno != EEXIST)
                return LastError();
        }
        if (fd < 0) return EEXIST;
    }
    fd_ = fd;
    // Held while the writer lives, so a later run knows the file is not left over.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    if (exists && S_ISREG(st.st_mode)) {
        // Best effort: a replaced file keeps whose it is and who may read it (the owner first, as
        // a change of owner may clear mode bits).
        (void)::fchown(fd_, st.st_uid, st.st_gid);
        (void)::fchmod(fd_, st.st_mode & 07777);
    }
    return 0;
}

std::string TAtomicFile::Why(int errorNumber) const {
    return refusal_.empty() ? std::strerror(errorNumber) : refusal_;
}

std::string TAtomicFile::ReadablePath() const {
    return temp_.empty() && fd_ >= 0 ? ProcPath(fd_) : temp_;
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
    return Place(true);
}

int TAtomicFile::CommitNew() {
    return Place(false);
}

int TAtomicFile::Sync() {
    // A full disk or a failing device may only answer at the sync or the close.
    if (fd_ >= 0 && !skipSync.load() && ::fsync(fd_) != 0) return LastError();
    // A named file is closed before it takes its place; an unnamed one needs its descriptor to
    // get a name at all.
    if (fd_ >= 0 && !temp_.empty()) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return LastError();
    }
    return 0;
}

int TAtomicFile::Place(bool replace) {
    if (fd_ < 0 && temp_.empty()) return EBADF;
    if (const int e = Sync()) {
        Discard();
        return e;
    }
    int e = 0;
    if (temp_.empty()) {
        // Unnamed: a name in the folder, then (to replace) the rename over the target.
        const std::string self = ProcPath(fd_);
        if (!replace) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, replaced_.c_str(), AT_SYMLINK_FOLLOW) !=
                0)
                return errno == EEXIST ? EEXIST : (e = LastError(), Discard(), e);
        } else {
            for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
                const std::string temp = TemporaryName(dir_);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) ==
                    0)
                    temp_ = temp;
                else if (errno != EEXIST)
                    break;
            }
            if (temp_.empty()) {
                e = LastError();
                Discard();
                return e;
            }
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            e = LastError();
            if (!replace) ::unlink(replaced_.c_str());
            Discard();
            return e;
        }
        if (!replace) return 0;
    }
    if (replace) {
        if (::rename(temp_.c_str(), replaced_.c_str()) != 0) e = LastError();
    } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, replaced_.c_str(),
                           RENAME_NOREPLACE) != 0) {
        e = errno;
        // File systems without the flag: a hard link fails just as surely when the name is taken.
        if (e == EINVAL || e == ENOSYS) {
            e = ::link(temp_.c_str(), replaced_.c_str()) == 0 ? 0 : LastError();
            if (e == 0) ::unlink(temp_.c_str());
        }
        if (e == EEXIST) return EEXIST;
    }
    if (e != 0) {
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

size_t RemoveStaleTemporaryFiles(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return 0;
    size_t removed = 0;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const pid_t writer = WriterOf(entry->d_name);
        // A living writer may be between creating its file and locking it.
        if (writer == 0 || writer == ::getpid() || ProcessLives(writer)) continue;
        const int fd =
            ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        // Still locked: a writer of another machine sharing the folder, or a reused process id.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

std::string FailureText(const std::string& designed, const std::string& path, int errorNumber) {
    return WithReason(designed + ": " + path, errorNumber);
}

std::string WithReason(const std::string& text, int errorNumber) {
    return text + ": " + std::strerror(errorNumber);
}
