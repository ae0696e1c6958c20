#include "core/tags/OggComments.h"

#include "core/io/ByteOrder.h"
#include "core/tags/TagData.h"

#include <taglib/tbytevector.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t Base64Size(uint64_t bytes) {
    return (bytes + 2) / 3 * 4;
}

constexpr char kPictureKey[] = "METADATA_BLOCK_PICTURE";
constexpr uint64_t kPictureHeaderRoom = 64 * 1024; // type, MIME type, description, dimensions

constexpr size_t kPageHeader = 27;
constexpr size_t kLongestPageHeader = kPageHeader + 255;

// Bytes of one packet within one page: where they lie and whether the packet ends with them.
struct TOggRun {
    uint64_t packet = 0; // the packet's index in the stream
    int64_t at = 0;
    uint64_t size = 0;
    bool ends = false;
};

// The pages of the first logical stream in file order, taken apart into runs of packet bytes. Only
// page headers are read; the walk stops at a page that is damaged or runs past the file's end, and
// after the stream's last page. Pages of other streams are passed over (and noted).
class TOggPageWalker {
public:
    explicit TOggPageWalker(const TReadOnlyFile& in) : in_(in) {}

    bool Next(TOggRun& run) {
        while (segment_ == segments_)
            if (!NextPage()) return false;
        run.packet = packet_;
        run.at = body_;
        run.size = 0;
        run.ends = false;
        while (segment_ < segments_) {
            const uint8_t lacing = lacing_[segment_++];
            run.size += lacing;
            if (lacing < 255) {
                run.ends = true;
                break;
            }
        }
        body_ += int64_t(run.size);
        if (run.ends) ++packet_;
        return true;
    }
    bool OtherStreams() const { return other_; }

private:
    bool NextPage() {
        for (;;) {
            if (last_) return false;
            uint8_t h[kLongestPageHeader];
            const size_t got = Header(next_, h);
            if (got < kPageHeader || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return false;
            const int segments = h[26];
            if (got < kPageHeader + size_t(segments)) return false;
            int64_t bodySize = 0;
            for (int i = 0; i < segments; ++i)
                bodySize += h[kPageHeader + size_t(i)];
            const int64_t body = next_ + int64_t(kPageHeader) + segments;
            if (body + bodySize > in_.Size()) return false;
            const uint32_t serial = ReadLE32(h + 14);
            const uint8_t flags = h[5];
            smallPages_ = body + bodySize - next_ < int64_t(sizeof window_ / 4);
            next_ = body + bodySize;
            if (!started_) {
                if (!(flags & 0x02)) return false; // the stream must begin here
                started_ = true;
                serial_ = serial;
            } else if (serial != serial_) {
                other_ = true;
                continue;
            }
            std::memcpy(lacing_, h + kPageHeader, size_t(segments));
            segments_ = segments;
            segment_ = 0;
            body_ = body;
            last_ = (flags & 0x04) != 0;
            return true;
        }
    }

    // Up to a page header's bytes at `at`. A run of small pages is served from one read.
    size_t Header(int64_t at, uint8_t* out) {
        const int64_t windowEnd = windowAt_ + int64_t(windowSize_);
        const bool inside =
            at >= windowAt_ && at < windowEnd &&
            (at + int64_t(kLongestPageHeader) <= windowEnd || windowEnd == in_.Size());
        if (!inside) {
            windowAt_ = at;
            windowSize_ =
                in_.ReadAt(at, window_, smallPages_ ? sizeof window_ : kLongestPageHeader);
        }
        const size_t from = size_t(at - windowAt_);
        const size_t n = std::min(kLongestPageHeader, windowSize_ - std::min(from, windowSize_));
        std::memcpy(out, window_ + from, n);
        return n;
    }

    const TReadOnlyFile& in_;
    int64_t next_ = 0; // the next page's offset
    bool started_ = false, other_ = false, last_ = false, smallPages_ = false;
    uint32_t serial_ = 0;
    uint8_t lacing_[255] = {};
    int segments_ = 0, segment_ = 0;
    int64_t body_ = 0; // where the current segment starts
    uint64_t packet_ = 0;
    uint8_t window_[4096] = {};
    int64_t windowAt_ = 0;
    size_t windowSize_ = 0;
};

// One packet's bytes as a stream; what is passed over is never read.
class TOggPacketReader {
public:
    TOggPacketReader(const TReadOnlyFile& in, uint64_t packet)
        : in_(in), walk_(in), packet_(packet) {}

    // Up to `n` bytes into `to`, or passed over when `to` is null; the number taken.
    uint64_t Take(void* to, uint64_t n) {
        uint64_t done = 0;
        while (done < n && Fill()) {
            const uint64_t k = std::min(n - done, left_);
            if (to && in_.ReadAt(at_, static_cast<char*>(to) + done, size_t(k)) != k) {
                ended_ = true;
                break;
            }
            at_ += int64_t(k);
            left_ -= k;
            done += k;
        }
        return done;
    }
    bool Number(uint32_t& v) {
        uint8_t b[4];
        if (Take(b, 4) != 4) return false;
        v = ReadLE32(b);
        return true;
    }

private:
    bool Fill() {
        while (left_ == 0) {
            if (ended_ || lastRun_) return false;
            TOggRun run;
            if (!walk_.Next(run) || run.packet > packet_) {
                ended_ = true;
                return false;
            }
            if (run.packet < packet_) continue;
            at_ = run.at;
            left_ = run.size;
            lastRun_ = run.ends;
        }
        return true;
    }

