/*
 * Runs a test body in a forked child that is first put under some condition, and brings the body's
 * text back through a pipe. RunInChild does the forking, reading and waiting; the public functions
 * differ only in the setup they hand it, which runs in the child before the body. A report is one
 * marker byte followed by text. Whatever the body changes in memory stays in the child, so the
 * returned text is how it passes on a result.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tsln::test {

namespace {

// Marks the first byte of the child's report: 'R' ran, 'S' could not set up.
constexpr char kRan = 'R';
constexpr char kSkipped = 'S';

// A pipe may take only part of the text, so the loop goes on from where the last write stopped.
// Any error but EINTR ends it without notice, and the reader then gets a shorter report.
void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Sends the text in a single write, since the kernel takes a user or group map only as one whole
// write. Without O_CREAT a missing file is a failure.
bool WriteTextFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// `setup` runs first in the child and returns an empty text, or why the condition is not there.
ChildOutcome RunInChild(const std::function<std::string()>& setup,
                        const std::function<std::string()>& body) {
    int fds[2];
    // Close-on-exec keeps the write end out of programs the body starts; one that outlived the
    // child would otherwise hold the parent's read open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {false, "pipe failed", false};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, "fork failed", false};
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        try {
            const std::string why = setup();
            if (!why.empty())
                report = kSkipped + why;
            else
                report = kRan + body();
        } catch (const std::exception& e) {
            // The marker is made a string first, because adding a char to a literal would only
            // move the pointer. An exception out of setup() ends up here too and counts as ran.
            report = std::string(1, kRan) + "uncaught exception: " + e.what();
        }
        WriteAll(fds[1], report);
        // No exit handlers: the parent's objects (temporary folders, test state) are not ours.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    // Reads to the end before waiting: a child with a report larger than the pipe holds blocks in
    // write until someone reads, so waiting first would hang both.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        report.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    // The child's own path ends in _exit(0), so any other status means the body died or left
    // early, before its report was written.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.ran = true;
        outcome.crashed = true;
        outcome.text = WIFSIGNALED(status)
                           ? "child killed by signal " + std::to_string(WTERMSIG(status))
                           : "child exit " + std::to_string(WEXITSTATUS(status));
        return outcome;
    }
    // "Rok" gives ran with the text "ok"; "Sno root" gives not ran with the text "no root".
    outcome.ran = !report.empty() && report[0] == kRan;
    outcome.text = report.empty() ? "no report" : report.substr(1);
    return outcome;
}

std::string DropPrivileges() {
    if (::geteuid() != 0) return {};
    const gid_t nobody = 65534;
    // The user id goes last, because without root the groups could no longer be changed. Setting
    // real, effective and saved ids together leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
        return std::string("cannot become an unprivileged user: ") + std::strerror(errno);
    return {};
}

std::string PrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without root, a user namespace of our own may still allow a private mount.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no private mount namespace: ") + std::strerror(errno);
        // An unprivileged process may write gid_map only after setgroups is denied, so this comes
        // first. With uid 1000 the user map reads "0 1000 1": one id, 1000 outside, is root
        // inside.
        WriteTextFile("/proc/self/setgroups", "deny");
        if (!WriteTextFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteTextFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user into a user namespace";
    }
    // Nothing mounted here may reach the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    return {};
}

} // namespace

ChildOutcome RunUnprivileged(const std::function<std::string()>& body) {
    return RunInChild(DropPrivileges, body);
}

ChildOutcome RunUnprivileged(const std::filesystem::path& program,
                             const std::function<std::string()>& body) {
    return RunInChild(
        [&]() -> std::string {
            // Must precede the access check, which asks with the real user id and would otherwise
            // answer for root.
            if (std::string why = DropPrivileges(); !why.empty()) return why;
            // A checkout in a private folder (mktemp -d makes one) keeps the build from others.
            if (::access(program.c_str(), X_OK) != 0)
                return "an unprivileged user cannot run " + program.string() + ": " +
                       std::strerror(errno);
            return {};
        },
        body);
}

ChildOutcome RunWithSmallDisk(const std::filesystem::path& dir, size_t bytes,
                              const std::function<std::string()>& body) {
    return RunInChild(
        [&]() -> std::string {
            if (std::string why = PrivateMountNamespace(); !why.empty()) return why;
            const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
            // Nothing unmounts this: the mount goes away with the namespace when its last process
            // ends.
            if (::mount("tsln-small-disk", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.c_str()) != 0)
                return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return {};
        },
        body);
}

} // namespace tsln::test
