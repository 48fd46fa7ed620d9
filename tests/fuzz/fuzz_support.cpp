/*
 * Gives the fuzz targets a scratch folder, file writing into it, a fatal check failure and a UTF-8
 * test. scratchDir's function-local static makes the folder on first call and its destructor
 * removes it at normal exit; writeScratchFile builds its path through scratchDir, and every
 * failure ends in fail, which aborts so the fuzzer records the input as a crash.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unicode/utf8.h>
#include <unistd.h>

namespace wendra::fuzz {

namespace {

// Owns the scratch folder; the static instance removes it when the process ends normally.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wendra-fuzz.XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern must be a writable buffer; on
    // success it holds the new folder's name.
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a scratch folder");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& scratchDir() {
  static const ScratchDir dir;
  return dir.path();
}

std::string writeScratchFile(const std::string& name, std::string_view content) {
  const std::string path = scratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the stream, so a failed write or flush shows in the state checked next.
  out.close();
  if (!out) fail("cannot write " + path);
  return path;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

bool isWellFormedUtf8(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  // A text too long for ICU's 32-bit index cannot be walked, so it counts as not well-formed.
  if (static_cast<std::size_t>(length) != text.size()) return false;
  while (i < length) {
    UChar32 c = 0;
    // U8_NEXT advances i past one sequence and yields a negative c for an ill-formed one.
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace wendra::fuzz
