#include "core/io/Trash.h"

// GLib keeps the desktop's Trash rules (which Trash a volume uses, the restore information, the
// names of clashing files); it stays inside this file.
#include <gio/gio.h>

std::string MoveToTrash(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error);
    std::string why;
    if (!moved) why = error && error->message ? error->message : "the Trash refused it";
    if (error) g_error_free(error);
    g_object_unref(file);
    return why;
}
