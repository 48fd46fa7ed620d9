#pragma once
// Where `wendra speak -o PATH` puts its audio file: PATH by the rules of OutputFile (a regular file
// replaced in one step, a link followed, a device or FIFO streamed to in place, a folder refused),
// or standard output for "-" (always WAV), streamed as the audio is made (its header patched at the end only
// when standard output is a regular file). Stateless; the thread that runs the command.

#include <string>

#include "core/file_io.h"

namespace wendra::cli {

// The name of standard output as an output path.
inline constexpr const char* kStandardOutputPath = "-";

// Throws the "POSIX" Error that writing to `path` would meet, as far as the file system shows it
// now (a folder, a missing folder), so the tool can refuse before any work.
void checkSpeakOutput(const std::string& path);

// Opens the output for `path`. Throws a "POSIX" Error.
OutputFile openSpeakOutput(const std::string& path);

}  // namespace wendra::cli
