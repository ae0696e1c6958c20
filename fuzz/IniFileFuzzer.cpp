// The settings file as anybody may have edited it: reading never fails or reads past a value's
// limit, the integer and Boolean readers agree with the text reader, and a write of one key leaves
// every other key of the file reading as before.
#include "FuzzFile.h"
#include "core/io/IniFile.h"

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace {

// Sections the program itself reads, in the spellings it uses.
const char* const kSections[] = {"Option", "WINDOW", "Normal", "FONT", "string", ""};

using Snapshot = std::map<std::pair<std::string, std::string>, std::string>;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// Every key of the probed sections, found under its name in capitals (names ignore case; the
// first key of a name answers). Each read opens the file again, as the program's reads do.
Snapshot Read(const IniFile& ini, bool checkReaders) {
    Snapshot s;
    for (const char* section : kSections) {
        int checked = 0;
        for (const std::string& key : ini.ReadSectionKeys(section)) {
            const auto name = std::make_pair(std::string(section), Upper(key));
            if (s.count(name)) continue;
            // A value never holds a line break, so this default cannot be mistaken for one.
            const std::string value = ini.ReadString(section, name.second, "\n");
            if (value == "\n") std::abort(); // a listed key must be found
            if (value.size() > IniFile::MaxValueLength) std::abort();
            if (value.find('\n') != std::string::npos) std::abort();
            if (checkReaders && checked++ < 3) {
                if (ini.ReadInteger(section, key, -7) != IniFile::StrToIntDef(value, -7))
                    std::abort();
                if (ini.ReadBool(section, key, true) != (IniFile::StrToIntDef(value, 1) != 0))
                    std::abort();
            }
            s.emplace(name, value);
        }
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniFile ini(WriteFuzzInput(data, size));
    const Snapshot before = Read(ini, true);

    // A key the program writes, with a value it may write (no line break, no blank at either end).
    const std::string section = size % 2 ? "Option" : "WINDOW";
    const std::string key = size % 3 ? "CurentBitrate" : "language";
    const std::string value = "v" + std::to_string(size) + " x";
    ini.WriteString(section, key, value);
    if (ini.ReadString(section, key, "") != value) std::abort();

    // Every other key reads as before.
    const Snapshot after = Read(ini, false);
    for (const auto& [name, old] : before) {
        if (Upper(name.first) == Upper(section) && name.second == Upper(key)) continue;
        const auto it = after.find(name);
        if (it == after.end() || it->second != old) std::abort();
    }
    return 0;
}
