#pragma once
// The readers' one way into a file: opened read-only, closed by the destructor on every path,
// positioned reads only. Refuses anything that is not a regular file, so a named pipe or a device
// dropped on the list can never block or feed the readers endlessly.
#include <cstddef>
#include <cstdint>
#include <string>

class TReadOnlyFile {
public:
    TReadOnlyFile() = default;
    ~TReadOnlyFile();
    TReadOnlyFile(const TReadOnlyFile&) = delete;
    TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

    // False when the path names no regular file that can be opened for reading.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int64_t Size() const { return size_; }
    // Reads up to `count` bytes at `position`; returns the number read (short at the end of the
    // file, 0 on an error or a negative position).
    size_t ReadAt(int64_t position, void* buffer, size_t count) const;

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// Why Open refuses `path`, in the system's words ("No such file or directory", "Permission
// denied", "Is a directory", ...; "not a regular file" for a pipe or a device); empty when it
// would not.
std::string WhyNotReadable(const std::string& path);
