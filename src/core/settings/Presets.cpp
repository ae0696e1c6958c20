/*
 * Supplies the built-in presets, keeps the user's own in numbered sections of the settings file,
 * and applies, compares and describes them. A preset carries a whole option record, but only the
 * keys KeysOf lists for it count. Values pass between records as stored text through StoredValue
 * and SetStoredValue, so they follow the settings file's rules. In a VBR preset CurrentBitrate
 * means the lowest bitrate, which ordinary options keep in VBRMinBitrate; ApplyPreset,
 * OptionsMatch and PresetFromOptions each translate between the two.
 */
#include "core/settings/Presets.h"
#include "core/Errors.h"
#include "core/io/IniFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The blank at the end belongs to the name: the first section is "Preset 1". The same prefix tells
// ReplaceSections which sections to replace.
const char* const SectionPrefix = "Preset ";

const TOptionKey& KeyNamed(const char* name) {
    return OptionKeyNamed(name);
}

// `maxKbit` has to be a rate from MaxBitrateList, because ApplyPreset passes it on as a list
// position and a rate like 112 would arrive as 0. Options not set here keep the record's initial
// values.
TPreset BuiltIn(TextId text, bool vbr, int32_t vbrQuality, int32_t bitrate, int32_t maxKbit,
                TChannelMode mode, TQualityPreset quality, int32_t rate) {
    TPreset p;
    p.Name = TextEntryOf(text).English;
    p.NameText = text;
    TOptionRecord& o = p.Options;
    o.DisableVBR = !vbr;
    o.VBRQuality = vbrQuality;
    o.CurrentBitrate = bitrate;
    o.VBRMinBitrate = bitrate; // a VBR preset's bitrate is its lowest
    o.VBRMaxBitrate = maxKbit;
    o.Mode = mode;
    o.Quality = quality;
    o.SampleRate = rate;
    o.Original = false;
    o.CRC = false;
    o.Private = false;
    o.Copyright = false;
    o.DisableVBRTag = false; // the information frame: exact length for players and the check
    return p;
}

// The keys the preset sets: PresetKeys, and LoudnessPresetKeys where it holds them.
std::vector<const char*> KeysOf(const TPreset& preset) {
    std::vector<const char*> keys(std::begin(PresetKeys), std::end(PresetKeys));
    if (preset.Loudness)
        keys.insert(keys.end(), std::begin(LoudnessPresetKeys), std::end(LoudnessPresetKeys));
    return keys;
}

std::string Trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    // A text of blanks alone ends here; substr would throw if given npos as its start.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Works byte by byte, so a UTF-8 letter of several bytes is not folded as one letter. The lambda
// takes unsigned char because std::tolower is undefined for negative values other than EOF.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

// Built on the first call and kept until the program ends, so pointers that FindPreset returns
// into this list stay valid.
const std::vector<TPreset>& BuiltInPresets() {
    static const std::vector<TPreset> presets = {
        BuiltIn(TextId::PresetArchive, true, 0, 32, 320, TChannelMode::JointStereo,
                TQualityPreset::High, 44100),
        BuiltIn(TextId::PresetTransparent, true, 2, 32, 320, TChannelMode::JointStereo,
                TQualityPreset::High, 44100),
        BuiltIn(TextId::PresetPortable, false, 4, 128, 320, TChannelMode::JointStereo,
                TQualityPreset::Normal, 44100),
        BuiltIn(TextId::PresetSpeech, true, 7, 8, 64, TChannelMode::Mono, TQualityPreset::Voice,
                22050),
    };
    return presets;
}

std::vector<TPreset> LoadUserPresets(const std::filesystem::path& iniPath) {
    std::vector<TPreset> presets;
    if (iniPath.empty()) return presets;
    const IniFile ini(iniPath);
    // Sections are numbered from 1 without gaps, as SaveUserPresets writes them.
    for (int n = 1;; ++n) {
        const std::string section = SectionPrefix + std::to_string(n);
        // The first missing number ends the reading: with sections 1, 2 and 4, the fourth is not
        // seen.
        if (!ini.SectionExists(section)) break;
        const std::string name = Trimmed(ini.ReadString(section, "Name", ""));
        // A section without a name, or whose name is already taken by a built-in or an earlier
        // user preset in any letter case, is passed over, and reading goes on with the next
        // number.
        if (name.empty() || FindPreset(BuiltInPresets(), name) ||
            std::any_of(presets.begin(), presets.end(),
                        [&](const TPreset& p) { return Lower(p.Name) == Lower(name); }))
            continue;
        TPreset p;
        p.Name = name;
        for (const char* keyName : PresetKeys) {
            const TOptionKey& key = KeyNamed(keyName);
            SetStoredValue(p.Options, key, ini.ReadString(section, keyName, StoredDefault(key)));
        }
        // One loudness key with a value is enough to make the preset hold them all; those the
        // section lacks then get their stored defaults below.
        for (const char* keyName : LoudnessPresetKeys)
            if (!ini.ReadString(section, keyName, "").empty()) p.Loudness = true;
        if (p.Loudness)
            for (const char* keyName : LoudnessPresetKeys) {
                const TOptionKey& key = KeyNamed(keyName);
                SetStoredValue(p.Options, key,
                               ini.ReadString(section, keyName, StoredDefault(key)));
            }
        presets.push_back(std::move(p));
    }
    return presets;
}

