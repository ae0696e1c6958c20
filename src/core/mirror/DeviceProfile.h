#pragma once
// Device profiles: what a phone, a car stereo or an old player needs of its MP3s, in one named
// set, for a mirrored library and for a plain conversion alike. Three are built in; the user's own
// live in the settings file, one section each ("Profile 1", "Profile 2", ...), like the presets.
#include "core/settings/Options.h"
#include "core/tags/OutputTag.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TDeviceProfile {
    std::string Name;
    bool BuiltIn = false;
    // The encoding: VBR at a quality (0 best .. 9 smallest), or a constant bitrate in kbit/s.
    bool Vbr = true;
    int32_t VbrQuality = 2;
    int32_t Bitrate = 192;
    // MP3 sources at or below this bitrate (kbit/s; a VBR file by its average) are copied as they
    // are; above it they are decoded and encoded again.
    int32_t Mp3Cap = 320;
    int32_t SampleRate = 0; // Hz; 0: the source's own
    bool Id3v23 = false;    // ID3v2.3 for devices that read nothing newer, else ID3v2.4
    bool Id3v1 = false;
    int32_t CoverMaxSide = 0; // px, embedded pictures and cover files; 0: as they are
    int32_t CoverJpegQuality = 85;
    // Names safe on FAT and exFAT: no forbidden characters, no two names one by letter case.
    bool FatNames = false;
    int32_t MaxPathLength = 0; // bytes below the destination; 0: no limit
    // The album's gain put into the audio, for devices that ignore ReplayGain tags.
    bool ApplyAlbumGain = false;
};

const std::vector<TDeviceProfile>& BuiltInProfiles();
// The user's profiles from the settings file, in the order saved; a section without a name or
// with a name already taken is passed over.
std::vector<TDeviceProfile> LoadUserProfiles(const std::filesystem::path& iniPath);
// Replaces every user profile in the file in one write (EIniFileException as every settings
// write); an empty name or one with a line break is refused before anything is written.
void SaveUserProfiles(const std::filesystem::path& iniPath,
                      const std::vector<TDeviceProfile>& profiles);
// Built-in ones first, then the user's.
std::vector<TDeviceProfile> AllProfiles(const std::filesystem::path& iniPath);
// The name exactly, else without regard to case.
const TDeviceProfile* FindProfile(const std::vector<TDeviceProfile>& profiles,
                                  const std::string& name);

// `base` with what the profile sets of the encoding.
TOptionRecord ApplyProfile(TOptionRecord base, const TDeviceProfile& profile);
// What the profile adds to the tags the options make.
void ApplyProfileTags(TTagOptions& tags, const TDeviceProfile& profile);
// Everything that shapes an output made with these options and this profile, as one text: a
// mirror converts a file again when it changes.
std::string ProfileFingerprint(const TDeviceProfile& profile, const TOptionRecord& options);
// What it sets, on one line ("VBR 2, MP3 sources up to 320 kbit/s copied, ID3v2.4, ...").
std::string DescribeProfile(const TDeviceProfile& profile);

// The last pairs a user mirrored, newest first (at most kRecentMirrors), for "sync again".
struct TRecentMirror {
    std::string Source, Destination, Profile;
    bool operator==(const TRecentMirror&) const = default;
};
inline constexpr size_t kRecentMirrors = 5;
std::vector<TRecentMirror> LoadRecentMirrors(const std::filesystem::path& iniPath);
// `done` put first, an equal pair (same folders) dropped from further down, the rest kept; one
// write of the settings file (EIniFileException when it cannot be written).
void RememberMirror(const std::filesystem::path& iniPath, const TRecentMirror& done);
