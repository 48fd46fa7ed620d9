#pragma once
// Whole-file reads and writes with POSIX errors. Stateless; any thread.

#include <unistd.h>

#include <cstdint>
#include <optional>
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

// Checks, without reading it, that `path` names a regular file (links followed) of at most
// `maxBytes`, for files that another library opens itself (the ONNX graphs). Throws exactly as
// readRegularFile does.
void checkRegularFile(const std::string& path, std::uint64_t maxBytes);

// Writes `bytes` to `path` in one go, creating or truncating the file there (no temporary file,
// so no other file is touched). Throws a "POSIX" Error on failure.
void writeWholeFile(const std::string& path, std::string_view bytes);

// What tells one version of a file from another without reading it: which file it is (device and
// inode: a file replaced by a rename is a new one), its size and its last change to the nanosecond.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t sizeBytes = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file that `path` names now (links followed); nothing when there is none.
std::optional<FileStamp> fileStamp(const std::string& path);

// Writes `bytes` as the new content of `path` by the rules of OutputFile (below): a regular file
// is replaced in one step, and on failure the old file is left as it was, no temporary file
// remains, and a "POSIX" Error is thrown. The folder must exist. Returns the stamp of the file
// written, as it was when it took its place.
FileStamp replaceFileAtomically(const std::string& path, std::string_view bytes);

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

// Removes the temporary files that writers of `path` (this program, in any process) left beside it
// when they were killed outright: hidden files named ".NAME.XXXXXXXX.tmp" (NAME the file's name,
// X hexadecimal digits), owned by this user, last written before this process started and not held
// by a live writer (each writer keeps its temporary file locked while it works). `path` is taken
// as it is (links not followed). Failures are ignored: this is tidying, never a reason to fail.
void removeStaleTemporaryFiles(const std::string& path) noexcept;

// The file that a write to `path` changes: `path` itself, or the file its chain of links names. In
// a shared sticky folder (/tmp) a link is followed only where the kernel would follow it. Throws a
// "POSIX" Error (EACCES for a link that must not be followed, ELOOP for a loop of links).
std::string resolveWriteTarget(const std::string& path);

// Checks, without writing anything, that an OutputFile for `path` could be opened as far as the
// file system shows now: the target is no folder, its folder exists, its links may be followed.
// Throws the "POSIX" Error the constructor would.
void checkOutputPath(const std::string& path);

// An open descriptor handed to an OutputFile, which then owns it (standard output, duplicated).
struct AdoptedDescriptor {
  int fd;
  std::string name;  // what errors call it, e.g. "standard output"
};

// The future content of the file at `path`, written piece by piece, and how it gets there:
//
// - A regular file, or none: the bytes go into a new temporary file beside it, which takes the old
//   file's place in one step only when `commit` succeeds. Until then the old file (if any) is
//   untouched; a failure, an exception unwinding past this object, or a signal handled by
//   unwinding leaves it as it was and removes the temporary file. Only a process killed outright
//   (kill -9, power loss) can leave a hidden temporary file (".NAME.XXXXXXXX.tmp") behind, and
//   even then the old file is intact; the next OutputFile for that path removes it. The new file
//   keeps the old one's permission bits (and its owner and group where this user may set them).
// - A symbolic link: followed (through chains of links) to the file it names, which is then
//   written by these rules; the link stays. In a shared sticky folder (/tmp) a link is followed
//   only where the kernel would follow it (its owner is this user or the folder's owner), so no
//   other user can point our write at a file of ours.
// - An existing device, FIFO or socket: written through in place as the bytes come (a stream);
//   nothing is replaced, and a stopped write leaves what was already sent. A FIFO that nothing
//   reads from is refused (ENXIO) instead of waited on, and so is a socket.
// - A folder: refused (EISDIR).
//
// Owns the temporary file and the descriptor. One thread at a time. Every failure is a "POSIX"
// Error naming `path`; after a failed write or commit the object only cleans up.
class OutputFile {
 public:
  // Opens the way to `path`; the folder must exist.
  explicit OutputFile(std::string path);
  // Writes to an open descriptor in place. When it is a regular file open for writing at a known
  // position (not appending), canPatch() holds and writeAt patches relative to that position.
  explicit OutputFile(AdoptedDescriptor descriptor);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Appends `bytes`.
  void write(std::string_view bytes);
  // Whether bytes already written can be overwritten (writeAt): true when a file is being
  // replaced, false for a stream.
  bool canPatch() const { return canPatch_; }
  // Overwrites bytes already written, starting at `offset` from the first byte this object wrote
  // (a header patched at the end). Only when canPatch().
  void writeAt(std::uint64_t offset, std::string_view bytes);
  // Puts the content in place: flushes it to disk and renames the temporary file over the target;
  // for a stream, closes it (reporting a failed close). Returns the stamp of what was written, taken
  // before it took its place, so no later write by someone else can pass for ours.
  FileStamp commit();
  // The temporary file's descriptor, for an encoder that writes (and seeks) through it itself.
  // Still owned here: the encoder must not close it, and must be done with it before `commit`.
  int descriptor() const { return fd_; }

 private:
  [[noreturn]] void fail(int errorNumber);

  std::string path_;           // as the caller named it; errors say this
  std::string temporaryPath_;  // empty when writing in place
  int fd_ = -1;
  std::string target_;  // the file the temporary file replaces (links followed)
  bool canPatch_ = false;
  std::uint64_t patchBase_ = 0;
  bool committed_ = false;
};

}  // namespace wendra
