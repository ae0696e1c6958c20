#pragma once
// The settings file's reading and writing rules: names matched without regard to case, values cut
// at 2047 characters, missing file/section/key gives the default, present-but-empty gives "",
// integers in decimal or "0x"/"$"/"x" hexadecimal, Booleans as integers. Nothing is cached: every
// call opens the file by its path, as the settings layer always has, so writers of different
// sections never disturb each other.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class IniFile {
public:
    static constexpr size_t MaxValueLength = 2047;

    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& FileName() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    bool SectionExists(const std::string& section) const;
    // Key names of a section in file order (empty when the file or section is missing).
    std::vector<std::string> ReadSectionKeys(const std::string& section) const;
    // Every key of a section with its value, in one read of the file: each name once (in the
    // spelling and place of its first key, which is the one that answers), each value as
    // ReadString gives it. Empty when the file or section is missing.
    using Entries = std::vector<std::pair<std::string, std::string>>;
    Entries ReadSection(const std::string& section) const;
    // Several sections in one read of the file, each as ReadSection gives it, in the order asked.
    std::vector<Entries> ReadSections(const std::vector<std::string>& sections) const;

    // Writes replace the file through a temporary file and a rename; a failure raises
    // EIniFileException "Unable to write to <path>" and leaves the old file as it was.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    // Several keys of one section in one replacement of the file: all of them or, on failure,
    // none (the file stays as it was). Each key is placed as WriteString places it.
    void WriteStrings(const std::string& section, const Entries& entries);
    // Every section whose name begins with `prefix` (without regard to case) removed, and
    // `sections` written in their place at the end, in one replacement of the file.
    using Sections = std::vector<std::pair<std::string, Entries>>;
    void ReplaceSections(const std::string& prefix, const Sections& sections);

    // The integer reading rule on its own: decimal within 32 bits or hexadecimal of up to eight
    // digits after "0x", "0X", "$", "x" or "X"; anything else gives def.
    static int32_t StrToIntDef(const std::string& text, int32_t def);

private:
    std::filesystem::path path_;
};
