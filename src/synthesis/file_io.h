#pragma once
// Whole-file reads and writes with POSIX errors. Stateless; any thread.

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace wendra {

// The file's bytes. Throws a "POSIX" Error when it cannot be opened or read.
std::string readWholeFile(const std::string& path);

// The bytes of the regular file that `path` names (links followed), at most `maxBytes` of them.
// The file is opened without blocking, so a FIFO, a device or a socket is refused at once instead
// of being waited on or read for ever. Throws a "POSIX" Error: the open's own errno, EISDIR for a
// folder, EINVAL ("... is not a regular file") for anything else that is not a regular file, and
// EFBIG ("... is larger than the limit of N bytes") for a file over the limit, also when it grows
// past the limit while it is read.
std::string readRegularFile(const std::string& path, std::uint64_t maxBytes);

// Writes `bytes` to `path` in one go, creating or truncating the file there (no temporary file,
// so no other file is touched). Throws a "POSIX" Error on failure.
void writeWholeFile(const std::string& path, std::string_view bytes);

// Replaces the file at `path` with `bytes` in one step (a ReplacementFile written at once). On
// failure the old file is left as it was, no temporary file remains, and a "POSIX" Error is
// thrown. The folder must exist.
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

// The future content of the file at `path`, written piece by piece into a new temporary file
// beside it, which takes the old file's place in one step only when `commit` succeeds. Until then
// the old file (if any) is untouched; a failure, an exception unwinding past this object, or a
// signal handled by unwinding leaves the old file as it was and removes the temporary file. Only
// a process killed outright (kill -9, power loss) can leave a hidden temporary file
// (".NAME.XXXXXXXX.tmp") behind, and even then the old file is intact.
//
// Owns the temporary file and its descriptor. One thread at a time. Every failure is a "POSIX"
// Error naming `path`; after a failed write or commit the object only cleans up.
class ReplacementFile {
 public:
  // Creates the temporary file; the folder must exist.
  explicit ReplacementFile(std::string path);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Appends `bytes`.
  void write(std::string_view bytes);
  // Overwrites bytes already written, starting at `offset` (a header patched at the end).
  void writeAt(std::uint64_t offset, std::string_view bytes);
  // Flushes the content to disk and renames the temporary file over `path`.
  void commit();
  // The temporary file's descriptor, for an encoder that writes (and seeks) through it itself.
  // Still owned here: the encoder must not close it, and must be done with it before `commit`.
  int descriptor() const { return fd_; }

 private:
  [[noreturn]] void fail(int errorNumber);

  std::string path_;
  std::string temporaryPath_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace wendra
