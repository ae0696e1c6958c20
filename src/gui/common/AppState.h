#pragma once
// What the window program keeps for the whole of its life: the options as last saved, the
// conversion the convert dialog asked for, the program's folder, the language and the look. The
// core never reads these; the window hands what a routine needs down to it.
#include "core/settings/Options.h"

#include <filesystem>
#include <string>

extern TOptionRecord AppOptions;         // the [Option] section as last loaded or saved
extern TConvertRecord PendingConversion; // what the convert dialog asked for
extern std::string AppDir;               // folder of the executable, no trailing "/"
extern std::string CurrentLanguage;      // active language file name without ".ini"
extern bool FlatLook;

// The settings file of this run (from AppDir).
std::filesystem::path SettingsFile();
void LoadOptions(); // fills AppOptions (but OptionsPage) from SettingsFile()
void SaveOptions(); // writes AppOptions (but OptionsPage) to SettingsFile()
void ResetConvertStruct();
