/*
 * Puts album loudness into a finished MP3 by building a changed copy and committing it over the
 * original. The ID3v2 tag is edited in memory, the first frame is patched if it can take the gain,
 * and the rest is streamed through as it is. The input descriptor only moves forward, so each step
 * must consume exactly its own part before the next begins.
 */
#include "core/encode/ReplayGainFile.h"

#include "core/encode/Mp3Frames.h"
#include "core/io/AtomicFile.h"
#include "core/tags/Id3Tags.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Loops because read may deliver less than asked; reaching the end of the file before n bytes
// counts as failure.
bool ReadAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}
} // namespace

std::string WriteAlbumGain(const std::string& mp3, const TReplayGain& album) {
    Fd in{::open(mp3.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return std::strerror(errno);
    uint8_t header[10];
    if (!ReadAll(in.fd, header, sizeof header)) return "it has no ID3v2 tag";
    const size_t size = Id3v2TagSize(header, sizeof header);
    if (size == 0) return "it has no ID3v2 tag";
    std::vector<uint8_t> tag(size);
    // The header has already been consumed from the descriptor, so it is copied in and only the
    // remainder is read.
    std::memcpy(tag.data(), header, sizeof header);
    if (!ReadAll(in.fd, tag.data() + sizeof header, size - sizeof header))
        return "its ID3v2 tag is cut short";
    if (!SetUserTextsInPlace(tag, {{"REPLAYGAIN_ALBUM_GAIN", GainText(album.Gain)},
                                   {"REPLAYGAIN_ALBUM_PEAK", PeakText(album.Peak)}}))
        return "its ID3v2 tag has no room left";

    TAtomicFile out(mp3);
    if (const int e = out.Create()) return out.Why(e);
    if (const int e = out.Write(tag.data(), tag.size())) return std::strerror(e);
    std::vector<uint8_t> buffer(1 << 16);
    // The information frame right after the tag gets the album's gain too.
    size_t first = 0;
    // 4096 bytes hold any Layer III frame of a standard bitrate (at most 1441 bytes); a shorter
    // file simply ends the loop early.
    while (first < 4096) {
        const ssize_t got = ::read(in.fd, buffer.data() + first, 4096 - first);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::strerror(errno);
        if (got == 0) break;
        first += size_t(got);
    }
    TMp3Frame info;
    // The result is ignored on purpose: without a frame to patch, these bytes are still copied and
    // the tag values still count.
    if (ParseMp3Frame(buffer.data(), first, info))
        SetInfoTagLoudness(buffer.data(), info, nullptr, nullptr, &album.Gain);
    if (const int e = out.Write(buffer.data(), first)) return std::strerror(e);
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::strerror(errno);
        if (got == 0) break;
        if (const int e = out.Write(buffer.data(), size_t(got))) return std::strerror(e);
    }
    if (const int e = out.Commit()) return std::strerror(e);
    return {};
}
