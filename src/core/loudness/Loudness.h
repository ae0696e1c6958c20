#pragma once
// Loudness after ITU-R BS.1770 / EBU R128 (integrated loudness with its gates, true peak), and
// the ReplayGain 2.0 values made from it. A meter hears exactly the samples the
// encoder gets, in the form the source delivers them; a split file has one meter per segment, and
// a track or an album is measured over all its meters together, so nothing is averaged.
#include "core/decode/AudioSource.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TLoudnessMeter {
public:
    // Throws ELameError for a shape that cannot be measured (no channels, a rate under 5 Hz).
    TLoudnessMeter(unsigned channels, unsigned long sampleRate);
    ~TLoudnessMeter();
    TLoudnessMeter(const TLoudnessMeter&) = delete;
    TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

    // `frames` interleaved frames of `form`, as the encoder gets them.
    void Add(TSampleForm form, const void* samples, size_t frames);
    // Frames heard before the first one measured, which another meter measures: they settle the
    // filters to where a meter of the whole input would have them, and count for nothing.
    void Prime(TSampleForm form, const void* samples, size_t frames);
    // The highest true peak of any channel, as a linear ratio to full scale.
    double TruePeak() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    friend std::optional<double> IntegratedLoudness(const std::vector<const TLoudnessMeter*>&);
};

// Integrated loudness in LUFS over all the meters' blocks together (one gate for all of them);
// none for silence or too little sound to gate.
std::optional<double> IntegratedLoudness(const std::vector<const TLoudnessMeter*>& meters);

// One track's measurement: one meter, or one for each segment of a split file.
struct TTrackLoudness {
    std::vector<std::unique_ptr<TLoudnessMeter>> Meters;
    std::vector<const TLoudnessMeter*> Views() const;
};

inline constexpr double kReplayGainReference = -18.0; // LUFS

struct TReplayGain {
    double Gain = 0; // dB to reach the reference
    double Peak = 0; // linear true peak
};

// None when the track (or every track of the album) is silent.
std::optional<TReplayGain> TrackGain(const TTrackLoudness& track);
std::optional<TReplayGain> AlbumGain(const std::vector<const TTrackLoudness*>& tracks);

// The texts players read: "-7.02 dB" and "0.988212".
std::string GainText(double gain);
std::string PeakText(double peak);

// What a track's tag carries; the album pair only once the album is complete.
struct TReplayGainTags {
    std::optional<TReplayGain> Track;
    std::optional<TReplayGain> Album;
};
