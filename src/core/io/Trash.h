#pragma once
// Moving a file to the user's Trash the way desktop file managers do (the home Trash, or the
// volume's own, with the information they need to put it back), so the user can restore it.
// Never a delete: a file that cannot be moved stays where it is.
#include <string>

// "" once the file is in the Trash; otherwise why it stayed.
std::string MoveToTrash(const std::string& path);
