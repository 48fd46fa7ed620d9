#pragma once
// Helpers shared by the fuzz targets in this folder. Each target process runs its inputs one at
// a time on one thread (libFuzzer, or the replay driver), so these keep plain per-process state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wendra::fuzz {

// A folder of this process's own under the temporary directory, made on first use and removed at
// exit, for the files the loaders under test read by path.
const std::string& scratchDir();

// Writes the input to scratchDir() + "/" + name (replacing what was there) and returns the path.
std::string writeScratchFile(const std::string& name, std::string_view content);

// Stops the process with a message on standard error: the fuzzer records the input as a crash.
[[noreturn]] void fail(const std::string& what);

// Whether `text` is well-formed UTF-8 (what the loaders guarantee for the strings they return).
bool isWellFormedUtf8(std::string_view text);

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace wendra::fuzz
