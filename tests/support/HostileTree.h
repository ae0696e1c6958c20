#pragma once
// A folder as the hardest users hand one over: links to files and folders in and out of the tree,
// links, named pipes and device-like entries standing where outputs go, inputs named like other
// inputs' outputs, names that differ only in case, CUE sheets whose FILE is a sheet, tags that
// climb out with "../" or start at "/", a 20 MB cover.jpg, a 10-byte ID3 bomb, and a sentinel
// folder beside the tree whose files no conversion may ever touch. Which names, folders and sound
// shapes each case gets comes from a seed, so one seed always builds the same tree.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tsln::test {

struct HostileTree {
    std::filesystem::path area;    // everything below here is watched
    std::filesystem::path tree;    // the folder given to `convert -r`
    std::filesystem::path outside; // sentinels beside the tree
    std::filesystem::path outDir;  // the output folder (with --keep-structure); empty: in place
    std::filesystem::path reportTarget; // one of the inputs, given as --report as well
    // Every file a run may read and never write (sources, sheets, covers, the report target).
    std::vector<std::filesystem::path> inputs;
    // Files named on the command line beside the tree (a folder walk may take a sheet for an
    // image and pass over it; a file given by name always gets an answer).
    std::vector<std::filesystem::path> named;
    // Items that must get a result line.
    std::vector<std::filesystem::path> mustAnswer;
    // Harmless items in free places: only Success or Skip is a true answer.
    std::vector<std::filesystem::path> mustConvert;
    // Items whose only true answer is Error (a CUE sheet whose FILE is a sheet).
    std::vector<std::filesystem::path> mustRefuse;
    // One line for each case placed, naming where it went, for failure messages.
    std::vector<std::string> log;
};

// The seed from TSLN_HOSTILE_SEED, else a fixed one.
uint32_t HostileSeed();

// Builds the tree below `area` (created). With `inPlace` the traps stand beside the sources;
// otherwise in `area`/out, where --out-dir with --keep-structure puts each output.
HostileTree MakeHostileTree(const std::filesystem::path& area, uint32_t seed, bool inPlace);

} // namespace tsln::test
