// The settings file as anybody may have edited it: reading never fails or reads past a value's
// limit, the integer and Boolean readers agree with the text reader, and a write of one key keeps
// every other key of the file in its place, its values reading as before, and adds no other key.
#include "FuzzFile.h"
#include "core/io/AtomicFile.h"
#include "core/io/IniFile.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Sections the program itself reads, in the spellings it uses.
const char* const kSections[] = {"Option", "WINDOW", "Normal", "FONT", "string", ""};
constexpr size_t kSectionCount = std::size(kSections);

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// Each section's keys (in capitals: names ignore case) with their values, in file order.
using Snapshot = std::vector<IniFile::Entries>;

// Every value of the sections in one read of the file: every read parses the whole file, so
// single reads of each key would cost the input's size times its keys. Single reads are held to
// the same answers for a few keys of each input (Check).
Snapshot ReadAll(const IniFile& ini) {
    static const std::vector<std::string> sections(std::begin(kSections), std::end(kSections));
    Snapshot s = ini.ReadSections(sections);
    if (s.size() != kSectionCount) std::abort();
    std::vector<std::string_view> names;
    for (IniFile::Entries& entries : s) {
        names.clear();
        for (auto& [key, value] : entries) {
            // A value never holds a line break: a missing key is told below by a default of one.
            if (value.size() > IniFile::MaxValueLength) std::abort();
            if (value.find('\n') != std::string::npos) std::abort();
            key = Upper(std::move(key));
            names.push_back(key);
        }
        // Each name once, as only its first key answers.
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end()) std::abort();
    }
    return s;
}

// One section's key list and a spread of keys, chosen from the input so that the fuzzer moves
// them as it changes the input, read one at a time: they must answer as the whole section did.
constexpr size_t kSingleReads = 3;

void Check(const IniFile& ini, const Snapshot& s, size_t pick) {
    const size_t listed = pick % kSectionCount;
    const IniFile::Entries& section = s[listed];
    std::vector<std::string> names; // the keys listed, each name once
    for (const std::string& key : ini.ReadSectionKeys(kSections[listed]))
        if (std::find(names.begin(), names.end(), Upper(key)) == names.end())
            names.push_back(Upper(key));
    if (names.size() != section.size()) std::abort();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != section[i].first) std::abort();
    // The one-section read and the several-section read are the same read.
    IniFile::Entries alone = ini.ReadSection(kSections[listed]);
    for (auto& entry : alone)
        entry.first = Upper(std::move(entry.first));
    if (alone != section) std::abort();

    std::vector<std::pair<const char*, const IniFile::Entries::value_type*>> all;
    for (size_t i = 0; i < kSectionCount; ++i)
        for (const auto& entry : s[i])
            all.emplace_back(kSections[i], &entry);
    if (all.empty()) return;
    const size_t stride = std::max<size_t>(1, all.size() / kSingleReads);
    for (size_t n = 0, at = pick % stride; n < kSingleReads && at < all.size(); ++n, at += stride) {
        const char* sectionName = all[at].first;
        const auto& [key, value] = *all[at].second;
        if (ini.ReadString(sectionName, key, "\n") != value) std::abort();
        if (n == 0) {
            if (ini.ReadInteger(sectionName, key, -7) != IniFile::StrToIntDef(value, -7))
                std::abort();
            if (ini.ReadBool(sectionName, key, true) != (IniFile::StrToIntDef(value, 1) != 0))
                std::abort();
        }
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
    const size_t section = size % 2; // Option or WINDOW
    const std::string key = size % 3 ? "CurentBitrate" : "language";
    const std::string value = "v" + std::to_string(size) + " x";
    ini.WriteString(kSections[section], key, value);
    if (ini.ReadString(kSections[section], key, "") != value) std::abort();

    // Every other key is still there, in its place and with the value it had; the key written
    // holds its new value where it stood, or after the section's last key, and no other has come.
    Snapshot expected = before;
    IniFile::Entries& changed = expected[section];
    const auto old = std::find_if(changed.begin(), changed.end(),
                                  [&](const auto& entry) { return entry.first == Upper(key); });
    if (old != changed.end())
        old->second = value;
    else
        changed.emplace_back(Upper(key), value);
    if (ReadAll(ini) != expected) std::abort();
    return 0;
}
