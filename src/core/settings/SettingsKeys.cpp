/*
 * Queues setting values as text in the order they are set, then hands them to the INI file grouped
 * by section.
 */
#include "core/settings/SettingsKeys.h"

#include <algorithm>
#include <strings.h>

TKeyWrites& TKeyWrites::Set(const TSettingKey& key, const std::string& value) {
    // Only the row's address is kept, so the row must outlive this object.
    entries_.emplace_back(&key, value);
    return *this;
}

TKeyWrites& TKeyWrites::Set(const TSettingKey& key, int32_t value) {
    return Set(key, std::to_string(value));
}

void TKeyWrites::WriteTo(IniFile& ini) const {
    std::vector<std::string> sections;
    // Sections are gathered by first use, ignoring case: rows under "Window" and "WINDOW" form one
    // group, written with the spelling queued first.
    for (const auto& [key, value] : entries_)
        if (std::none_of(sections.begin(), sections.end(), [key = key](const std::string& s) {
                return strcasecmp(s.c_str(), key->Section) == 0;
            }))
            sections.emplace_back(key->Section);
    for (const std::string& section : sections) {
        IniFile::Entries entries;
        for (const auto& [key, value] : entries_)
            if (strcasecmp(section.c_str(), key->Section) == 0)
                entries.emplace_back(key->Name, value);
        ini.WriteStrings(section, entries);
    }
}
