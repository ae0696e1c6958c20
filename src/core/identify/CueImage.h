#pragma once
// Finding the audio image a CUE sheet cuts: it takes identification, which itself reads sheets.
#include <string>

// The file a sheet's FILE line names, looked for beside the sheet: the name itself, then one that
// differs only in letter case, then one with the same stem and another extension that is audio.
// Only the last part of the name counts: sheets carry the ripper's folders, often Windows ones.
// Empty when nothing fits.
std::string FindCueImage(const std::string& sheetPath, const std::string& fileName);
