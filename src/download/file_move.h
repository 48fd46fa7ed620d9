#pragma once
// Moves a finished download into its place. Stateless; any thread.

#include <string>

namespace wendra {

// Moves the file at `from` to `to`, replacing a file there in one step, so a reader sees either the
// old file or the whole new one. Where `to` is on another file system (a models folder moved to
// another disk and linked back), the bytes are copied into a temporary file beside `to`, flushed
// to disk and renamed into place; `from` is removed only once `to` is in place. On failure `to` is
// as it was, `from` is kept, no temporary file is left, and a "POSIX" Error naming `to` is thrown.
// The folder of `to` must exist.
void moveFileInto(const std::string& from, const std::string& to);

}  // namespace wendra
