#pragma once
// How long a file of the list plays, a CUE sheet included: a sheet's tracks are in its images,
// which are found (and identified) beside it, so this sits above identification and image search.
#include "core/identify/CueSheet.h"
#include "core/identify/Identify.h"

#include <string>

// The seconds a sheet's tracks play together: from the first INDEX 01 in each of its files to
// that file's end, as the conversion cuts them; 0 when an image cannot be found or says no length.
double CueSheetSeconds(const std::string& sheetPath, const TCueSheet& sheet);

// IdentifyFile with a sheet's playing time too: what the file list and `identify` report.
TIdentifyResult IdentifyWithLength(const std::string& path);
