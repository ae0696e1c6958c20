#pragma once
// The options that are a choice among a few values: each one's type, and beside it one table that
// gives every value's spelling in the settings file, on tessaline-cli's command line and in the
// dialogs (as the language text shown). The loader, the presets, the CLI and the options dialog
// all read these tables, so a value is spelt in one place only. A table's order is the order
// the dialog lists its values in.
#include "core/lang/Texts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The numbers are the ones the chunk interface's BE_CONFIG::Mode carries.
enum class TChannelMode : int32_t { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

// The numbers are the ones the chunk interface's BE_CONFIG::Preset carries (MPEG_QUALITY).
enum class TQualityPreset : int32_t { Normal = 0, Low = 1, High = 2, Voice = 3 };

// Loudness measured while encoding and written as ReplayGain tags; the album values go to the
// items of one run that share their folder and album tag.
enum class TReplayGainScope : int32_t { Off = 0, Track = 1, TrackAndAlbum = 2 };

// The audio itself brought to the ReplayGain reference before encoding: by each file's own gain,
// or by its album's (each file is then read twice).
enum class TApplyGain : int32_t { Off = 0, Track = 1, Album = 2 };

// What to do when an item's MP3 file exists already.
enum class TExistingRule : int32_t {
    Replace = 0, // convert and replace it: the default, and what an unknown stored value means
    Skip = 1,    // leave it, and the item is skipped
    Update = 2,  // skip when the MP3 file is at least as new as the WAV file, else replace it
    Number = 3,  // keep it and write "name (2).mp3", or the first free number above
};

template <class E> struct TOptionWord {
    E Value;
    const char* Stored; // in the settings file ("Mode=JOINT_STEREO", "Existing=3")
    const char* Cli;    // on the command line ("--mode joint", "--existing number")
    TextId Display;     // in the dialogs
};

// Files have always held these words in capitals; a value in other letters is not one of them.
inline constexpr TOptionWord<TChannelMode> ChannelModeWords[] = {
    {TChannelMode::Stereo, "STEREO", "stereo", TextId::OptModeStereo},
    {TChannelMode::JointStereo, "JOINT_STEREO", "joint", TextId::OptModeJoint},
    {TChannelMode::DualChannel, "DUAL_CHANNEL", "dual", TextId::OptModeDual},
    {TChannelMode::Mono, "MONO", "mono", TextId::OptModeMono},
};

inline constexpr TOptionWord<TQualityPreset> QualityPresetWords[] = {
    {TQualityPreset::High, "HIGH_QUALITY", "high", TextId::OptQualityHigh},
    {TQualityPreset::Normal, "NORMAL_QUALITY", "normal", TextId::OptQualityNormal},
    {TQualityPreset::Low, "LOW_QUALITY", "low", TextId::OptQualityLow},
    {TQualityPreset::Voice, "VOICE_QUALITY", "voice", TextId::OptQualityVoice},
};

inline constexpr TOptionWord<TReplayGainScope> ReplayGainWords[] = {
    {TReplayGainScope::Off, "0", "off", TextId::OptReplayGainOff},
    {TReplayGainScope::Track, "1", "track", TextId::OptReplayGainTrack},
    {TReplayGainScope::TrackAndAlbum, "2", "album", TextId::OptReplayGainAlbum},
};

inline constexpr TOptionWord<TApplyGain> ApplyGainWords[] = {
    {TApplyGain::Off, "0", "off", TextId::OptReplayGainOff},
    {TApplyGain::Track, "1", "track", TextId::OptReplayGainTrack},
    {TApplyGain::Album, "2", "album", TextId::OptApplyGainAlbum},
};

inline constexpr TOptionWord<TExistingRule> ExistingRuleWords[] = {
    {TExistingRule::Replace, "0", "replace", TextId::ExistingReplace},
    {TExistingRule::Skip, "1", "skip", TextId::ExistingSkip},
    {TExistingRule::Update, "2", "update", TextId::ExistingUpdate},
    {TExistingRule::Number, "3", "number", TextId::ExistingNumber},
};

// --- lookups over any of the tables --------------------------------------------------------------

template <class E, size_t N>
const TOptionWord<E>& WordOf(const TOptionWord<E> (&table)[N], E value) {
    for (const TOptionWord<E>& w : table)
        if (w.Value == value) return w;
    return table[0]; // a value made by a cast from outside the type: the table's first
}

// The value with this spelling in the settings file (exact case), none when no value has it.
template <class E, size_t N>
std::optional<E> FromStored(const TOptionWord<E> (&table)[N], std::string_view stored) {
    for (const TOptionWord<E>& w : table)
        if (stored == w.Stored) return w.Value;
    return std::nullopt;
}

// The value with this spelling on the command line, none when no value has it.
template <class E, size_t N>
std::optional<E> FromCli(const TOptionWord<E> (&table)[N], std::string_view cli) {
    for (const TOptionWord<E>& w : table)
        if (cli == w.Cli) return w.Value;
    return std::nullopt;
}

// Every command-line spelling, in the table's order (what a flag accepts).
template <class E, size_t N> std::vector<std::string> CliWords(const TOptionWord<E> (&table)[N]) {
    std::vector<std::string> words;
    for (const TOptionWord<E>& w : table)
        words.emplace_back(w.Cli);
    return words;
}

// The position of a value in its table (the dialog's item), -1 for none.
template <class E, size_t N> int PositionOf(const TOptionWord<E> (&table)[N], E value) {
    for (size_t i = 0; i < N; ++i)
        if (table[i].Value == value) return static_cast<int>(i);
    return -1;
}
