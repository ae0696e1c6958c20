#include "core/decode/SndfileReader.h"

#include "core/Errors.h"
#include "core/io/ReadOnlyFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libsndfile words its reasons "Error : flac decoder lost sync." and the like.
std::string Reason(const char* text) {
    std::string why = text ? text : "";
    if (why.rfind("Error : ", 0) == 0) why.erase(0, 8);
    while (!why.empty() && (why.back() == '.' || why.back() == ' '))
        why.pop_back();
    return why;
}

} // namespace

// libsndfile reads through these callbacks rather than being handed the descriptor: given one,
// it closes it itself when it refuses a file, even when told not to, and our own close then hit
// whatever file another thread had opened under the same number in between (a worker's MP3,
// written to or read from as if it were this source).
struct TSndfileIo {
    static TSndfileReader& Of(void* user) { return *static_cast<TSndfileReader*>(user); }
    static sf_count_t Length(void* user) { return Of(user).size_; }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        TSndfileReader& r = Of(user);
        const int64_t base = whence == SEEK_CUR ? r.offset_ : whence == SEEK_END ? r.size_ : 0;
        const int64_t to = base + offset;
        if (to < 0) return -1;
        r.offset_ = to;
        return to;
    }
    static sf_count_t Read(void* buffer, sf_count_t count, void* user) {
        TSndfileReader& r = Of(user);
        if (count <= 0) return 0;
        auto* out = static_cast<unsigned char*>(buffer);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(r.fd_, out + done, size_t(count - done), off_t(r.offset_));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
            r.offset_ += n;
        }
        return done;
    }
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* user) { return Of(user).offset_; }
};

TSndfileReader::TSndfileReader(const std::string& path, const TAudioHeader& header)
    : path_(path), typeName_(AudioFormatName(header.Format)) {
    // Opened by us so that only a regular file is read and the descriptor is closed on exec.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        throw EFOpenError("Cannot open file " + path_ + ": " + WhyNotReadable(path_));
    }
    SF_INFO info{};
    std::string refused;
    {
        // libsndfile keeps the reason a file was refused in one place for the whole process:
        // with several files opening at once it could otherwise be another file's.
        static std::mutex opening;
        std::lock_guard lock(opening);
        size_ = static_cast<int64_t>(st.st_size);
        SF_VIRTUAL_IO io{&TSndfileIo::Length, &TSndfileIo::Seek, &TSndfileIo::Read,
                         &TSndfileIo::Write, &TSndfileIo::Tell};
        file_ = sf_open_virtual(&io, SFM_READ, &info, this);
        if (!file_) refused = Reason(sf_strerror(nullptr));
    }
    if (!file_) {
        Close();
        throw ELameError(Damaged(refused));
    }
    if (info.channels < 1 || info.channels > 2) {
        const int channels = info.channels;
        Close();
        throw ELameError("Unsupported " + typeName_ + " format: " + std::to_string(channels) +
                         " channels");
    }
    if (info.samplerate <= 0) {
        Close();
        throw ELameError("Unsupported " + typeName_ + " format: sample rate 0");
    }
    if (unsigned(info.samplerate) < kLowestInputRate ||
        unsigned(info.samplerate) > kHighestInputRate) {
        const unsigned rate = unsigned(info.samplerate);
        Close();
        throw ELameError("Unsupported " + typeName_ + " format: " + RateOutOfBounds(rate));
    }
    channels_ = static_cast<uint16_t>(info.channels);
    rate_ = static_cast<uint32_t>(info.samplerate);
    // libsndfile says "as long as there is" for a stream whose length it cannot know.
    total_ = info.frames >= 0 && info.frames < SF_COUNT_MAX ? info.frames : UnknownLength;
    // Where the header states a longer length of its own, a shorter decode is damage, not the
    // end: libsndfile stops quietly at a broken Ogg page or inside an AIFF cut short.
    if (header.SampleFrames > 0 &&
        (total_ == UnknownLength || static_cast<uint64_t>(total_) < header.SampleFrames))
        total_ = static_cast<int64_t>(header.SampleFrames);
}

TSndfileReader::~TSndfileReader() {
    Close();
}

void TSndfileReader::Close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string TSndfileReader::Damaged(const std::string& why) const {
    return "Read Error: " + path_ + ": the " + typeName_ + " stream is damaged or cut short (" +
           why + ")";
}

size_t TSndfileReader::Read(float* out, size_t frames) {
    const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
        throw ELameError(Damaged(Reason(sf_strerror(file_))));
    }
    // LAME aborts the process on NaN and misbehaves beyond full scale.
    for (size_t i = 0, n = static_cast<size_t>(got) * channels_; i < n; ++i) {
        const float v = out[i];
        out[i] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
    position_ += got;
    if (got == 0) {
        if (total_ != UnknownLength && position_ < total_)
            throw ELameError(Damaged("it ends before its stated length"));
        if (total_ == UnknownLength && position_ == 0)
            throw ELameError("Read Error: " + path_ + ": no sound could be decoded");
    }
    return static_cast<size_t>(got);
}

void TSndfileReader::Seek(int64_t frame) {
    if (sf_seek(file_, frame, SEEK_SET) < 0)
        throw ELameError("Read Error: " + path_ + ": cannot move to sample frame " +
                         std::to_string(frame) + ": " + sf_strerror(file_));
    position_ = frame;
}
