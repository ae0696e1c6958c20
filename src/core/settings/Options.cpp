/*
 * Chooses where the settings file lives and turns the option record into stored text and back. The
 * rows of OptionKeys drive this: a row's Type tells which member pointer or codec reaches the
 * field. Loading fills the record row by row and then lets OptionMigrations overrule keys the file
 * lacks, while saving writes the whole table in one call. StoredValue and SetStoredValue handle a
 * single field by the same rules, for the migrations and for the presets.
 */
#include "core/settings/Options.h"
#include "core/Version.h"
#include "core/io/DataPaths.h"
#include "core/io/IniFile.h"

#include <algorithm>
#include <stdexcept>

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
    // Making a new file in a folder takes write and search permission on the folder, hence both
    // bits. The error_code overload makes a missing or unreadable file count as false instead of
    // throwing.
    if (fs::is_regular_file(beside, ec) && access(appDir.c_str(), W_OK | X_OK) == 0) return beside;
    const fs::path userDir = UserConfigDir();
    if (userDir.empty()) return beside;
    // An error here does not throw, and the per-user path is returned all the same.
    fs::create_directories(userDir, ec);
    return userDir / "tsln.ini";
}

// Position 9 is 96 and position 16 is 320. The range is checked before the cast, since a negative
// position would become a huge index.
int32_t MaxBitrateFromPosition(int32_t position) {
    if (position < 0 || position >= static_cast<int32_t>(MaxBitrateList.size())) return 0;
    return MaxBitrateList[static_cast<size_t>(position)];
}

// The exact inverse for listed rates: 320 gives 16. The 0 that stands for "none" gives -1, which
// MaxBitrateFromPosition turns back into 0, so that state survives a save and a load.
int32_t MaxBitratePosition(int32_t kbit) {
    const auto it = std::find(MaxBitrateList.begin(), MaxBitrateList.end(), kbit);
    return it == MaxBitrateList.end() ? -1 : static_cast<int32_t>(it - MaxBitrateList.begin());
}

const TOptionKey& OptionKeyNamed(const std::string& name) {
    for (const TOptionKey& key : OptionKeys)
        if (name == key.Name) return key;
    throw std::logic_error("no option key " + name);
}

std::string StoredValue(const TOptionRecord& o, const TOptionKey& key) {
    switch (key.Type) {
    case TOptionKey::Kind::Text:
        return o.*key.TextField;
    case TOptionKey::Kind::Integer:
        return std::to_string(o.*key.IntegerField);
    case TOptionKey::Kind::Boolean:
        return o.*key.BooleanField ? "1" : "0"; // as WriteBool does
    case TOptionKey::Kind::Choice:
        return key.Codec.Save(o);
    }
    // Reached only if Type holds none of the four kinds.
    return {};
}

// Unlike LoadOptionsFrom, this needs no file, so a value can come from a preset or an older key.
void SetStoredValue(TOptionRecord& o, const TOptionKey& key, const std::string& stored) {
    switch (key.Type) {
    case TOptionKey::Kind::Text:
        o.*key.TextField = stored;
        break;
    case TOptionKey::Kind::Integer:
        o.*key.IntegerField = IniFile::StrToIntDef(stored, key.IntegerDefault);
        break;
    case TOptionKey::Kind::Boolean:
        o.*key.BooleanField = IniFile::StrToIntDef(stored, key.BooleanDefault) != 0;
        break;
    case TOptionKey::Kind::Choice:
        // A key stored as a number goes through the integer rule first, because some codecs call
        // std::stoi, which throws on text that is no number. For MaxBitrate, "abc" becomes "16"
        // and loads as 320, whereas "99" is a number and reaches the codec, which makes it 0.
        key.Codec.Load(o, key.StoredAsNumber
                              ? std::to_string(IniFile::StrToIntDef(stored, key.IntegerDefault))
                              : stored);
        break;
    }
}

std::string StoredDefault(const TOptionKey& key) {
    switch (key.Type) {
    case TOptionKey::Kind::Text:
        // A null default must not reach std::string, whose constructor needs a real string.
        return key.TextDefault ? key.TextDefault : "";
    case TOptionKey::Kind::Integer:
        return std::to_string(key.IntegerDefault);
    case TOptionKey::Kind::Boolean:
        return key.BooleanDefault ? "1" : "0";
    case TOptionKey::Kind::Choice:
        return key.StoredAsNumber ? std::to_string(key.IntegerDefault) : key.TextDefault;
    }
    return {};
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
        case TOptionKey::Kind::Choice:
            k.Codec.Load(
                o, k.StoredAsNumber
                       ? std::to_string(ini.ReadInteger(OptionSection, k.Name, k.IntegerDefault))
                       : ini.ReadString(OptionSection, k.Name, k.TextDefault));
            break;
        }
    }
    // Passed as the default, this text coming back is taken to mean that the key is missing, which
    // keeps a missing key apart from one holding an ordinary value.
    const std::string absent(1, '\x01');
    // This has to follow the loop above, which has already put the default into each missing key
    // and would otherwise overwrite the migrated value. With CurentBitrate=160 and no
    // VBRMinBitrate, the minimum is first 8 and then 160.
    for (const TOptionMigration& m : OptionMigrations) {
        if (ini.ReadString(OptionSection, m.Key, absent) != absent) continue;
        const std::string older = ini.ReadString(OptionSection, m.OlderKey, absent);
        if (older == absent) continue;
        // The older key's own rule reads it (its default for a text that is no number).
        const TOptionKey& olderKey = OptionKeyNamed(m.OlderKey);
        // A scratch record takes the older value, so the older option's own field in `o` is not
        // touched.
        TOptionRecord read;
        SetStoredValue(read, olderKey, older);
        SetStoredValue(o, OptionKeyNamed(m.Key), StoredValue(read, olderKey));
    }
    return o;
}

// Each row is written, VBRMinBitrate included, so a file saved once no longer meets the condition
// for its migration. OptionsPage has no row and is not stored.
void SaveOptionsTo(const std::filesystem::path& iniPath, const TOptionRecord& o) {
    IniFile::Entries entries;
    for (const TOptionKey& k : OptionKeys)
        entries.emplace_back(k.Name, StoredValue(o, k));
    IniFile(iniPath).WriteStrings(OptionSection, entries);
}

void ResetConvertRecord(TConvertRecord& rec) {
    rec.ShowOptions = false;
    rec.ConvertPending = false;
    // Not the record's initial value, which is 0.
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
}
