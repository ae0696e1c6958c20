#pragma once
// Replacing a file safely, for every writer of the program (settings, MP3 output): the new
// content goes to a temporary file in the target's folder, is synced and renamed over the target
// only when complete. Until Commit succeeds the target stays as it was, and the temporary file is
// removed on every path that does not commit (failure, cancel, exception).
//
//   TAtomicFile out(target);
//   if (int e = out.Create()) throw EFCreateError(WithReason("Cannot create file " + target, e));
//   if (int e = out.Write(data, n)) throw ELameError(FailureText("Write Error", target, e));
//   if (int e = out.Commit()) throw ...;
//
// The calls answer with the system's error number (0 = success) so that each caller raises its
// own designed message with the reason added.
#include <cstddef>
#include <cstdint>
#include <string>

class TAtomicFile {
public:
    explicit TAtomicFile(std::string target);
    ~TAtomicFile(); // Discard() unless committed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // A fresh temporary file beside the target (beside the file a symbolic link points to, so the
    // link stays a link). It gets the target's permissions when the target exists, else those of
    // any new file (0666 less the umask).
    int Create();
    // Appends all of `data`, or fails.
    int Write(const void* data, size_t size);
    // Overwrites bytes already written (a header completed at the end).
    int WriteAt(int64_t offset, const void* data, size_t size);
    // Syncs, closes and renames over the target.
    int Commit();
    // Closes and removes the temporary file; the target is untouched.
    void Discard();

    // For a writer that appends to the temporary file itself (split encoding); Write appends
    // after what it wrote.
    int Descriptor() const { return fd_; }
    const std::string& Target() const { return target_; }
    const std::string& TemporaryPath() const { return temp_; }
    bool IsOpen() const { return fd_ >= 0; }

private:
    std::string target_;
    std::string replaced_; // the target with symbolic links followed, fixed at Create
    std::string temp_;
    int fd_ = -1;
};

// "<designed text>: <path>: <system's reason>", the form of every message about a file that
// failed; the designed text stays first so that what callers match on is unchanged.
std::string FailureText(const std::string& designed, const std::string& path, int errorNumber);
// "<text>: <system's reason>", for designed texts that name the file themselves
// ("Cannot create file <path>").
std::string WithReason(const std::string& text, int errorNumber);
