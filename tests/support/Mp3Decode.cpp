/*
 * Decodes an MP3 through libmpg123 into interleaved float samples and measures the result. The
 * measuring functions take a plain run of samples, which channel() picks out of a decoded file.
 * CountMpegFrames works on the raw bytes instead and needs no decoder.
 */
#include "Mp3Decode.h"

#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tsln::test {

namespace {
DecodedAudio DecodeQuietly(const std::filesystem::path& path, bool quiet);
}

// The end is cut to the frames there are, so a range starting past the end gives an empty result.
std::vector<float> DecodedAudio::channel(int c, size_t from, size_t to) const {
    std::vector<float> out;
    to = std::min(to, frames());
    for (size_t i = from; i < to; ++i)
        out.push_back(samples[i * size_t(channels) + size_t(c)]);
    return out;
}

DecodedAudio DecodeMp3(const std::filesystem::path& path) {
    return DecodeMp3(path, nullptr);
}

DecodedAudio DecodeMp3(const std::filesystem::path& path, std::string* messages) {
    // libmpg123 tells of damage only on stderr; while it decodes, stderr goes to a file.
    std::unique_ptr<FILE, int (*)(FILE*)> log(messages ? std::tmpfile() : nullptr, std::fclose);
    int savedErr = -1;
    if (log) {
        std::fflush(stderr);
        // Keeps a copy of the real stderr to put back later. Descriptor 2 belongs to the whole
        // process, so output of other threads lands in the file too.
        savedErr = ::dup(2);
        ::dup2(::fileno(log.get()), 2);
    }
    DecodedAudio d = DecodeQuietly(path, messages == nullptr);
    if (log) {
        std::fflush(stderr);
        ::dup2(savedErr, 2);
        ::close(savedErr);
        messages->clear();
        std::rewind(log.get());
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, log.get())) > 0)
            messages->append(buf, n);
    }
    return d;
}

namespace {
// Sets ok only after the whole stream has been read; on an error midway the samples decoded so far
// are still returned.
DecodedAudio DecodeQuietly(const std::filesystem::path& path, bool quiet) {
    DecodedAudio d;
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err),
                                                                mpg123_delete);
    if (!mh) return d;
    // Gapless decoding cuts off the encoder's delay and padding where the file records them, so
    // sample counts can be compared with the source.
    mpg123_param(mh.get(), MPG123_ADD_FLAGS,
                 MPG123_FORCE_FLOAT | MPG123_GAPLESS | (quiet ? MPG123_QUIET : 0), 0);
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) return d;
    int encoding = 0;
    if (mpg123_getformat(mh.get(), &d.rate, &d.channels, &encoding) != MPG123_OK) return d;
    // Allows just the format found at the start, so that one rate and channel count describes all
    // samples.
    mpg123_format_none(mh.get());
    mpg123_format(mh.get(), d.rate, d.channels, MPG123_ENC_FLOAT_32);
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(mh.get(), buf.data(), buf.size(), &done);
        const auto* f = reinterpret_cast<const float*>(buf.data());
        // Samples are taken before the result is looked at, since a call can deliver data along
        // with a code other than MPG123_OK.
        d.samples.insert(d.samples.end(), f, f + done / sizeof(float));
        if (r == MPG123_DONE) break;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) return d;
    }
    mpg123_close(mh.get());
    d.ok = true;
    return d;
}
} // namespace

size_t CountMpegFrames(const std::vector<uint8_t>& b) {
    static const int mpeg1Rates[] = {44100, 48000, 32000};
    static const int mpeg1Kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                    112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2Kbps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    size_t count = 0;
    size_t pos = 0;
    // Hops from header to header starting at byte 0, so data with a tag in front counts 0. A last
    // frame cut short still counts if its 4 header bytes are there.
    while (pos + 4 <= b.size() && b[pos] == 0xFF && (b[pos + 1] & 0xE0) == 0xE0) {
        const int version = (b[pos + 1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int brIndex = b[pos + 2] >> 4;
        const int srIndex = (b[pos + 2] >> 2) & 3;
        // Stops at reserved values, and at bitrate index 0 (free format), which gives no length to
        // hop by.
        if (version == 1 || brIndex == 0 || brIndex == 15 || srIndex == 3) break;
        const int rate = mpeg1Rates[srIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
        const int kbps = version == 3 ? mpeg1Kbps[brIndex] : mpeg2Kbps[brIndex];
        const int padding = (b[pos + 2] >> 1) & 1;
        // MPEG-1 at 128 kbps and 44100 Hz: 144000 * 128 / 44100 is 417 in whole numbers, or 418
        // with padding.
        pos += size_t((version == 3 ? 144000 : 72000) * kbps / rate + padding);
        ++count;
    }
    return count;
}

double ToneFrequency(const std::vector<float>& x, long rate) {
    double first = -1, last = -1;
    size_t crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Places the crossing between the two samples by a straight line: -1 at index 4 and 3
            // at index 5 give 4.25.
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 3) return 0;
    // n upward crossings span n - 1 periods: 5 of them from 10 to 90 at 8000 Hz give 4 / 80 * 8000
    // = 400 Hz.
    return double(crossings - 1) / (last - first) * double(rate);
}

double Rms(const std::vector<float>& x) {
    if (x.empty()) return 0;
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

// Takes the largest distance from zero, so -0.5 outweighs 0.25; no samples give 0.
double Peak(const std::vector<float>& x) {
    double p = 0;
    for (float v : x)
        p = std::max(p, std::fabs(double(v)));
    return p;
}

} // namespace tsln::test
