#pragma once
// Whole-file reads and writes with POSIX errors. Stateless; any thread.

#include <string>
#include <string_view>

namespace wendra {

// The file's bytes. Throws a "POSIX" Error when it cannot be opened or read.
std::string readWholeFile(const std::string& path);

// Writes `bytes` to `path` in one go, creating or truncating the file there (no temporary file,
// so no other file is touched). Throws a "POSIX" Error on failure.
void writeWholeFile(const std::string& path, std::string_view bytes);

}  // namespace wendra
