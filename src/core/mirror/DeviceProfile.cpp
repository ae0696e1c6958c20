/*
 * Holds named sets of conversion settings, some built in and some read from numbered ini sections,
 * and copies them into the encoder's options and the tag options. Loading drops names already
 * taken and clamps numbers, so later steps get values within range from the file. A profile and
 * its options can also be condensed into one string for comparison or one line for reading. A
 * short list of recent source and destination pairs is kept in an ini file as well, newest first.
 */
#include "core/mirror/DeviceProfile.h"

#include "core/Errors.h"
#include "core/io/IniFile.h"

#include <algorithm>
#include <cctype>

namespace {

// The trailing space belongs to the prefix: with a number it makes "Profile 1". Loading and saving
// must use the same prefix, or saved profiles are not found again.
const std::string SectionPrefix = "Profile ";

// Works byte by byte. The cast to unsigned char matters because tolower is undefined for negative
// values, which bytes above 127 can be where char is signed.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    // Without this return, a blank string would pass npos to substr, which throws.
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Fields left unset here and in the other two keep the defaults of TDeviceProfile.
TDeviceProfile Phone() {
    TDeviceProfile p;
    p.Name = "Phone";
    p.BuiltIn = true;
    p.Vbr = true;
    p.VbrQuality = 2;
    p.Mp3Cap = 320;
    p.CoverMaxSide = 1000;
    return p;
}

TDeviceProfile CarStereo() {
    TDeviceProfile p;
    p.Name = "Car stereo";
    p.BuiltIn = true;
    p.Vbr = false;
    p.Bitrate = 192;
    p.Mp3Cap = 192;
    p.SampleRate = 44100;
    p.Id3v23 = true;
    p.Id3v1 = true;
    p.CoverMaxSide = 500;
    p.FatNames = true;
    p.ApplyAlbumGain = true;
    return p;
}

TDeviceProfile SmallPlayer() {
    TDeviceProfile p;
    p.Name = "Small player";
    p.BuiltIn = true;
    p.Vbr = true;
    p.VbrQuality = 5;
    p.Mp3Cap = 192;
    p.Id3v23 = true;
    p.CoverMaxSide = 300;
    p.FatNames = true;
    return p;
}

int32_t Clamped(int32_t v, int32_t lo, int32_t hi) {
    return std::clamp(v, lo, hi);
}

} // namespace

// Built on the first call and kept until the program ends, so pointers that FindProfile returns
// into this list stay valid.
const std::vector<TDeviceProfile>& BuiltInProfiles() {
    static const std::vector<TDeviceProfile> profiles = {Phone(), CarStereo(), SmallPlayer()};
    return profiles;
}

// An exact match wins before case is ignored: with "Car" and "car" in the list, "car" finds the
// second and "CAR" finds neither. The result points into `profiles`, so it must not outlive that
// vector or a change to it.
const TDeviceProfile* FindProfile(const std::vector<TDeviceProfile>& profiles,
                                  const std::string& name) {
    for (const TDeviceProfile& p : profiles)
        if (p.Name == name) return &p;
    const TDeviceProfile* found = nullptr;
    for (const TDeviceProfile& p : profiles)
        if (Lower(p.Name) == Lower(name)) {
            if (found) return nullptr; // two fit: neither is meant more than the other
            found = &p;
        }
    return found;
}

