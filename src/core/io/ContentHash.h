#pragma once
// A file's content as a short text, to know a file again under another name or where its
// modification time cannot be trusted (file systems whose times drift).
#include <string>

// The SHA-256 of the file's bytes in hexadecimal; "" when it cannot be read (`why` says why).
std::string ContentHash(const std::string& path, std::string& why);
