#pragma once
// The gate for the formats decoded through libsndfile: FLAC (also behind an ID3v2 tag), AIFF and
// AIFF-C, Ogg Vorbis and Ogg Opus. Reads the stream header (and, for Ogg, the last page for the
// length) with a bounded number of bytes whatever the file's size; never throws, never decodes.
#include <cstdint>
#include <string>

enum class TAudioFormat { None, FLAC, AIFF, OggVorbis, OggOpus };

class TAudioHeader {
public:
    // The last Ogg page is looked for in this many bytes at the file's end (a page is at most
    // 65307 bytes, and a final page is short in practice).
    static constexpr int64_t OggTailSearch = 65536 + 282;

    TAudioFormat Format = TAudioFormat::None;
    uint16_t Channels = 0;
    // The rate the decoder delivers: the stream's own rate; for Opus the original input rate when
    // the decoder can run at it (8, 12, 16, 24 kHz), otherwise 48 kHz.
    uint32_t SampleRate = 0;
    uint16_t BitsPerSample = 0; // FLAC and AIFF; 0 for Ogg
    // Sample frames at SampleRate; 0 when the file does not say (a FLAC stream written without
    // its total, an Ogg file whose last page was not found).
    uint64_t SampleFrames = 0;
    // AIFF-C compression type ("NONE", "sowt", "fl32"...); "NONE" for plain AIFF; else empty.
    std::string Compression;
    // Bytes of an ID3v2 tag in front of a FLAC stream.
    int64_t Id3v2Size = 0;

    // False when the file cannot be opened (or is no regular file); true otherwise, with Format
    // None when its content is none of the four. The fields are cleared for Format None.
    bool Load(const std::string& path);
    void Clear();
    bool Recognised() const { return Format != TAudioFormat::None; }
    double Duration() const; // seconds; 0 when unknown
};

// "FLAC", "AIFF", "OGG", "OPUS" (the list's Type texts) or "" for None.
const char* AudioFormatName(TAudioFormat format);
