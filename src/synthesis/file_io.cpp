/*
 * Reads whole files into strings and writes them, turning each failure into a "POSIX" Error that
 * names the path. readRegularFile and checkRegularFile share one open-and-check step that refuses
 * anything but a regular file within the size limit. ReplacementFile writes into a hidden sibling
 * created with O_EXCL. Calls go in the order construct, write or writeAt, then commit, which
 * renames the sibling over the target. A failure removes the sibling through fail, and so does
 * destruction before commit.
 */
#include "synthesis/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "synthesis/error.h"

namespace wendra {

namespace {

// Writes all of `bytes`, resuming after interruptions; false (with errno set) on failure.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write resumes with the rest: 10 bytes with 4 written leaves 6 for the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A new, empty file with a name of its own beside `path`, opened for writing. O_EXCL with a random
// name rather than mkstemp, so the file gets the usual umask-derived mode instead of 0600.
int createFileBeside(const std::string& path, std::string& createdPath) {
  const std::filesystem::path target(path);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    // Eight hex digits from the 32-bit draw fit the 16-byte buffer; for "out.wav" the name becomes
    // ".out.wav." plus those digits plus ".tmp".
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    createdPath = (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp")).string();
    const int fd = ::open(createdPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name clash (EEXIST) draws again; any other failure returns -1 at once with errno kept
    // for the caller's error.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // After 100 clashes errno is still EEXIST, which the constructor reports.
  return -1;
}

}  // namespace

std::string readWholeFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw posixError(errno, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw posixError(errno, path);
  // Opening a folder read-only succeeds, so this check gives EISDIR before any read is tried.
  if (S_ISDIR(info.st_mode)) throw posixError(EISDIR, path);

  std::string bytes;
  // The reserve is only a hint: a reported size of 0 reserves nothing, and the loop still reads
  // until read returns 0.
  if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw posixError(errno, path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

namespace {

Error tooLargeError(const std::string& path, std::uint64_t maxBytes) {
  return Error("POSIX", EFBIG, "\"" + path + "\" is larger than the limit of " + std::to_string(maxBytes) + " bytes",
               "POSIXError(code: " + std::to_string(EFBIG) + ", path: " + quotedForRendering(path) + ")");
}

// Opens `path` without blocking and checks that it is a regular file of at most `maxBytes`;
// returns its size.
std::uint64_t openRegularFile(const std::string& path, std::uint64_t maxBytes, FileDescriptor& fd) {
  // The caller hands over the descriptor right after opening, so errno here is still the open's
  // own.
  if (fd.get() < 0) throw posixError(errno, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw posixError(errno, path);
  if (S_ISDIR(info.st_mode)) throw posixError(EISDIR, path);
  if (!S_ISREG(info.st_mode)) {
    throw Error("POSIX", EINVAL, "\"" + path + "\" is not a regular file",
                "POSIXError(code: " + std::to_string(EINVAL) + ", path: " + quotedForRendering(path) + ")");
  }
  // With maxBytes 1000, a 1001-byte file fails here before a byte is read.
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) throw tooLargeError(path, maxBytes);
  return static_cast<std::uint64_t>(info.st_size);
}

int openWithoutBlocking(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

std::string readRegularFile(const std::string& path, std::uint64_t maxBytes) {
  FileDescriptor fd(openWithoutBlocking(path));
  const std::uint64_t size = openRegularFile(path, maxBytes, fd);

  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw posixError(errno, path);
    }
    if (n == 0) break;
    // A file that grows while it is read (a log being written) stops at the limit, not at memory's end.
    if (bytes.size() + static_cast<std::uint64_t>(n) > maxBytes) throw tooLargeError(path, maxBytes);
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

void checkRegularFile(const std::string& path, std::uint64_t maxBytes) {
  FileDescriptor fd(openWithoutBlocking(path));
  // The size is discarded; only the checks and their errors matter.
  openRegularFile(path, maxBytes, fd);
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw posixError(errno, path);
  // If writeAll fails, the close is skipped and the destructor closes. Otherwise a failing close
  // still throws, with that close's errno.
  if (!writeAll(fd.get(), bytes) || !fd.close()) throw posixError(errno, path);
}

void replaceFileAtomically(const std::string& path, std::string_view bytes) {
  ReplacementFile file(path);
  file.write(bytes);
  file.commit();
}

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)) {
  // On failure the constructor throws, the destructor does not run, and no file was created.
  fd_ = createFileBeside(path_, temporaryPath_);
  if (fd_ < 0) throw posixError(errno, path_);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporaryPath_.c_str());
}

void ReplacementFile::fail(int errorNumber) {
  if (fd_ >= 0) ::close(fd_);
  // Clearing fd_ keeps the destructor from closing the same descriptor again.
  fd_ = -1;
  ::unlink(temporaryPath_.c_str());
  throw posixError(errorNumber, path_);
}

void ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0) throw posixError(EBADF, path_);
  if (!writeAll(fd_, bytes)) fail(errno);
}

void ReplacementFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) throw posixError(EBADF, path_);
  while (!bytes.empty()) {
    // pwrite leaves the offset that write appends at untouched. Writing 8 bytes at offset 4 with 5
    // written continues at offset 9 with 3 left.
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

void ReplacementFile::commit() {
  if (fd_ < 0) throw posixError(EBADF, path_);
  // The data reaches the disk before the rename, so after a crash the name holds the old content
  // or the whole new content.
  if (::fsync(fd_) != 0) fail(errno);
  const int closed = ::close(fd_);
  // Cleared before checking, so fail does not close the descriptor a second time.
  fd_ = -1;
  if (closed != 0 || ::rename(temporaryPath_.c_str(), path_.c_str()) != 0) fail(errno);
  // Set right after the rename, so the destructor does not unlink the name, which no longer
  // exists.
  committed_ = true;
  // Makes the rename itself durable. The new content is in place already, so a failure here
  // changes nothing a caller could act on.
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  // A bare name such as "out.wav" has an empty parent, so the current folder is synced.
  FileDescriptor folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());
}

}  // namespace wendra
