#include "core/settings/Options.h"
#include "core/Version.h"
#include "core/io/DataPaths.h"
#include "core/io/IniFile.h"

#include <unistd.h>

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
    // The writer replaces the file through a new file in its folder (a link there is replaced
    // too, never written through), so that folder has to be writable, not merely the file.
    std::error_code ec;
    if (fs::is_regular_file(beside, ec) && access(appDir.c_str(), W_OK | X_OK) == 0)
        return beside;
    const fs::path userDir = UserConfigDir();
    if (userDir.empty()) return beside;
    fs::create_directories(userDir, ec);
    return userDir / "tsln.ini";
}

TOptionRecord LoadOptionsFrom(const std::filesystem::path& iniPath, const std::string& appDir,
                              int32_t optionsPage) {
    const IniFile ini(iniPath);
    TOptionRecord o;
    o.OptionsPage = optionsPage;
    for (const TOptionKey& k : OptionKeys) {
        switch (k.Type) {
        case TOptionKey::Kind::Text:
            o.*k.TextField = ini.ReadString(OptionSection, k.Name,
                                            k.TextDefault ? std::string(k.TextDefault)
                                                          : DefaultOutputDirFor(appDir));
            break;
        case TOptionKey::Kind::Integer:
            o.*k.IntegerField = ini.ReadInteger(OptionSection, k.Name, k.IntegerDefault);
            break;
        case TOptionKey::Kind::Boolean:
            o.*k.BooleanField = ini.ReadBool(OptionSection, k.Name, k.BooleanDefault);
            break;
        }
    }
    // A file from before the VBR minimum had a key of its own: its bitrate was that minimum.
    const std::string absent(1, '\x01');
    if (ini.ReadString(OptionSection, "VBRMinBitrate", absent) == absent &&
        ini.ReadString(OptionSection, "CurentBitrate", absent) != absent)
        o.VBRMinBitrate = o.CurrentBitrate;
    return o;
}

void SaveOptionsTo(const std::filesystem::path& iniPath, const TOptionRecord& o) {
    IniFile::Entries entries;
    for (const TOptionKey& k : OptionKeys) {
        switch (k.Type) {
        case TOptionKey::Kind::Text:
            entries.emplace_back(k.Name, o.*k.TextField);
            break;
        case TOptionKey::Kind::Integer:
            entries.emplace_back(k.Name, std::to_string(o.*k.IntegerField));
            break;
        case TOptionKey::Kind::Boolean:
            // As WriteBool stores it.
            entries.emplace_back(k.Name, o.*k.BooleanField ? "1" : "0");
            break;
        }
    }
    IniFile(iniPath).WriteStrings(OptionSection, entries);
}

void ResetConvertRecord(TConvertRecord& rec) {
    rec.ShowOptions = false;
    rec.ConvertPending = false;
    rec.Action = -1;
    rec.HoldChoices = rec.UseBelow = rec.NameByPattern = false;
    rec.OutputDir.clear();
    rec.KeepStructure = false;
    rec.SourceFile.clear();
    rec.NamePattern.clear();
    rec.PortableNames = true;
    rec.WritePlaylist = false;
    rec.ExampleSource.clear();
    rec.ExampleAddedFrom.clear();
    rec.MenuAction = -1;
    rec.LeftUnconverted = {};
}
