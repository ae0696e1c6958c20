// Odd folder names on their way into the settings file.
#include "core/Errors.h"
#include "core/settings/Options.h"
#include "support/BadInputs.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// An odd folder chosen as the default output folder reaches the settings file. It reads back as
// it was, or, when a line break makes that impossible, the save is refused and the file (with
// every other key) stays as it was.
TEST(BadInputSettings, OddFolderNamesReadBackOrAreRefused) {
    TempDir dir;
    const fs::path ini = dir / "tsln.ini";
    const std::string odd = (dir / OddFileName()).string();
    const std::string oneLine = (dir / "a b 'q' \"d\" \xC3\xBC\xE6\x97\xA5 =x; [y]").string();
    TOptionRecord o = LoadOptionsFrom(ini, dir.path().string());
    o.CRC = true;
    SaveOptionsTo(ini, o);
    const std::string before = ReadText(ini);

    for (const std::string& folder : {odd, odd + "\nCRC=0", odd + "\r", std::string("\n")}) {
        TOptionRecord changed = o;
        changed.DefaultDirectory = folder;
        try {
            SaveOptionsTo(ini, changed);
            ADD_FAILURE() << "saved a value with a line break: " << folder;
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini.string());
        }
        EXPECT_EQ(ReadText(ini), before);
    }
    o.DefaultDirectory = oneLine;
    SaveOptionsTo(ini, o);
    const TOptionRecord back = LoadOptionsFrom(ini, dir.path().string());
    EXPECT_EQ(back.DefaultDirectory, oneLine);
    EXPECT_TRUE(back.CRC);
}

} // namespace
