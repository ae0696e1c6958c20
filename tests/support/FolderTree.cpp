/*
 * Builds the folder tree on disk and, beside it, the answer a walk of it must give. The two are
 * written out separately, so a file added to the tree also needs its place in accepted or its
 * count in refused.
 */
#include "support/FolderTree.h"

#include "support/MpegFiles.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tsln::test {

void WriteSmallWav(const fs::path& p) {
    // 16 data bytes are 8 mono samples of 16 bits.
    WriteFile(p, CanonicalWav(1, 8000, 16, std::vector<uint8_t>(16, 0x11)));
}

FolderTree MakeFolderTree(const fs::path& root, int many) {
    FolderTree tree{root, {}, 0};
    fs::create_directories(root / "Disc 2" / "Bonus");
    fs::create_directories(root / "Disc 10");
    fs::create_directories(root / ".cache");
    fs::create_directories(root / "many");
    fs::create_directories(root / "empty");

    for (const char* name : {"Track 10.wav", "Track 2.wav", "track 1.wav", ".hidden.wav",
                             "Disc 2/a.wav", "Disc 2/Bonus/b.wav", "Disc 10/a.wav", ".cache/c.wav"})
        WriteSmallWav(root / name);
    WriteFile(root / "Song.mp3", MpegFrames(MpegFrame{}, 20));
    WriteText(root / "notes.wav", "not a sound, only a name that ends in .wav\n");
    WriteText(root / "cover.jpg", "not audio either");
    // Counts notes.wav and cover.jpg; the hidden files, the pipe and the links are in neither
    // answer.
    tree.refused = 2;
    // A reader that opened it would wait for a writer that never comes.
    ::mkfifo((root / "pipe.wav").c_str(), 0644);
    fs::create_directory_symlink("..", root / "Disc 2" / "up");
    fs::create_symlink("gone.wav", root / "dangling.wav");
    for (int i = 0; i < many; ++i)
        WriteSmallWav(root / "many" / ("take " + std::to_string(i) + ".wav"));

    // A folder's own files come before its subfolders, each in natural order without regard to
    // case: "track 1" before "Track 2" before "Track 10", "Disc 2" before "Disc 10".
    tree.accepted = {"Song.mp3",     "track 1.wav",        "Track 2.wav",  "Track 10.wav",
                     "Disc 2/a.wav", "Disc 2/Bonus/b.wav", "Disc 10/a.wav"};
    for (int i = 0; i < many; ++i)
        tree.accepted.push_back("many/take " + std::to_string(i) + ".wav");
    return tree;
}

} // namespace tsln::test
