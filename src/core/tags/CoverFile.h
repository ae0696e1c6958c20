#pragma once
// The album picture many folders carry beside their tracks ("cover.jpg", "folder.png"...), for
// sources whose tags have no picture of their own.
#include "core/tags/TagData.h"

#include <string>

// The first of cover, folder, front (in that order; each .jpg, .jpeg, then .png, in any letter
// case) in the folder of `sourcePath` whose content is a JPEG or PNG image, as a front cover.
// False when there is none. One larger than kMaxPictureBytes is passed over unread; when no other
// is taken, `warning` says so.
bool FindCoverFile(const std::string& sourcePath, TTagPicture& picture, std::string& warning);
