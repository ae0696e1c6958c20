#pragma once
// Presets: named sets of the MP3 options. Four are built in (read-only, their names translated
// through the text table); the user's own live in the settings file, one section each
// ("Preset 1", "Preset 2", ...) holding the name as typed and the option keys as the "Option"
// section stores them, so a name of any spelling survives.
#include "core/lang/Texts.h"
#include "core/settings/Options.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct TPreset {
    std::string Name;               // the built-in's English name, or the user's as typed
    std::optional<TextId> NameText; // a built-in's translated name
    TOptionRecord Options;          // only the fields in PresetKeys count
    // It sets the LoudnessPresetKeys too: a user's preset saved with them.
    bool Loudness = false;
    bool BuiltIn() const { return NameText.has_value(); }
};

// The option keys (OptionKeys names) a preset sets; everything else stays as it was.
inline constexpr const char* PresetKeys[] = {
    "CurentBitrate", "MaxBitrate", "DisableVBR", "VBRQuality", "Mode",      "Quality",
    "SampleRate",    "Original",   "CRC",        "FPrivate",   "Copyright", "DisableVRETag"};

// How loud the MP3s are is a choice about the library rather than about the encoding: a preset the
// user saves keeps it, but a built-in preset (and one saved before these keys) leaves it as the
// user has it.
inline constexpr const char* LoudnessPresetKeys[] = {"ReplayGain", "ApplyGain"};

const std::vector<TPreset>& BuiltInPresets();
// The user's presets from the settings file, in the order saved; sections without a name or with
// a name already taken are passed over.
std::vector<TPreset> LoadUserPresets(const std::filesystem::path& iniPath);
// Replaces every user preset in the file with `presets`, in one write (raises EIniFileException
// as every settings write does, the file then as it was). Names are trimmed; an empty one or one
// with a line break is refused before anything is written.
void SaveUserPresets(const std::filesystem::path& iniPath, const std::vector<TPreset>& presets);
// Built-in ones first, then the user's.
std::vector<TPreset> AllPresets(const std::filesystem::path& iniPath);

// `base` with the preset's fields.
TOptionRecord ApplyPreset(TOptionRecord base, const TPreset& preset);
// Whether the options are what the preset sets (the dialog shows "Custom" when none is).
bool OptionsMatch(const TOptionRecord& options, const TPreset& preset);
// The preset's name exactly, else without regard to case when only one name fits that way.
const TPreset* FindPreset(const std::vector<TPreset>& presets, const std::string& name);
// What it sets, as the flags of `tessaline-cli convert` ("--vbr 0 --max-bitrate 320 ...").
std::string DescribePreset(const TPreset& preset);
// A user preset made of the options.
TPreset PresetFromOptions(const std::string& name, const TOptionRecord& options);
