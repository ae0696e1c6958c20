// The settings file as anybody may have edited it: reading never fails or reads past a value's
// limit, the integer and Boolean readers agree with the text reader, and a write of one key keeps
// every other key of the file, its values reading as before, and adds no other key.
#include "FuzzFile.h"
#include "core/io/AtomicFile.h"
#include "core/io/IniFile.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sections the program itself reads, in the spellings it uses.
const char* const kSections[] = {"Option", "WINDOW", "Normal", "FONT", "string", ""};

using Name = std::pair<std::string, std::string>; // section, key in capitals
using Values = std::map<Name, std::string>;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

constexpr size_t kSectionCount = std::size(kSections);

struct Snapshot {
    Values values;
    std::vector<std::string> names[kSectionCount]; // each section's names in file order
};

// Every value of the sections, in one read of the file: every read parses the whole file, so
// single reads of each key would cost the input's size times its keys. The single reads are held
// to the same answers for a few keys of each input (Check).
Snapshot ReadAll(const IniFile& ini) {
    static const std::vector<std::string> sections(std::begin(kSections), std::end(kSections));
    Snapshot s;
    std::vector<IniFile::Entries> read = ini.ReadSections(sections);
    if (read.size() != kSectionCount) std::abort();
    for (size_t i = 0; i < kSectionCount; ++i)
        for (auto& [key, value] : read[i]) {
            // A value never holds a line break: a missing key is told below by a default of one.
            if (value.size() > IniFile::MaxValueLength) std::abort();
            if (value.find('\n') != std::string::npos) std::abort();
            // Each name once, as only its first key answers.
            Name name(kSections[i], Upper(key));
            s.names[i].push_back(name.second);
            if (!s.values.emplace(std::move(name), std::move(value)).second) std::abort();
        }
    return s;
}

// One section's key list and a spread of keys, chosen from the input so that the fuzzer moves
// them as it changes the input, read one at a time: they must answer as the whole section did.
constexpr size_t kSingleReads = 3;

void Check(const IniFile& ini, const Snapshot& s, size_t pick) {
    const size_t listed = pick % kSectionCount;
    std::vector<std::string> names; // the keys listed, each name once
    for (const std::string& key : ini.ReadSectionKeys(kSections[listed]))
        if (std::find(names.begin(), names.end(), Upper(key)) == names.end())
            names.push_back(Upper(key));
    if (names != s.names[listed]) std::abort();
    // The one-section read and the several-section read are the same read.
    const IniFile::Entries entries = ini.ReadSection(kSections[listed]);
    if (entries.size() != names.size()) std::abort();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto found = s.values.find(Name(kSections[listed], Upper(entries[i].first)));
        if (Upper(entries[i].first) != names[i] || found == s.values.end() ||
            found->second != entries[i].second)
            std::abort();
    }

    const Values& values = s.values;
    if (values.empty()) return;
    const size_t stride = std::max<size_t>(1, values.size() / kSingleReads);
    auto at = values.begin();
    std::advance(at, pick % stride);
    for (size_t n = 0; n < kSingleReads && at != values.end(); ++n) {
        const auto& [name, value] = *at;
        // The key in capitals: names ignore case.
        if (ini.ReadString(name.first, name.second, "\n") != value) std::abort();
        if (n == 0) {
            if (ini.ReadInteger(name.first, name.second, -7) != IniFile::StrToIntDef(value, -7))
                std::abort();
            if (ini.ReadBool(name.first, name.second, true) != (IniFile::StrToIntDef(value, 1) != 0))
                std::abort();
        }
        for (size_t step = 0; step < stride && at != values.end(); ++step)
            ++at;
    }
}

size_t Pick(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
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
    const Snapshot before = ReadAll(ini);
    Check(ini, before, Pick(data, size));

    // A key the program writes, with a value it may write (no line break, no blank at either end).
    const std::string section = size % 2 ? "Option" : "WINDOW";
    const std::string key = size % 3 ? "CurentBitrate" : "language";
    const std::string value = "v" + std::to_string(size) + " x";
    ini.WriteString(section, key, value);
    if (ini.ReadString(section, key, "") != value) std::abort();

    // Every other key is still there with the value it had, and none has come.
    const Name written(section, Upper(key));
    Values after = ReadAll(ini).values;
    const auto found = after.find(written);
    if (found == after.end() || found->second != value) std::abort();
    after.erase(found);
    Values kept = before.values;
    kept.erase(written);
    if (after != kept) std::abort();
    return 0;
}