// Reads "Profile 1", "Profile 2" and so on up to the first missing number, so a gap hides
// everything after it. A section that is present but rejected only skips to the next number.
std::vector<TDeviceProfile> LoadUserProfiles(const std::filesystem::path& iniPath) {
    std::vector<TDeviceProfile> profiles;
    if (iniPath.empty()) return profiles;
    const IniFile ini(iniPath);
    // Supplies the fallback for each key a section leaves out.
    const TDeviceProfile d;
    for (int n = 1;; ++n) {
        const std::string s = SectionPrefix + std::to_string(n);
        if (!ini.SectionExists(s)) break;
        TDeviceProfile p;
        p.Name = Trimmed(ini.ReadString(s, "Name", ""));
        // Names must be unique regardless of case: a user's "phone" is dropped beside the built-in
        // "Phone", and of two equal user names the lower-numbered section wins.
        if (p.Name.empty() || FindProfile(BuiltInProfiles(), p.Name) ||
            std::any_of(profiles.begin(), profiles.end(),
                        [&](const TDeviceProfile& o) { return Lower(o.Name) == Lower(p.Name); }))
            continue;
        // Values out of range are held to it: a hand-edited file must not make an encoder fail.
        p.Vbr = ini.ReadBool(s, "VBR", d.Vbr);
        p.VbrQuality = Clamped(ini.ReadInteger(s, "VBRQuality", d.VbrQuality), 0, 9);
        p.Bitrate = Clamped(ini.ReadInteger(s, "Bitrate", d.Bitrate), 8, 320);
        p.Mp3Cap = Clamped(ini.ReadInteger(s, "MP3Cap", d.Mp3Cap), 0, 320);
        // 96000 is read as 48000 and -1 as 0, a value for which DescribeProfile names no rate.
        p.SampleRate = Clamped(ini.ReadInteger(s, "SampleRate", d.SampleRate), 0, 48000);
        p.Id3v23 = ini.ReadBool(s, "ID3v23", d.Id3v23);
        p.Id3v1 = ini.ReadBool(s, "ID3v1", d.Id3v1);
        p.CoverMaxSide = Clamped(ini.ReadInteger(s, "CoverMaxSide", d.CoverMaxSide), 0, 10000);
        p.CoverJpegQuality =
            Clamped(ini.ReadInteger(s, "CoverJpegQuality", d.CoverJpegQuality), 1, 100);
        p.FatNames = ini.ReadBool(s, "FatNames", d.FatNames);
        p.MaxPathLength = Clamped(ini.ReadInteger(s, "MaxPathLength", d.MaxPathLength), 0, 4096);
        p.ApplyAlbumGain = ini.ReadBool(s, "ApplyAlbumGain", d.ApplyAlbumGain);
        profiles.push_back(std::move(p));
    }
    return profiles;
}

// Numbers the sections afresh from 1, which keeps the unbroken run LoadUserProfiles depends on.
// Nothing is written until every name has passed, so a bad one throws with the file untouched.
void SaveUserProfiles(const std::filesystem::path& iniPath,
                      const std::vector<TDeviceProfile>& profiles) {
    IniFile::Sections sections;
    auto b = [](bool v) { return std::string(v ? "1" : "0"); };
    for (const TDeviceProfile& p : profiles) {
        const std::string name = Trimmed(p.Name);
        // A line break would split the entry across lines of the ini file, and a profile without a
        // name would be dropped on the next load.
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            throw EIniFileException("Unable to write to " + iniPath.string());
        sections.emplace_back(SectionPrefix + std::to_string(sections.size() + 1),
                              IniFile::Entries{
                                  {"Name", name},
                                  {"VBR", b(p.Vbr)},
                                  {"VBRQuality", std::to_string(p.VbrQuality)},
                                  {"Bitrate", std::to_string(p.Bitrate)},
                                  {"MP3Cap", std::to_string(p.Mp3Cap)},
                                  {"SampleRate", std::to_string(p.SampleRate)},
                                  {"ID3v23", b(p.Id3v23)},
                                  {"ID3v1", b(p.Id3v1)},
                                  {"CoverMaxSide", std::to_string(p.CoverMaxSide)},
                                  {"CoverJpegQuality", std::to_string(p.CoverJpegQuality)},
                                  {"FatNames", b(p.FatNames)},
                                  {"MaxPathLength", std::to_string(p.MaxPathLength)},
                                  {"ApplyAlbumGain", b(p.ApplyAlbumGain)},
                              });
    }
    IniFile(iniPath).ReplaceSections(SectionPrefix, sections);
}

// Built-in profiles come first. The loader has already removed names that clash, so FindProfile
// meets no ambiguous name in this list.
std::vector<TDeviceProfile> AllProfiles(const std::filesystem::path& iniPath) {
    std::vector<TDeviceProfile> all = BuiltInProfiles();
    for (TDeviceProfile& p : LoadUserProfiles(iniPath))
        all.push_back(std::move(p));
    return all;
}

// Works on its own copy of `base`. Only the quality or the bitrate is replaced, whichever the mode
// uses; the other keeps its value from `base`.
TOptionRecord ApplyProfile(TOptionRecord base, const TDeviceProfile& profile) {
    base.DisableVBR = !profile.Vbr;
    if (profile.Vbr) {
        base.VBRQuality = profile.VbrQuality;
    } else {
        base.CurrentBitrate = profile.Bitrate;
    }
    base.SampleRate = profile.SampleRate;
    base.ID3v23 = profile.Id3v23;
    // A profile can only switch album gain on; without it, the choice already in `base` stands.
    if (profile.ApplyAlbumGain) base.ApplyGain = TApplyGain::Album;
    return base;
}

void ApplyProfileTags(TTagOptions& tags, const TDeviceProfile& profile) {
    tags.Id3v23 = profile.Id3v23;
    tags.Id3v1 = profile.Id3v1;
    tags.CoverMaxSide = profile.CoverMaxSide;
    tags.CoverJpegQuality = profile.CoverJpegQuality;
}

