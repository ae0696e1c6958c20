#pragma once
// Finding every file under a folder that the file list accepts, for the GUI's Add Folder and
// dropped folders and for `tessaline-cli convert -r`, so both take the same files in the same
// order.
//
// The walk descends into every folder below the starting one and enters each folder once. It
// follows symbolic links to files, and links to folders only when their target lies inside the
// starting folder: those are followed after the tree has been walked by its own names, so a folder
// reached both ways is listed under its own name and a link back up ends there instead of
// circling. A link to a folder outside the tree is not followed (it is listed in LinksOut): an
// unpacked archive could otherwise point the conversion at any folder of the user's. It passes
// over names that start with "." (hidden files and folders), notes folders it cannot read and
// goes on. Only regular files are opened: a pipe or a device is never read, so
// the walk cannot hang on one. Files come out in natural order: in each folder its files first,
// then its folders, each by NaturalCompare of their names, so a folder's files stay together.
#include "core/identify/Identify.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TFoundFile {
    std::string Path;      // the starting folder as given, then the names below it
    std::string AddedFrom; // the starting folder as given, without a trailing "/"
    TFileType Type = TFileType::NotSupported;
    uint64_t Size = 0;
    int Tracks = 0;     // of a CUE sheet
    double Seconds = 0; // how long it plays (TIdentifyResult::Seconds)
};

struct TFolderWalkProgress {
    size_t FilesSeen = 0;     // regular files looked at so far
    size_t Accepted = 0;      // of those, the ones identification accepted
    std::string_view Current; // the file just looked at
};

struct TFolderWalkControl {
    // Checked before every entry; once it is true the walk stops and reports Cancelled.
    const std::atomic<bool>* Cancel = nullptr;
    // Called after every regular file, on the walking thread.
    std::function<void(const TFolderWalkProgress&)> Progress;
    // A CUE sheet is taken in place of the images it names in its folder; off, sheets are passed
    // over and images taken as files of their own.
    bool CueSheets = true;
};

struct TSkippedFile {
    std::string Path;
    uint16_t RefusedChannels = 0; // as TIdentifyResult says why
    // Looks like audio (SkippedFileLooksLikeAudio) and is no companion: worth telling the user.
    bool Audio = false;
};

struct TFolderWalk {
    std::vector<TFoundFile> Files;          // accepted files, in natural order
    size_t Skipped = 0;                     // regular files identification refused
    std::vector<TSkippedFile> SkippedFiles; // those files, in the order they were met
    std::vector<std::string> Unreadable;    // folders that could not be listed, with the reason
    // Entries that could not be looked at (in a folder without search permission, a path past
    // the system's limit, a loop of links), as "<path>: <reason>"; a dangling link is not one.
    std::vector<std::string> Unreachable;
    // Links to folders outside the starting folder, not followed, as "<link> -> <target>".
    std::vector<std::string> LinksOut;
    bool Cancelled = false;
};

// A file that keeps an album company and that nobody expects to be converted: pictures,
// playlists (.m3u, .m3u8, .pls), a CUE sheet whose image is beside it, text, logs, checksums
// (.md5, .sha1, .sfv, .ffp) and information files (.nfo, .txt, .accurip). By its name.
bool IsCompanionFile(const std::string& path);

// Whether a file identification refused looks like audio all the same, by its extension or by
// its first bytes (a WAV of too many channels, a damaged FLAC, a format the coder does not
// read): the only refused files worth a word when a folder is added.
bool SkippedFileLooksLikeAudio(const std::string& path, const TIdentifyResult& id);

// <0, 0, >0 like strcmp, but runs of digits compare by their value ("Track 2" before
// "Track 10") and letters without regard to ASCII case; names that differ only in those respects
// are still told apart (fewer leading zeros first, then byte order), so no two names are equal.
int NaturalCompare(std::string_view a, std::string_view b);

// Walks `folder` (a native path). A folder that cannot be opened at all, the starting one
// included, is listed in Unreadable as "<path>: <reason>".
TFolderWalk WalkFolder(const std::string& folder, const TFolderWalkControl& control = {});