    const TReadOnlyFile& in_;
    TOggPageWalker walk_;
    uint64_t packet_;
    int64_t at_ = 0;
    uint64_t left_ = 0;
    bool lastRun_ = false, ended_ = false;
};

void AppendLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// The bytes of the picture in a picture field of `size` bytes whose first bytes are `head`: what
// its block states, when the block's header lies within `head`; otherwise what its base64 holds.
uint64_t PictureBytes(const std::string& key, const std::string& head, uint64_t size) {
    const uint64_t valueSize = size - std::min<uint64_t>(size, key.size() + 1);
    const uint64_t decoded = valueSize / 4 * 3;
    if (key != kPictureKey || head.size() <= key.size() + 1) return decoded;
    std::string value = head.substr(key.size() + 1);
    value.resize(value.size() / 4 * 4);
    const TagLib::ByteVector block =
        TagLib::ByteVector::fromBase64(TagLib::ByteVector(value.data(), unsigned(value.size())));
    const auto* b = reinterpret_cast<const uint8_t*>(block.data());
    const uint64_t n = block.size();
    uint64_t pos = 4;                      // picture type
    for (int text = 0; text < 2; ++text) { // MIME type, description
        if (pos + 4 > n) return decoded;
        pos += 4 + uint64_t(ReadBE32(b + pos));
    }
    pos += 16; // width, height, depth, colours
    if (pos + 4 > n) return decoded;
    return std::min<uint64_t>(ReadBE32(b + pos), decoded);
}

} // namespace

const TOggCommentLimits kOggCommentLimits = {
    sizeof kPictureKey + Base64Size(kMaxPictureBytes + kPictureHeaderRoom) + (2u << 20),
    1u << 20,
    sizeof kPictureKey + Base64Size(kMaxPictureBytes + kPictureHeaderRoom),
};

bool OggHeadersWithin(const TReadOnlyFile& in, uint64_t bound) {
    TOggPageWalker walk(in);
    uint64_t total = 0;
    for (TOggRun run; walk.Next(run);) {
        if (walk.OtherStreams()) return false;
        total += run.size;
        if (total > bound) return false;
        if (run.packet == 1 && run.ends) return true;
    }
    return !walk.OtherStreams();
}

bool ReadOggComments(const TReadOnlyFile& in, bool opus, const TOggCommentLimits& limits,
                     std::string& body, std::vector<std::string>& warnings) {
    body.clear();
    TOggPacketReader packet(in, 1);
    const char* magic = opus ? "OpusTags" : "\x03vorbis";
    const size_t magicSize = std::strlen(magic);
    char head[8];
    uint32_t vendorSize = 0;
    if (packet.Take(head, magicSize) != magicSize || std::memcmp(head, magic, magicSize) != 0 ||
        !packet.Number(vendorSize))
        return false;
    const uint64_t fileSize = uint64_t(std::max<int64_t>(in.Size(), 0));
    std::string vendor;
    if (vendorSize <= limits.Text && vendorSize <= fileSize) {
        vendor.resize(vendorSize);
        vendor.resize(packet.Take(vendor.data(), vendorSize));
    } else {
        packet.Take(nullptr, vendorSize);
    }
    uint32_t count = 0;
    if (!packet.Number(count)) count = 0;

    // Enough of a field to name it, and to read a picture block's header.
    constexpr uint64_t kHead = 4096;
    std::string fields;
    uint32_t kept = 0;
    uint64_t used = vendor.size();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (!packet.Number(size) || size > fileSize) break;
        std::string field(size_t(std::min<uint64_t>(size, kHead)), '\0');
        if (packet.Take(field.data(), field.size()) != field.size()) break;
        const std::string key = Upper(field.substr(0, field.find('=')));
        const bool picture = key == kPictureKey || key == "COVERART";
        const uint64_t rest = size - field.size();
        if (size <= (picture ? limits.Picture : limits.Text) && used + 4 + size <= limits.Whole) {
            const size_t from = field.size();
            field.resize(size);
            if (packet.Take(field.data() + from, rest) != rest) break;
            AppendLE32(fields, size);
            fields += field;
            ++kept;
            used += 4 + size;
            continue;
        }
        if (picture && size > limits.Picture)
            warnings.push_back(
                PictureLeftOut("a picture in the file", PictureBytes(key, field, size)));
        if (packet.Take(nullptr, rest) != rest) break;
    }
    AppendLE32(body, uint32_t(vendor.size()));
    body += vendor;
    AppendLE32(body, kept);
    body += fields;
    return true;
}
