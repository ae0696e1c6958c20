#pragma once
// Program-wide records and globals, and the routines that load and save them. The routines on the
// globals are thin wrappers over functions that take the record and path as arguments, so tests
// and the CLI need no globals.

#include "core/settings/OptionWords.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

// Whether "Split long files across cores" is on where the settings do not say. Measured on two
// idle cores, a long file encodes about twice as fast split, within a hundredth of a per cent of
// the size and with under 15 MB of memory.
inline constexpr bool kSplitLongByDefault = true;

// The bitrates in kbit/s a user can choose (the options dialog's track bar, the CLI's --bitrate).
inline constexpr std::array<int32_t, 18> BitrateSteps = {
    8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

// The maximum VBR bitrates in kbit/s a user can choose (no 112). The settings file stores the
// position in this list ("MaxBitrate=16" is 320 kbit/s).
inline constexpr std::array<int32_t, 17> MaxBitrateList = {8,  16,  24,  32,  40,  48,  56,  64, 80,
                                                           96, 128, 144, 160, 192, 224, 256, 320};

struct TOptionRecord {
    int32_t OptionsPage = 0;
    std::string DefaultDirectory;
    int32_t CurrentBitrate = 0; // kbit/s, with VBR off
    // kbit/s: the highest VBR may use, one of MaxBitrateList; 0 for none of them (a stored
    // position outside the list), which encodes as 320. A record made in code keeps what the
    // list's first position meant.
    int32_t VBRMaxBitrate = MaxBitrateList.front();
    bool DisableVBR = false;
    int32_t VBRQuality = 0; // 0 (best) .. 9
    TChannelMode Mode = TChannelMode::Stereo;
    TQualityPreset Quality = TQualityPreset::High; // what a value the table lacks stands for
    int32_t SampleRate = 0; // Hz; 0: the source's own rate, or the nearest one an MP3 can have
    bool Original = false;
    bool CRC = false;
    bool Private = false;
    bool Copyright = false;
    bool DisableVBRTag = false;
    // The keys from here on came after the first thirteen and are saved after them.
    // The tags of a WAV go into its MP3 (as ID3v2.4, or v2.3).
    bool CopyTags = true;
    bool ID3v23 = false;
    bool CoverFiles = true; // a cover image beside a source without a picture goes into its MP3
    bool SplitLong = kSplitLongByDefault;            // a long file may take more than one core
    TExistingRule Existing = TExistingRule::Replace; // if the MP3 file exists
    int32_t Jobs = 0;                                // files converted at once; 0: one per core
    bool Verify = true; // each MP3 is checked before it replaces anything
    // The check decodes every frame as well; otherwise it walks the frames and holds them to the
    // information frame's counts and checksum, which catches damage and cut files for a
    // hundredth of the cost.
    bool VerifyFull = false;
    // A verified item's source goes to the user's Trash (never for an unverified one).
    bool TrashSource = false;
    // The lowest bitrate VBR may use, in kbit/s. Earlier versions used CurrentBitrate for it,
    // so a settings file without this key but with that one keeps meaning what it did.
    int32_t VBRMinBitrate = 8; // the lowest step: the quality alone decides
    TReplayGainScope ReplayGain = TReplayGainScope::TrackAndAlbum;
    TApplyGain ApplyGain = TApplyGain::Off;
};

struct TConvertRecord {
    bool ShowOptions = false;
    bool ConvertPending = false;
    int32_t Action = 0;
    std::string OutputDir;
    std::string SourceFile;
    std::string ResultStatus;
    bool KeepStructure = false; // with an OutputDir: outputs keep their place below their folder
    std::string NamePattern{};  // empty: each output is named after its source
    bool PortableNames = true;
    bool WritePlaylist = false; // one playlist per run, in the output folder
    // The item whose output the convert dialog shows as an example (the first selected one).
    std::string ExampleSource{}, ExampleAddedFrom{};
    // Set when the convert dialog is left for the options dialog: the next showing takes up the
    // choices the user had made (OutputDir, the folder and name choices below) instead of the
    // remembered ones.
    bool HoldChoices = false;
    bool UseBelow = false;
    bool NameByPattern = false;
};

extern const std::string HomePageAddress;
extern const std::string FAQPageAddress;
extern const std::string SupportMailAddress;
extern const std::string ProductName; // "Tessaline"

// --- settings file -----------------------------------------------------------------------------
// Path of the settings file for a program folder: <appDir>/tsln.ini where the program may keep it
// there (the build tree, a portable copy, or a tsln.ini that is already there and can be
// replaced); otherwise, as for an installed copy in a read-only folder, the per-user file
// $XDG_CONFIG_HOME/tessaline/tsln.ini (default ~/.config/tessaline/tsln.ini), whose folder is
// created so that the first write succeeds.
std::filesystem::path SettingsFileFor(const std::string& appDir);

// How a choice's field and its stored text turn into each other. Load gets the stored text (for
// a key stored as a number, the number as the integer rule read it) and sets the field, taking
// the option's fallback for a text the table lacks.
struct TChoiceCodec {
    void (*Load)(TOptionRecord& options, const std::string& stored);
    std::string (*Save)(const TOptionRecord& options);
};

// A choice stored as its table's word; a word the table lacks loads as `Fallback`.
template <auto Field, const auto& Table, auto Fallback> constexpr TChoiceCodec WordCodec() {
    return {[](TOptionRecord& o, const std::string& stored) {
                o.*Field = FromStored(Table, stored).value_or(Fallback);
            },
            [](const TOptionRecord& o) { return std::string(WordOf(Table, o.*Field).Stored); }};
}

// MaxBitrate is stored as a position in MaxBitrateList; the record holds the kbit/s.
int32_t MaxBitrateFromPosition(int32_t position); // 0 for a position outside the list
int32_t MaxBitratePosition(int32_t kbit);         // -1 for a rate the list lacks

// ReplayGain's stored numbers are held to the range: above it is track and album, below it off,
// as the run and the encoder have always taken them.
inline constexpr TChoiceCodec ReplayGainCodec = {
    [](TOptionRecord& o, const std::string& stored) {
        const int n = std::stoi(stored);
        o.ReplayGain = n <= 0   ? TReplayGainScope::Off
                       : n == 1 ? TReplayGainScope::Track
                                : TReplayGainScope::TrackAndAlbum;
    },
    [](const TOptionRecord& o) {
        return std::string(WordOf(ReplayGainWords, o.ReplayGain).Stored);
    }};

inline constexpr TChoiceCodec MaxBitrateCodec = {
    [](TOptionRecord& o, const std::string& stored) {
        o.VBRMaxBitrate = MaxBitrateFromPosition(std::stoi(stored));
    },
    [](const TOptionRecord& o) { return std::to_string(MaxBitratePosition(o.VBRMaxBitrate)); }};

// The "Option" section: every key with its field of the record and its default, declared once and
// read by both LoadOptionsFrom and SaveOptionsTo (and the presets). A new option is one row here
// (and its field).
struct TOptionKey {
    enum class Kind { Text, Integer, Boolean, Choice };
    constexpr TOptionKey(const char* name, std::string TOptionRecord::*field, const char* def)
        : Name(name), Type(Kind::Text), TextField(field), TextDefault(def) {}
    constexpr TOptionKey(const char* name, int32_t TOptionRecord::*field, int32_t def)
        : Name(name), Type(Kind::Integer), IntegerField(field), IntegerDefault(def) {}
    constexpr TOptionKey(const char* name, bool TOptionRecord::*field, bool def)
        : Name(name), Type(Kind::Boolean), BooleanField(field), BooleanDefault(def) {}
    // A choice stored as a word (read by the text rule; `def` the stored word).
    constexpr TOptionKey(const char* name, TChoiceCodec codec, const char* def)
        : Name(name), Type(Kind::Choice), TextDefault(def), Codec(codec) {}
    // A choice stored as a number (read by the integer rule).
    constexpr TOptionKey(const char* name, TChoiceCodec codec, int32_t def)
        : Name(name), Type(Kind::Choice), IntegerDefault(def), Codec(codec), StoredAsNumber(true) {}

    const char* Name; // as stored in the file
    Kind Type;
    std::string TOptionRecord::*TextField = nullptr;
    const char* TextDefault = nullptr; // nullptr: the program folder's default output folder
    int32_t TOptionRecord::*IntegerField = nullptr;
    int32_t IntegerDefault = 0;
    bool TOptionRecord::*BooleanField = nullptr;
    bool BooleanDefault = false;
    TChoiceCodec Codec{};
    bool StoredAsNumber = false;
};

// The names are the ones files have always held, misspellings ("CurentBitrate", "FPrivate",
// "DisableVRETag") included: they are the keys, not old spellings of them.
inline constexpr TOptionKey OptionKeys[] = {
    {"DefaultDirectory", &TOptionRecord::DefaultDirectory, nullptr},
    {"CurentBitrate", &TOptionRecord::CurrentBitrate, 128},
    {"MaxBitrate", MaxBitrateCodec, 16},
    {"DisableVBR", &TOptionRecord::DisableVBR, false},
    {"VBRQuality", &TOptionRecord::VBRQuality, 4},
    {"Mode", WordCodec<&TOptionRecord::Mode, ChannelModeWords, TChannelMode::Stereo>(), "STEREO"},
    // A word the table lacks is the dialog's first item, high quality.
    {"Quality", WordCodec<&TOptionRecord::Quality, QualityPresetWords, TQualityPreset::High>(),
     "NORMAL_QUALITY"},
    {"SampleRate", &TOptionRecord::SampleRate, 0},
    {"Original", &TOptionRecord::Original, false},
    {"CRC", &TOptionRecord::CRC, true},
    {"FPrivate", &TOptionRecord::Private, false},
    {"Copyright", &TOptionRecord::Copyright, false},
    {"DisableVRETag", &TOptionRecord::DisableVBRTag, false},
    {"CopyTags", &TOptionRecord::CopyTags, true},
    {"ID3v23", &TOptionRecord::ID3v23, false},
    {"CoverFiles", &TOptionRecord::CoverFiles, true},
    {"SplitLong", &TOptionRecord::SplitLong, kSplitLongByDefault},
    {"Existing", WordCodec<&TOptionRecord::Existing, ExistingRuleWords, TExistingRule::Replace>(),
     0},
    {"Jobs", &TOptionRecord::Jobs, 0},
    {"Verify", &TOptionRecord::Verify, true},
    {"TrashSource", &TOptionRecord::TrashSource, false},
    // The lowest step, so that the quality alone decides; see OptionMigrations for older files.
    {"VBRMinBitrate", &TOptionRecord::VBRMinBitrate, BitrateSteps.front()},
    {"ReplayGain", ReplayGainCodec, 2},
    // A number the table lacks applies no gain, as the encoder has always taken it.
    {"ApplyGain", WordCodec<&TOptionRecord::ApplyGain, ApplyGainWords, TApplyGain::Off>(), 0},
    {"VerifyFull", &TOptionRecord::VerifyFull, false},
};

// The one place where older settings files are read into today's keys. An entry names a key that
// an older file lacks and the key that held its value then: when a file has no `Key` but has
// `OlderKey`, the option is loaded from `OlderKey`'s value.
struct TOptionMigration {
    const char* Key;
    const char* OlderKey;
};
inline constexpr TOptionMigration OptionMigrations[] = {
    // Before the VBR minimum had a key of its own, VBR used the bitrate (CurentBitrate) as its
    // lowest rate; such a file keeps meaning what it did.
    {"VBRMinBitrate", "CurentBitrate"},
};

// The row of a key of OptionKeys (by its exact name); a name that is no key is a logic error.
const TOptionKey& OptionKeyNamed(const std::string& name);
// A field as the settings file stores it, and a stored text put into the field by the key's rule
// (a text that is not a number gives an integer key its default).
std::string StoredValue(const TOptionRecord& options, const TOptionKey& key);
void SetStoredValue(TOptionRecord& options, const TOptionKey& key, const std::string& stored);
// The default as stored ("" for the program folder's output folder).
std::string StoredDefault(const TOptionKey& key);

// Loads every key of the table (a missing one gets its default); saves them all in one
// replacement of the file, so a failure leaves the file as it was.
TOptionRecord LoadOptionsFrom(const std::filesystem::path& iniPath, const std::string& appDir,
                              int32_t optionsPage = 0);
void SaveOptionsTo(const std::filesystem::path& iniPath, const TOptionRecord& options);

// --- conversion request ------------------------------------------------------------------------
void ResetConvertRecord(TConvertRecord& rec); // ResultStatus is left as it is
