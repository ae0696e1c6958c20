#pragma once
// Where a converted list item goes, and whether it is converted at all.
#include <string>

// The part of the last path component from its last "." on ("" when it has none).
std::string FileExtension(const std::string& path);
// The last path component without its extension.
std::string FileStem(const std::string& path);
// True when the extension, lower-cased, is ".wav".
bool IsWavFileName(const std::string& path);
// outputDir empty: the source without its extension, then ".mp3" (beside the source).
// Otherwise outputDir, "/", the source's file name without its extension, ".mp3". The folder is
// not created.
std::string OutputPathFor(const std::string& sourceFile, const std::string& outputDir);
// The name after `path` when keeping both files: "<stem> (N+1)<ext>" for "<stem> (N)<ext>",
// else "<stem> (2)<ext>", in the same folder.
std::string NextNumberedName(const std::string& path);