// The order and the separators are part of the result: without ";" the values 19 and 2 would read
// like 1 and 92. Settings the mode does not use count too, so a new bitrate changes the string
// even for a VBR profile. Reordering fields or renumbering an enum changes it for the same
// settings.
std::string ProfileFingerprint(const TDeviceProfile& p, const TOptionRecord& o) {
    // Every value that changes the bytes of an output; the name does not.
    auto n = [](auto v) { return std::to_string(static_cast<long long>(v)); };
    return "1;" + n(p.Vbr) + ";" + n(p.VbrQuality) + ";" + n(p.Bitrate) + ";" + n(p.Mp3Cap) + ";" +
           n(p.SampleRate) + ";" + n(p.Id3v23) + ";" + n(p.Id3v1) + ";" + n(p.CoverMaxSide) + ";" +
           n(p.CoverJpegQuality) + ";" + n(p.FatNames) + ";" + n(p.MaxPathLength) + ";" +
           n(p.ApplyAlbumGain) + ";" + n(o.VBRMaxBitrate) + ";" + n(o.VBRMinBitrate) + ";" +
           n(o.Mode) + ";" + n(o.Quality) + ";" + n(o.ReplayGain) + ";" + n(o.ApplyGain) + ";" +
           n(o.CopyTags) + ";" + n(o.CoverFiles) + ";" + n(o.DisableVBRTag) + ";" + n(o.CRC) + ";" +
           n(o.Original) + ";" + n(o.Copyright) + ";" + n(o.Private);
}

// Zero for the sample rate, cover size or path length leaves that part out. The car stereo profile
// begins "CBR 192 kbit/s, MP3 sources up to 192 kbit/s copied, 44100 Hz, ID3v2.3 + ID3v1".
std::string DescribeProfile(const TDeviceProfile& p) {
    std::string text = p.Vbr ? "VBR " + std::to_string(p.VbrQuality)
                             : "CBR " + std::to_string(p.Bitrate) + " kbit/s";
    text += ", MP3 sources up to " + std::to_string(p.Mp3Cap) + " kbit/s copied";
    if (p.SampleRate) text += ", " + std::to_string(p.SampleRate) + " Hz";
    text += p.Id3v23 ? ", ID3v2.3" : ", ID3v2.4";
    if (p.Id3v1) text += " + ID3v1";
    if (p.CoverMaxSide)
        text += ", covers up to " + std::to_string(p.CoverMaxSide) + " px (baseline JPEG)";
    if (p.FatNames) text += ", FAT names";
    if (p.MaxPathLength) text += ", paths up to " + std::to_string(p.MaxPathLength) + " bytes";
    if (p.ApplyAlbumGain) text += ", album gain applied";
    return text;
}

// Every slot is tried, so an empty one does not end the list as a missing profile section does. A
// pair needs both source and destination; its profile name may be empty.
std::vector<TRecentMirror> LoadRecentMirrors(const std::filesystem::path& iniPath) {
    std::vector<TRecentMirror> pairs;
    if (iniPath.empty()) return pairs;
    const IniFile ini(iniPath);
    for (size_t n = 1; n <= kRecentMirrors; ++n) {
        const std::string k = std::to_string(n);
        TRecentMirror m{ini.ReadString("Mirror", "Source" + k, ""),
                        ini.ReadString("Mirror", "Destination" + k, ""),
                        ini.ReadString("Mirror", "Profile" + k, "")};
        if (!m.Source.empty() && !m.Destination.empty()) pairs.push_back(std::move(m));
    }
    return pairs;
}

// Puts `done` first and drops an older entry with the same source and destination, even under
// another profile: A, B, C becomes B, A, C after B. When the list is full, the oldest entry falls
// out.
void RememberMirror(const std::filesystem::path& iniPath, const TRecentMirror& done) {
    std::vector<TRecentMirror> pairs = {done};
    for (TRecentMirror& m : LoadRecentMirrors(iniPath))
        if ((m.Source != done.Source || m.Destination != done.Destination) &&
            pairs.size() < kRecentMirrors)
            pairs.push_back(std::move(m));
    IniFile::Entries entries;
    // Writes all slots, blank ones past the end, so that no old value survives there; loading
    // skips the blanks.
    for (size_t n = 1; n <= kRecentMirrors; ++n) {
        const std::string k = std::to_string(n);
        const TRecentMirror m = n <= pairs.size() ? pairs[n - 1] : TRecentMirror{};
        entries.emplace_back("Source" + k, m.Source);
        entries.emplace_back("Destination" + k, m.Destination);
        entries.emplace_back("Profile" + k, m.Profile);
    }
    IniFile(iniPath).WriteStrings("Mirror", entries);
}
