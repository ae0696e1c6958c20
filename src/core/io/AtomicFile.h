#pragma once
// Replacing a file safely, for every writer of the program (settings, MP3 output): the new
// content goes to a temporary file in the target's folder, is synced and put in the target's
// place only when complete. Until Commit succeeds the target stays as it was, and the temporary
// file is removed on every path that does not commit (failure, cancel, exception).
//
//   TAtomicFile out(target);
//   if (int e = out.Create())
//       throw EFCreateError("Cannot create file " + target + ": " + out.Why(e));
//   if (int e = out.Write(data, n)) throw ELameError(FailureText("Write Error", target, e));
//   if (int e = out.Commit()) throw ...;
//
// The calls answer with the system's error number (0 = success) so that each caller raises its
// own message ("Write Error", "Cannot create file") with the reason added.
//
// Where the file system allows it the temporary file has no name at all until the commit, so a
// process killed while writing leaves nothing behind. Elsewhere it is named
// ".tsln-<process id>-<random>.part" (a length of its own, so a target name near the system's
// limit still fits) and held under a lock while its writer lives; the first Create in a folder
// removes such files there whose writer is gone.
#include <cstddef>
#include <cstdint>
#include <string>

class TAtomicFile {
public:
    explicit TAtomicFile(std::string target);
    ~TAtomicFile(); // Discard() unless committed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // A fresh temporary file beside the target, once the write gate (WriteGate.h) has let the
    // target pass: a target that is no regular file is refused (Why() says why), and a symbolic
    // link in its place is replaced by the new file, never written through. It gets the target's
    // permissions and, where the system allows, its owner when the target is a regular file;
    // else those of any new file (0666 less the umask).
    int Create();
    // The reason for a failure's error number: the gate's when it refused the target, else the
    // system's.
    std::string Why(int errorNumber) const;
    // Appends all of `data`, or fails.
    int Write(const void* data, size_t size);
    // Overwrites bytes already written (a header completed at the end).
    int WriteAt(int64_t offset, const void* data, size_t size);
    // Syncs, closes and puts the file in the target's place, replacing what is there.
    int Commit();
    // The same, but only where nothing has the target's name: EEXIST (and the file kept, ready
    // for another name) when something does. Two writers can never both claim one name.
    int CommitNew();
    // Another name for the file, before a commit (the next free name after CommitNew's EEXIST).
    void Retarget(std::string target) { target_ = replaced_ = std::move(target); }
    // Closes and removes the temporary file; the target is untouched.
    void Discard();

    // For a writer that appends to the temporary file itself (split encoding); Write appends
    // after what it wrote.
    int Descriptor() const { return fd_; }
    const std::string& Target() const { return target_; }
    // The path of the temporary file; empty while it has no name.
    const std::string& TemporaryPath() const { return temp_; }
    // A path the written contents can be opened by before Commit, named or not (an unnamed file
    // is reached through /proc).
    std::string ReadablePath() const;
    bool IsOpen() const { return fd_ >= 0; }

    // For tests: temporary files with names even where unnamed ones are possible, as on file
    // systems without them.
    static void AlwaysNameTemporaryFiles(bool named);
    // For fuzzing: no sync to the disk before the commit, which otherwise takes most of the time
    // of a run that writes a small file thousands of times. Nothing else changes.
    static void SkipDiskSync(bool skip);

private:
    int Sync();
    int Place(bool replace);

    std::string target_;
    std::string replaced_; // the name the file takes (the target, or a later number's name)
    std::string refusal_;  // why the gate refused the target at the last Create
    std::string dir_;      // the folder the file goes to, with a trailing "/" (or empty)
    std::string temp_;
    int fd_ = -1;
};

// Removes the temporary files of this naming in `folder` whose writers are gone (killed before
// they could remove them); returns how many. Create does this once per folder and process.
size_t RemoveStaleTemporaryFiles(const std::string& folder);

// "<text>: <path>: <system's reason>", the form of every message about a file that failed; the
// fixed text ("Write Error") stays first so that what callers match on is unchanged.
std::string FailureText(const std::string& designed, const std::string& path, int errorNumber);
// "<text>: <system's reason>", for texts that name the file themselves
// ("Cannot create file <path>").
std::string WithReason(const std::string& text, int errorNumber);
