#pragma once
// The one decision on whether a file may be written, for every writer of the programs (MP3s, the
// album ReplayGain rewrites, reports, playlists, settings, presets). Each writer used to judge its
// target for itself, and each new kind of file brought a new way to damage one.
//
// Per target, taken by the atomic writer before it makes anything (so no writer can skip it):
// what stands at the path must be nothing or a regular file. A folder, a named pipe, a device or a
// socket is refused: renaming over it would replace a device node with a regular file, and
// opening a pipe would block. A symbolic link in the target's place is itself replaced by the new
// file and never written through, so a link planted in an output's place cannot send the output
// onto a file elsewhere; a link to something that is no regular file (/dev/stdout with a pipe
// behind it) or into /proc (a process's open descriptor) is refused like that thing itself.
//
// Per run, taken once the whole plan is made: no output may be any file the run reads or another
// output of the run (by device and inode where the file exists, by the folder resolved and the
// name otherwise; with portable names, names that differ only in letter case are one name, as on
// FAT, exFAT and case-folding folders), and no output may end up outside the folder the user
// chose, by its name or through a link to a folder that leads elsewhere.
#include <map>
#include <string>
#include <vector>

// "" when `target` may be written, else why not ("Is a directory", "not a regular file (a named
// pipe)", ...), for "Cannot create file <target>: <reason>".
std::string WhyNotWritable(const std::string& target);

// "" when `target` lies below `folder` (the folder the user chose for it) and every folder
// between them that exists is a real folder or a link that stays within `folder`; else why not.
// Folders that do not exist yet are fine: they are made as real folders below the last one that
// does. `folder` itself is the user's choice and may be a link.
std::string WhyOutsideFolder(const std::string& target, const std::string& folder);

// Moving and removing a file the programs wrote below `folder` (a mirror's outputs): neither
// name may lead out of the folder through a link, and the new name must pass the target rule. The
// new name's missing folders are made. "" once moved, else "Cannot move ...", "Cannot create
// file ..." or "Cannot create folder ..." with the reason.
std::string GatedMove(const std::string& from, const std::string& to, const std::string& folder);
// The file goes to the Trash where its volume has one, else it is deleted. "" once it is gone,
// else "Cannot remove <path>: <reason>".
std::string GatedRemove(const std::string& path, const std::string& folder);

// The directory entry a file at `path` is or would be: its folder resolved (".", "..", symbolic
// links, as far as it exists), its own name as written (a rename replaces that entry, not what a
// link there points to).
std::string EntryName(const std::string& path);

// `text` with letters of one case: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals
// as their small letters (the letters the case-blind file systems of phones and players fold).
std::string CaseFolded(const std::string& text);

// The files one run reads and writes, to find a target among them.
class TRunFiles {
public:
    // `caseBlind`: names that differ only in letter case are one name.
    explicit TRunFiles(bool caseBlind) : caseBlind_(caseBlind) {}

    struct Match {
        const std::string* Path = nullptr; // the registered file; null for no match
        bool Input = false;                // one the run reads, else one it writes
        bool ByCaseOnly = false;           // only the letter case tells the names apart
        explicit operator bool() const { return Path != nullptr; }
    };

    void AddInput(const std::string& path) { Add(path, true); }
    void AddOutput(const std::string& path) { Add(path, false); }
    // The first registered file `target` is: inputs before outputs, by identity, then by name.
    Match Find(const std::string& target) const;
    // "" or the reason `target` may not be written in this run ("it is one of this run's inputs
    // (<path>)", ...).
    std::string WhyClashes(const std::string& target) const;

private:
    void Add(const std::string& path, bool input);
    struct Entry {
        std::string Path;
        bool Input;
    };
    bool caseBlind_;
    std::vector<Entry> entries_;
    std::map<std::string, size_t> byIdentity_, byName_, byFoldedName_;
};
