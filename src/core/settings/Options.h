#pragma once
// Program-wide records and globals, and the routines that load and save them. The routines on the
// globals are thin wrappers over functions that take the record and path as arguments, so tests
// and the CLI need no globals.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

// Whether "Split long files across cores" is on where the settings do not say. Measured on two
// idle cores, a long file encodes about twice as fast split, within a hundredth of a per cent of
// the size and with under 15 MB of memory.
inline constexpr bool kSplitLongByDefault = true;

struct TOptionRecord {
    int32_t OptionsPage = 0;
    std::string DefaultDirectory;
    int32_t CurrentBitrate = 0;
    int32_t MaxBitrate = 0;
    bool DisableVBR = false;
    int32_t VBRQuality = 0;
    std::string Mode;
    std::string Quality;
    int32_t SampleRate = 0; // 0: the source's own rate, or the nearest one an MP3 can have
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
    bool SplitLong = kSplitLongByDefault; // a long file may take more than one core
    // If the MP3 file exists: 0 replace it, 1 skip the file, 2 skip it if newer than the WAV,
    // 3 keep both (add a number); see ExistingRuleFromIndex.
    int32_t Existing = 0;
    int32_t Jobs = 0; // files converted at once; 0: one per core
    bool Verify = true; // each MP3 is decoded and checked before it replaces anything
    // A verified item's source goes to the user's Trash (never for an unverified one).
    bool TrashSource = false;
    // The lowest bitrate VBR may use, in kbit/s. Earlier versions used CurrentBitrate for it,
    // so a settings file without this key but with that one keeps meaning what it did.
    int32_t VBRMinBitrate = 8; // the lowest step: the quality alone decides
    // Loudness measured while encoding and written as ReplayGain: 0 off, 1 track, 2 track and
    // album (the items of one run that share their folder and album tag).
    int32_t ReplayGain = 2;
    // The audio itself brought to the ReplayGain reference before encoding: 0 off, 1 by each
    // file's track gain, 2 by its album's gain (each file is then read twice).
    int32_t ApplyGain = 0;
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
    // The action a Convert menu item named (-1: none). The dialog shows it, but the action it
    // remembers for the toolbar's Convert stays the user's own choice.
    int32_t MenuAction = -1;
    // For each action position, how many listed audio files it would leave unconverted, so the
    // dialog can say so and offer the action that converts them.
    std::array<size_t, 2> LeftUnconverted{};
};

// The bitrates in kbit/s a user can choose (the options dialog's track bar, the CLI's --bitrate).
inline constexpr std::array<int32_t, 18> BitrateSteps = {
    8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

// Maximum VBR bitrates in kbit/s, indexed by TOptionRecord::MaxBitrate (no 112).
inline constexpr std::array<int32_t, 17> MaxBitrateList = {8,  16,  24,  32,  40,  48,  56,  64, 80,
                                                           96, 128, 144, 160, 192, 224, 256, 320};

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

// The "Option" section: every key with its field of the record and its default, declared once and
// read by both LoadOptionsFrom and SaveOptionsTo. A new option is one row here (and its field).
struct TOptionKey {
    enum class Kind { Text, Integer, Boolean };
    constexpr TOptionKey(const char* name, std::string TOptionRecord::*field, const char* def)
        : Name(name), Type(Kind::Text), TextField(field), TextDefault(def) {}
    constexpr TOptionKey(const char* name, int32_t TOptionRecord::*field, int32_t def)
        : Name(name), Type(Kind::Integer), IntegerField(field), IntegerDefault(def) {}
    constexpr TOptionKey(const char* name, bool TOptionRecord::*field, bool def)
        : Name(name), Type(Kind::Boolean), BooleanField(field), BooleanDefault(def) {}

    const char* Name; // as stored in the file
    Kind Type;
    std::string TOptionRecord::*TextField = nullptr;
    const char* TextDefault = nullptr; // nullptr: the program folder's default output folder
    int32_t TOptionRecord::*IntegerField = nullptr;
    int32_t IntegerDefault = 0;
    bool TOptionRecord::*BooleanField = nullptr;
    bool BooleanDefault = false;
};

inline constexpr TOptionKey OptionKeys[] = {
    {"DefaultDirectory", &TOptionRecord::DefaultDirectory, nullptr},
    {"CurentBitrate", &TOptionRecord::CurrentBitrate, 128},
    {"MaxBitrate", &TOptionRecord::MaxBitrate, 16},
    {"DisableVBR", &TOptionRecord::DisableVBR, false},
    {"VBRQuality", &TOptionRecord::VBRQuality, 4},
    // Joint stereo sounds better at the same size, and LAME itself starts there; a file that
    // already names a mode keeps it, only settings without the key start here.
    {"Mode", &TOptionRecord::Mode, "JOINT_STEREO"},
    {"Quality", &TOptionRecord::Quality, "NORMAL_QUALITY"},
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
    {"Existing", &TOptionRecord::Existing, 0},
    {"Jobs", &TOptionRecord::Jobs, 0},
    {"Verify", &TOptionRecord::Verify, true},
    {"TrashSource", &TOptionRecord::TrashSource, false},
    // The lowest step, so that the quality alone decides; see LoadOptionsFrom for older files.
    {"VBRMinBitrate", &TOptionRecord::VBRMinBitrate, BitrateSteps.front()},
    {"ReplayGain", &TOptionRecord::ReplayGain, 2},
    {"ApplyGain", &TOptionRecord::ApplyGain, 0},
};

// Loads every key of the table (a missing one gets its default); saves them all in one
// replacement of the file, so a failure leaves the file as it was.
TOptionRecord LoadOptionsFrom(const std::filesystem::path& iniPath, const std::string& appDir,
                              int32_t optionsPage = 0);
void SaveOptionsTo(const std::filesystem::path& iniPath, const TOptionRecord& options);

// --- conversion request ------------------------------------------------------------------------
void ResetConvertRecord(TConvertRecord& rec); // ResultStatus is left as it is
