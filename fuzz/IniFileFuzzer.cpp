// The settings file as anybody may have edited it: reading never fails or reads past a value's
// limit, the integer and Boolean readers agree with the text reader, and a write of one key keeps
// every other key of the file, its values reading as before.
#include "FuzzFile.h"
#include "core/io/AtomicFile.h"
#include "core/io/IniFile.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// Sections the program itself reads, in the spellings it uses.
const char* const kSections[] = {"Option", "WINDOW", "Normal", "FONT", "string", ""};

using Name = std::pair<std::string, std::string>; // section, key in capitals

// A value read opens and parses the whole file again, as the program's reads do, so an input costs
// its size times the reads made of it: each section gives all its key names and the values of at
// most this many keys, spread over it (the first of them also through the integer and Boolean
// readers); which keys those are changes as the fuzzer changes the input.
constexpr size_t kValuesPerSection = 3;

struct Snapshot {
    std::set<Name> names;
    std::map<Name, std::string> values;
};

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// The value of a key, which must be there (names ignore case; the first key of a name answers).
std::string Value(const IniFile& ini, const Name& name) {
    // A value never holds a line break, so this default cannot be mistaken for one.
    const std::string value = ini.ReadString(name.first, name.second, "\n");
    if (value == "\n") std::abort(); // a listed key must be found
    if (value.size() > IniFile::MaxValueLength) std::abort();
    if (value.find('\n') != std::string::npos) std::abort();
    return value;
}

Snapshot Read(const IniFile& ini) {
    Snapshot s;
    for (const char* section : kSections) {
        std::vector<std::pair<Name, std::string>> keys; // each name once, with its spelling
        for (const std::string& key : ini.ReadSectionKeys(section)) {
            Name name(section, Upper(key));
            if (s.names.insert(name).second) keys.emplace_back(std::move(name), key);
        }
        const size_t stride = std::max<size_t>(1, keys.size() / kValuesPerSection);
        int checked = 0;
        for (size_t i = 0; i < keys.size(); i += stride) {
            const auto& [name, key] = keys[i];
            const std::string value = Value(ini, name);
            if (checked++ < 1) {
                if (ini.ReadInteger(section, key, -7) != IniFile::StrToIntDef(value, -7))
                    std::abort();
                if (ini.ReadBool(section, key, true) != (IniFile::StrToIntDef(value, 1) != 0))
                    std::abort();
            }
            s.values.emplace(name, value);
        }
    }
    return s;
}

} // namespace

// Every input is written back through the atomic writer; a sync to the disk each time held the
// target to a few dozen inputs a second, and what it protects (a crash of the machine) is not
// what is fuzzed here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TAtomicFile::SkipDiskSync(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniFile ini(WriteFuzzInput(data, size));
    const Snapshot before = Read(ini);

    // A key the program writes, with a value it may write (no line break, no blank at either end).
    const std::string section = size % 2 ? "Option" : "WINDOW";
    const std::string key = size % 3 ? "CurentBitrate" : "language";
    const std::string value = "v" + std::to_string(size) + " x";
    ini.WriteString(section, key, value);
    if (ini.ReadString(section, key, "") != value) std::abort();

    // Every other key is still there, and the values read before read the same.
    const auto written = [&](const Name& name) {
        return Upper(name.first) == Upper(section) && name.second == Upper(key);
    };
    std::set<Name> names;
    for (const char* s : kSections)
        for (const std::string& k : ini.ReadSectionKeys(s))
            names.emplace(s, Upper(k));
    for (const Name& name : before.names)
        if (!written(name) && !names.count(name)) std::abort();
    for (const auto& [name, old] : before.values)
        if (!written(name) && Value(ini, name) != old) std::abort();
    return 0;
}
