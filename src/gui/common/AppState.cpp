/*
 * Binds the settings routines to the program-wide state; AppDir must be set before loading or
 * saving.
 */
#include "gui/common/AppState.h"

TOptionRecord AppOptions;
TConvertRecord PendingConversion;
std::string AppDir;
std::string CurrentLanguage;
bool FlatLook = false;

std::filesystem::path SettingsFile() {
    return SettingsFileFor(AppDir);
}

void LoadOptions() {
    // The current OptionsPage is passed in because the whole record is replaced.
    AppOptions = LoadOptionsFrom(SettingsFile(), AppDir, AppOptions.OptionsPage);
}

void SaveOptions() {
    SaveOptionsTo(SettingsFile(), AppOptions);
}

void ResetConvertStruct() {
    ResetConvertRecord(PendingConversion);
}