void SaveUserPresets(const std::filesystem::path& iniPath, const std::vector<TPreset>& presets) {
    IniFile::Sections sections;
    for (const TPreset& p : presets) {
        const std::string name = Trimmed(p.Name);
        // Trimmed takes off only blanks and tabs, so a line break can still be here, and it would
        // split the entry in the file. One such name refuses the whole list before anything is
        // written.
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            throw EIniFileException("Unable to write to " + iniPath.string());
        IniFile::Entries entries = {{"Name", name}};
        for (const char* keyName : KeysOf(p))
            entries.emplace_back(keyName, StoredValue(p.Options, KeyNamed(keyName)));
        // Numbering by the sections gathered so far gives 1, 2, 3 without gaps, which
        // LoadUserPresets relies on.
        sections.emplace_back(SectionPrefix + std::to_string(sections.size() + 1),
                              std::move(entries));
    }
    IniFile(iniPath).ReplaceSections(SectionPrefix, sections);
}

// Built-ins come first. The result is a fresh copy, so a pointer FindPreset returns into it lasts
// only as long as the caller's vector.
std::vector<TPreset> AllPresets(const std::filesystem::path& iniPath) {
    std::vector<TPreset> all = BuiltInPresets();
    for (TPreset& p : LoadUserPresets(iniPath))
        all.push_back(std::move(p));
    return all;
}

// Options outside the preset's keys keep what `base` had, except that a VBR preset also sets
// VBRMinBitrate.
TOptionRecord ApplyPreset(TOptionRecord base, const TPreset& preset) {
    for (const char* keyName : KeysOf(preset)) {
        const TOptionKey& key = KeyNamed(keyName);
        SetStoredValue(base, key, StoredValue(preset.Options, key));
    }
    // A VBR preset's bitrate is its lowest, which the options keep apart.
    if (!base.DisableVBR) base.VBRMinBitrate = base.CurrentBitrate;
    return base;
}

bool OptionsMatch(const TOptionRecord& options, const TPreset& preset) {
    for (const char* keyName : KeysOf(preset)) {
        const TOptionKey& key = KeyNamed(keyName);
        // With VBR off its quality and maximum do nothing, and the other way round for nothing:
        // a VBR preset's bitrate is its lowest, so it counts.
        if (options.DisableVBR && preset.Options.DisableVBR &&
            (std::strcmp(keyName, "VBRQuality") == 0 || std::strcmp(keyName, "MaxBitrate") == 0))
            continue;
        // With VBR on, the options' own CurrentBitrate has no say. Options with bitrate 128 and
        // VBR minimum 8 agree here with the speech preset, whose bitrate is 8.
        if (!options.DisableVBR && std::strcmp(keyName, "CurentBitrate") == 0) {
            if (options.VBRMinBitrate != preset.Options.CurrentBitrate) return false;
            continue;
        }
        if (StoredValue(options, key) != StoredValue(preset.Options, key)) return false;
    }
    return true;
}

// An exact name wins at once. Otherwise letter case is ignored, but only a single match counts:
// with "Car" and "CAR" in the list, "car" gives nullptr while "CAR" still finds its own.
const TPreset* FindPreset(const std::vector<TPreset>& presets, const std::string& name) {
    for (const TPreset& p : presets)
        if (p.Name == name) return &p;
    const TPreset* found = nullptr;
    for (const TPreset& p : presets)
        if (Lower(p.Name) == Lower(name)) {
            if (found) return nullptr;
            found = &p;
        }
    return found;
}

// For the speech preset the text starts "--vbr 7 --bitrate 8 --max-bitrate 64 --mode mono
// --quality voice --sample-rate 22050 --no-crc".
std::string DescribePreset(const TPreset& preset) {
    const TOptionRecord& o = preset.Options;
    std::string text;
    if (o.DisableVBR)
        text = "--cbr --bitrate " + std::to_string(o.CurrentBitrate);
    else
        text = "--vbr " + std::to_string(o.VBRQuality) + " --bitrate " +
               std::to_string(o.CurrentBitrate) + " --max-bitrate " +
               std::to_string(o.VBRMaxBitrate != 0 ? o.VBRMaxBitrate : 320);
    text += std::string(" --mode ") + WordOf(ChannelModeWords, o.Mode).Cli;
    text += std::string(" --quality ") + WordOf(QualityPresetWords, o.Quality).Cli;
    // Without the flag the command line keeps each source's rate, as 0 does.
    if (o.SampleRate != 0) text += " --sample-rate " + std::to_string(o.SampleRate);
    // Written both ways: CRC's stored default is on, while those of the four flags below are off.
    text += o.CRC ? " --crc" : " --no-crc";
    if (o.Original) text += " --original";
    if (o.Private) text += " --private";
    if (o.Copyright) text += " --copyright";
    if (o.DisableVBRTag) text += " --no-vbr-tag";
    if (preset.Loudness) {
        text += std::string(" --replaygain ") + WordOf(ReplayGainWords, o.ReplayGain).Cli;
        text += std::string(" --apply-gain ") + WordOf(ApplyGainWords, o.ApplyGain).Cli;
    }
    return text;
}

// The name is trimmed but not checked; SaveUserPresets is what refuses an empty one.
TPreset PresetFromOptions(const std::string& name, const TOptionRecord& options) {
    TPreset p;
    p.Name = Trimmed(name);
    TOptionRecord own = options;
    // A VBR preset keeps its lowest bitrate where its bitrate goes.
    if (!own.DisableVBR) own.CurrentBitrate = own.VBRMinBitrate;
    p.Loudness = true;
    // Applying to a new record drops the options a preset does not hold, such as the output
    // folder. The temporary needs its own `true` for Loudness, or KeysOf would leave the loudness
    // keys out. With VBR on, bitrate 128 and minimum 32, both bitrates end up as 32.
    p.Options = ApplyPreset(TOptionRecord{}, TPreset{"", std::nullopt, own, true});
    return p;
}
