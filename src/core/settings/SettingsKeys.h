#pragma once
// Every key of the settings file outside the option record, one row each: where it is stored,
// its kind and its default. The option record's keys are OptionKeys in Unit_Util.h. Names and
// sections are stored exactly as earlier versions wrote them (the window's keys are read from
// "Window" and its toggles written to "WINDOW": section names match without regard to case).
#include "core/io/IniFile.h"

#include <string>

enum class TKeyKind { Text, Integer, Boolean };

struct TSettingKey {
    const char* Section;
    const char* Name;
    TKeyKind Kind;
    // For Integer and Boolean keys; a key whose default depends on the machine (the window's
    // place on the screen) has its caller's instead.
    int32_t Default = 0;
    const char* TextDefault = ""; // for Text keys
};

namespace Keys {
// The main window's placement and the View menu's toggles.
inline constexpr TSettingKey WindowTop{"Window", "top", TKeyKind::Integer};
inline constexpr TSettingKey WindowLeft{"Window", "left", TKeyKind::Integer};
inline constexpr TSettingKey WindowWidth{"Window", "width", TKeyKind::Integer};
inline constexpr TSettingKey WindowHeight{"Window", "height", TKeyKind::Integer};
inline constexpr TSettingKey WindowMaximized{"Window", "max", TKeyKind::Boolean, 0};
inline constexpr TSettingKey TipsAtStartup{"WINDOW", "startup", TKeyKind::Boolean, 1};
inline constexpr TSettingKey ToolsBar{"WINDOW", "ToolsBar", TKeyKind::Boolean, 1};
inline constexpr TSettingKey StatusBar{"WINDOW", "StatusBar", TKeyKind::Boolean, 1};
inline constexpr TSettingKey FlatLook{"WINDOW", "flat", TKeyKind::Boolean, 1};
inline constexpr TSettingKey Language{"WINDOW", "language", TKeyKind::Text, 0, "English"};
// The convert dialog's last choices ("Directory": until the dialog has kept a folder of its own,
// the options' output folder, which its caller reads).
inline constexpr TSettingKey ConvertDirectory{"Normal", "Directory", TKeyKind::Text};
inline constexpr TSettingKey ConvertUseBelow{"Normal", "UseBelow", TKeyKind::Boolean, 0};
inline constexpr TSettingKey ConvertKeepStructure{"Normal", "KeepStructure", TKeyKind::Boolean, 0};
// Output names: by a pattern or (the default) after the source; the last five patterns, the one
// in use first.
inline constexpr TSettingKey ConvertNameByPattern{"Normal", "NameByPattern", TKeyKind::Boolean, 0};
inline constexpr TSettingKey ConvertNamePattern1{"Normal", "NamePattern1", TKeyKind::Text};
inline constexpr TSettingKey ConvertNamePattern2{"Normal", "NamePattern2", TKeyKind::Text};
inline constexpr TSettingKey ConvertNamePattern3{"Normal", "NamePattern3", TKeyKind::Text};
inline constexpr TSettingKey ConvertNamePattern4{"Normal", "NamePattern4", TKeyKind::Text};
inline constexpr TSettingKey ConvertNamePattern5{"Normal", "NamePattern5", TKeyKind::Text};
inline constexpr const TSettingKey* ConvertNamePatterns[] = {
    &ConvertNamePattern1, &ConvertNamePattern2, &ConvertNamePattern3, &ConvertNamePattern4,
    &ConvertNamePattern5};
inline constexpr TSettingKey ConvertPortableNames{"Normal", "PortableNames", TKeyKind::Boolean, 1};
inline constexpr TSettingKey ConvertPlaylist{"Normal", "Playlist", TKeyKind::Boolean, 0};
// The action last converted with (the request's Action); "Audio To MP3" for a first run, since
// the list takes every audio file by content.
inline constexpr TSettingKey ConvertAction{"Normal", "Action", TKeyKind::Integer, 1};
// The list's columns hidden from its header's menu, by number ("4": the Output column waits until
// asked for), and the folder the Add dialog chose from last, where it opens next.
inline constexpr TSettingKey ListHiddenColumns{"Window", "HiddenColumns", TKeyKind::Text, 0, "4"};
inline constexpr TSettingKey AddFilesFolder{"Window", "AddFolder", TKeyKind::Text};
} // namespace Keys

inline constexpr const TSettingKey* SettingKeys[] = {
    &Keys::WindowTop,
    &Keys::WindowLeft,
    &Keys::WindowWidth,
    &Keys::WindowHeight,
    &Keys::WindowMaximized,
    &Keys::TipsAtStartup,
    &Keys::ToolsBar,
    &Keys::StatusBar,
    &Keys::FlatLook,
    &Keys::Language,
    &Keys::ConvertDirectory,
    &Keys::ConvertUseBelow,
    &Keys::ConvertKeepStructure,
    &Keys::ConvertNameByPattern,
    &Keys::ConvertNamePattern1,
    &Keys::ConvertNamePattern2,
    &Keys::ConvertNamePattern3,
    &Keys::ConvertNamePattern4,
    &Keys::ConvertNamePattern5,
    &Keys::ConvertPortableNames,
    &Keys::ConvertPlaylist,
    &Keys::ConvertAction,
    &Keys::ListHiddenColumns,
    &Keys::AddFilesFolder,
};

// Reading a key by its row; `def` stands in for a default the row leaves to its caller.
inline std::string ReadKey(const IniFile& ini, const TSettingKey& key) {
    return ini.ReadString(key.Section, key.Name, key.TextDefault);
}
inline std::string ReadKey(const IniFile& ini, const TSettingKey& key, const std::string& def) {
    return ini.ReadString(key.Section, key.Name, def);
}
inline int32_t ReadIntegerKey(const IniFile& ini, const TSettingKey& key, int32_t def) {
    return ini.ReadInteger(key.Section, key.Name, def);
}
inline bool ReadBoolKey(const IniFile& ini, const TSettingKey& key) {
    return ini.ReadBool(key.Section, key.Name, key.Default != 0);
}

// Keys of one section, written together in one replacement of the file.
class TKeyWrites {
public:
    TKeyWrites& Set(const TSettingKey& key, const std::string& value);
    TKeyWrites& Set(const TSettingKey& key, int32_t value);
    TKeyWrites& Set(const TSettingKey& key, bool value) { return Set(key, int32_t(value)); }
    // One write per section named (the keys of one section share one); raises as IniFile does.
    void WriteTo(IniFile& ini) const;

private:
    std::vector<std::pair<const TSettingKey*, std::string>> entries_;
};
