#pragma once
// Whole-file reads and writes with POSIX errors. Stateless; any thread.

#include <unistd.h>

#include <string>
#include <string_view>

namespace wendra {

// The file's bytes. Throws a "POSIX" Error when it cannot be opened or read.
std::string readWholeFile(const std::string& path);

// Writes `bytes` to `path` in one go, creating or truncating the file there (no temporary file,
// so no other file is touched). Throws a "POSIX" Error on failure.
void writeWholeFile(const std::string& path, std::string_view bytes);

// Replaces the file at `path` with `bytes` in one step: the bytes go to a new temporary file
// beside it, are flushed to disk, and the temporary file is renamed over `path`. On failure the
// temporary file is removed, the old file is left as it was, and a "POSIX" Error is thrown. The
// folder must exist.
void replaceFileAtomically(const std::string& path, std::string_view bytes);

// Owns a file descriptor: closes it on every path out of a scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and says whether that worked: a failing close can be the first sign of a lost write.
  bool close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

}  // namespace wendra
