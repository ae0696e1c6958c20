#pragma once
// One tree of folders for every test of adding a folder (core walk, GUI, CLI), so all three are
// held to the same answer: nested folders whose names need natural order, hidden files and
// folders, a link back up that would circle forever, a named pipe that would block a reader, a
// text file named .wav, an MP3, and a folder of many small WAV files.
#include <filesystem>
#include <string>
#include <vector>

namespace tsln::test {

struct FolderTree {
    std::filesystem::path root;
    // The files a walk must accept, relative to root, in the order it must give them.
    std::vector<std::string> accepted;
    // The regular files it must refuse (not hidden, not audio).
    size_t refused = 0;
};

// Builds the tree in `root` (created). `many` small WAV files go into "many/".
FolderTree MakeFolderTree(const std::filesystem::path& root, int many = 1000);

// A WAV file with a few samples, the smallest one identification accepts.
void WriteSmallWav(const std::filesystem::path& p);

} // namespace tsln::test
