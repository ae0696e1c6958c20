/*
 * Chooses where the settings file lives and copies the option record between that file and the
 * global TOptionStruct. The choice starts from AppDir, so AppDir has to be set before LoadOptions
 * or SaveOptions is called. The global convert record is kept here too, with its reset.
 */
#include "core/settings/Unit_Util.h"
#include "core/Version.h"
#include "core/convert/SplitEncoder.h"
#include "core/settings/DataPaths.h"
#include "core/settings/IniFile.h"

#include <unistd.h>

TOptionRecord TOptionStruct;
TConvertRecord TConvertStruct;
std::string AppDir;
std::string CurrentLanguage;
bool FlatLook = false;

const std::string HomePageAddress = TSLN_HOME_PAGE;
const std::string FAQPageAddress = TSLN_FAQ_PAGE;
const std::string SupportMailAddress = TSLN_SUPPORT_MAIL;
const std::string ProductName = "Tessaline";

namespace {
const std::string OptionSection = "Option";
}

std::filesystem::path SettingsFileFor(const std::string& appDir) {
    namespace fs = std::filesystem;
    const fs::path beside = fs::path(appDir) / "tsln.ini";
    // Not in an installed bin folder, though root may write there: it is no place for one user's
    // settings.
    if (KeepsFilesBeside(appDir)) return beside;
    // The writer replaces the file through a new file in the folder it really lies in, so that
    // folder has to be writable, not merely the file.
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) {
        // Resolving links first matters: if the file beside the program links to
        // /data/conf/tsln.ini, it is /data/conf that gets tested. Creating a file there takes
        // search permission as well as write permission, hence both flags.
        const fs::path real = fs::canonical(beside, ec);
        if (!ec && access(real.parent_path().c_str(), W_OK | X_OK) == 0) return beside;
    }
    const fs::path userDir = UserConfigDir();
    // With no per-user folder to offer, the path beside the program is the last resort, writable
    // or not.
    if (userDir.empty()) return beside;
    // Passing ec keeps a failure from throwing; the path is returned either way.
    fs::create_directories(userDir, ec);
    return userDir / "tsln.ini";
}

// Worked out afresh on each call, so a change in the folder's permissions between a load and a
// save can change the answer.
std::filesystem::path SettingsFile() {
    return SettingsFileFor(AppDir);
}

TOptionRecord LoadOptionsFrom(const std::filesystem::path& iniPath, const std::string& appDir,
                              int32_t optionsPage) {
    const IniFile ini(iniPath);
    const std::string& s = OptionSection;
    TOptionRecord o;
    // The page is not stored in the file; it comes from the caller.
    o.OptionsPage = optionsPage;
    o.DefaultDirectory = ini.ReadString(s, "DefaultDirectory", DefaultOutputDirFor(appDir));
    // The key spellings here, "CurentBitrate" and "DisableVRETag" included, must stay identical to
    // those in SaveOptionsTo, or a saved value is missed and the default used.
    o.CurrentBitrate = ini.ReadInteger(s, "CurentBitrate", 128);
    o.MaxBitrate = ini.ReadInteger(s, "MaxBitrate", 16);
    o.DisableVBR = ini.ReadBool(s, "DisableVBR", false);
    o.VBRQuality = ini.ReadInteger(s, "VBRQuality", 4);
    o.Mode = ini.ReadString(s, "Mode", "STEREO");
    o.Quality = ini.ReadString(s, "Quality", "NORMAL_QUALITY");
    o.SampleRate = ini.ReadInteger(s, "SampleRate", 44100);
    o.Original = ini.ReadBool(s, "Original", false);
    o.CRC = ini.ReadBool(s, "CRC", true);
    o.Private = ini.ReadBool(s, "FPrivate", false);
    o.Copyright = ini.ReadBool(s, "Copyright", false);
    o.DisableVBRTag = ini.ReadBool(s, "DisableVRETag", false);
    o.CopyTags = ini.ReadBool(s, "CopyTags", true);
    o.ID3v23 = ini.ReadBool(s, "ID3v23", false);
    o.SplitLong = ini.ReadBool(s, "SplitLong", kSplitLongByDefault);
    return o;
}

// Writes each field that LoadOptionsFrom reads from the file; a new option needs a line in both.
void SaveOptionsTo(const std::filesystem::path& iniPath, const TOptionRecord& o) {
    IniFile ini(iniPath);
    const std::string& s = OptionSection;
    ini.WriteString(s, "DefaultDirectory", o.DefaultDirectory);
    ini.WriteInteger(s, "CurentBitrate", o.CurrentBitrate);
    ini.WriteInteger(s, "MaxBitrate", o.MaxBitrate);
    ini.WriteBool(s, "DisableVBR", o.DisableVBR);
    ini.WriteInteger(s, "VBRQuality", o.VBRQuality);
    ini.WriteString(s, "Mode", o.Mode);
    ini.WriteString(s, "Quality", o.Quality);
    ini.WriteInteger(s, "SampleRate", o.SampleRate);
    ini.WriteBool(s, "Original", o.Original);
    ini.WriteBool(s, "CRC", o.CRC);
    ini.WriteBool(s, "FPrivate", o.Private);
    ini.WriteBool(s, "Copyright", o.Copyright);
    ini.WriteBool(s, "DisableVRETag", o.DisableVBRTag);
    ini.WriteBool(s, "CopyTags", o.CopyTags);
    ini.WriteBool(s, "ID3v23", o.ID3v23);
    ini.WriteBool(s, "SplitLong", o.SplitLong);
}

void LoadOptions() {
    // The current page is passed in before the record is overwritten, so reloading keeps it.
    TOptionStruct = LoadOptionsFrom(SettingsFile(), AppDir, TOptionStruct.OptionsPage);
}

void SaveOptions() {
    SaveOptionsTo(SettingsFile(), TOptionStruct);
}

// Fields not named here keep their values.
void ResetConvertRecord(TConvertRecord& rec) {
    rec.ShowOptions = false;
    rec.ConvertPending = false;
    rec.Action = -1;
    rec.OutputDir.clear();
    rec.SourceFile.clear();
}

void ResetConvertStruct() {
    ResetConvertRecord(TConvertStruct);
}
