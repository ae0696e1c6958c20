#include "core/settings/Unit_Util.h"
#include "core/Version.h"

TOptionRecord TOptionStruct;
TConvertRecord TConvertStruct;
std::string AppDir;
std::string CurrentLanguage;
bool FlatLook = false;
