#pragma once
// Runs a piece of a test in a child process under conditions the test process itself must not be
// put into: as an unprivileged user (root ignores file permissions), or with a small disk of its
// own in a private mount namespace. The child reports back through the text it returns.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace tsln::test {

struct ChildOutcome {
    bool ran = false; // false: the condition could not be set up here; `text` says why
    std::string text; // what the body returned, or why it did not run, or how it died
    bool crashed = false;
};

// The body as user and group 65534 (nobody) when the test runs as root; as the current user
// otherwise, who is not privileged anyway.
ChildOutcome RunUnprivileged(const std::function<std::string()>& body);
// The same for a body that starts `program`: ran is false, with the reason, when the unprivileged
// user cannot run it.
ChildOutcome RunUnprivileged(const std::filesystem::path& program,
                             const std::function<std::string()>& body);

// The body with a fresh tmpfs of `bytes` bytes mounted on `dir` (which must exist), seen by the
// child alone. Needs root or unprivileged user namespaces; otherwise ran is false.
ChildOutcome RunWithSmallDisk(const std::filesystem::path& dir, size_t bytes,
                              const std::function<std::string()>& body);

} // namespace tsln::test
