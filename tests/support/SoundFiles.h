#pragma once
// Sound files of the formats libsndfile writes (FLAC, AIFF, AIFF-C, Ogg Vorbis, Ogg Opus), made in
// memory from a sine tone, so tests and fuzz seeds carry real encoder output rather than
// hand-made headers.
#include <cstdint>
#include <string>
#include <vector>

namespace tsln::test {

struct SoundShape {
    int format = 0; // SF_FORMAT_* container | encoding
    int channels = 2;
    int rate = 44100;
    double seconds = 0.5;
    double freq = 440;  // Hz; the right channel of a stereo file gets 1.5 times this
    double level = 0.5; // peak, full scale 1.0
};

// The file's bytes; throws std::runtime_error with libsndfile's reason when it refuses.
std::vector<uint8_t> SoundFileBytes(const SoundShape& shape);

// Shorthands for the kinds the tests use.
SoundShape FlacShape(int channels = 2, int rate = 44100, double seconds = 0.5);
SoundShape AiffShape(int channels = 2, int rate = 44100, double seconds = 0.5);
SoundShape AifcFloatShape(int channels = 2, int rate = 44100, double seconds = 0.5);
SoundShape VorbisShape(int channels = 2, int rate = 44100, double seconds = 0.5);
SoundShape OpusShape(int channels = 2, int rate = 48000, double seconds = 0.5);

// Sets the output gain (Q7.8 dB) in the identification header of the Ogg Opus file `opus` (as
// SoundFileBytes makes it) and seals its page again, as an encoder asked for that gain would
// have written it.
void SetOpusOutputGain(std::vector<uint8_t>& opus, int16_t gainQ78);

// A comment header packet as an Ogg Vorbis or Ogg Opus stream carries it: the codec's magic, the
// vendor string and each field ("KEY=value") after its length.
std::vector<uint8_t> OggCommentPacket(bool opus, const std::string& vendor,
                                      const std::vector<std::string>& fields);

// The Ogg Vorbis or Opus file `ogg` (as SoundFileBytes makes it) with its comment header replaced
// by `comment`, paged as an encoder pages a header packet (pages of up to 255 segments, as many
// as it takes); the audio pages follow as they were, renumbered and sealed again.
std::vector<uint8_t> WithOggCommentPacket(const std::vector<uint8_t>& ogg,
                                          const std::vector<uint8_t>& comment);

} // namespace tsln::test
