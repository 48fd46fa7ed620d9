#include "core/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "core/error.h"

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
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    createdPath = (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp")).string();
    const int fd = ::open(createdPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::string readWholeFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw posixError(errno, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw posixError(errno, path);
  if (S_ISDIR(info.st_mode)) throw posixError(EISDIR, path);

  std::string bytes;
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
  if (fd.get() < 0) throw posixError(errno, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw posixError(errno, path);
  if (S_ISDIR(info.st_mode)) throw posixError(EISDIR, path);
  if (!S_ISREG(info.st_mode)) {
    throw Error("POSIX", EINVAL, "\"" + path + "\" is not a regular file",
                "POSIXError(code: " + std::to_string(EINVAL) + ", path: " + quotedForRendering(path) + ")");
  }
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
  openRegularFile(path, maxBytes, fd);
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw posixError(errno, path);
  if (!writeAll(fd.get(), bytes) || !fd.close()) throw posixError(errno, path);
}

namespace {

// When this process started, near enough: static initialisation runs before main. A temporary file
// last written before it cannot belong to a write this process is making.
const timespec kProcessStart = [] {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool isBefore(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// ".NAME.XXXXXXXX.tmp" for the target name NAME: the form createFileBeside gives.
bool isTemporaryNameFor(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + ".";
  const std::string suffix = ".tmp";
  if (entry.size() != prefix.size() + 8 + suffix.size()) return false;
  if (entry.compare(0, prefix.size(), prefix) != 0 ||
      entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

// Whether the kernel's rule for links in shared folders (fs.protected_symlinks) lets this user
// follow the link `link`, found in the folder `folder`.
bool mayFollowLink(const struct stat& link, const std::string& folder) {
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0) return false;
  const bool shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folderInfo.st_uid;
}

Error streamError(int errorNumber, const std::string& path, const std::string& why) {
  return Error("POSIX", errorNumber, "\"" + path + "\" " + why,
               "POSIXError(code: " + std::to_string(errorNumber) + ", path: " + quotedForRendering(path) + ")");
}

}  // namespace

std::string resolveWriteTarget(const std::string& path) {
  std::filesystem::path current(path);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current.string();
    std::filesystem::path folder = current.parent_path();
    if (folder.empty()) folder = ".";
    if (!mayFollowLink(info, folder.string())) throw posixError(EACCES, path);
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(current, error);
    if (error) throw posixError(error.value(), path);
    current = next.is_absolute() ? next : folder / next;
  }
  throw posixError(ELOOP, path);
}

void checkOutputPath(const std::string& path) {
  const std::string target = resolveWriteTarget(path);
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw posixError(EISDIR, path);
    return;
  }
  if (errno != ENOENT) throw posixError(errno, path);
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) throw posixError(errno, path);
  if (!S_ISDIR(info.st_mode)) throw posixError(ENOTDIR, path);
}

void removeStaleTemporaryFiles(const std::string& path) noexcept {
  try {
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string entryName = entry.path().filename().string();
      if (!isTemporaryNameFor(entryName, name)) continue;
      FileDescriptor fd(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
      struct stat info {};
      if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) continue;
      if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || !isBefore(info.st_mtim, kProcessStart)) continue;
      // A live writer holds its lock until its file is renamed into place.
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
      struct stat named {};
      if (::lstat(entry.path().c_str(), &named) == 0 && named.st_ino == info.st_ino && named.st_dev == info.st_dev) {
        ::unlink(entry.path().c_str());
      }
    }
  } catch (...) {
  }
}

namespace {

FileStamp stampOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return stampOf(info);
}

FileStamp replaceFileAtomically(const std::string& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  return file.commit();
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  target_ = resolveWriteTarget(path_);
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) throw posixError(EISDIR, path_);
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device, FIFO or socket: the stream goes to it. Opened without blocking, so a FIFO without
    // a reader is refused at once instead of holding the caller; then the writes may block as
    // usual while a reader takes its time.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0 && errno == ENXIO && S_ISFIFO(existing.st_mode)) {
      throw streamError(ENXIO, path_, "is a FIFO that nothing reads from");
    }
    if (fd_ < 0 && errno == ENXIO && S_ISSOCK(existing.st_mode)) {
      throw streamError(ENXIO, path_, "is a socket, which cannot be written as a file");
    }
    if (fd_ < 0) throw posixError(errno, path_);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return;
  }

  removeStaleTemporaryFiles(target_);
  fd_ = createFileBeside(target_, temporaryPath_);
  if (fd_ < 0) throw posixError(errno, path_);
  canPatch_ = true;
  // Marks the file as in use until it is renamed into place, so no cleaner takes it for a leftover.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  if (exists) {
    // The replacement keeps what the user set on the old file. The owner goes first: a change of
    // owner clears permission bits that the mode then restores. Either may be refused (another
    // user's file in our folder); the file is then simply ours, with the default mode.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, existing.st_uid, existing.st_gid);
    }
    ::fchmod(fd_, existing.st_mode & 0777);
  }
}

OutputFile::OutputFile(AdoptedDescriptor descriptor) : path_(std::move(descriptor.name)), fd_(descriptor.fd) {
  struct stat info {};
  const int flags = ::fcntl(fd_, F_GETFL);
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  // Appending writes ignore the position that pwrite names, so such a file is a stream too.
  canPatch_ =
      ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 && position >= 0;
  if (canPatch_) patchBase_ = static_cast<std::uint64_t>(position);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporaryPath_(std::move(other.temporaryPath_)),
      fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      canPatch_(other.canPatch_),
      patchBase_(other.patchBase_),
      committed_(std::exchange(other.committed_, true)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
}

void OutputFile::fail(int errorNumber) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  committed_ = true;  // nothing is left to clean up
  throw posixError(errorNumber, path_);
}

void OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) throw posixError(EBADF, path_);
  if (!writeAll(fd_, bytes)) fail(errno);
}

void OutputFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) throw posixError(EBADF, path_);
  if (!canPatch_) throw posixError(ESPIPE, path_);
  offset += patchBase_;
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

FileStamp OutputFile::commit() {
  if (fd_ < 0) throw posixError(EBADF, path_);
  struct stat written {};
  if (temporaryPath_.empty()) {
    // A stream: what was written has gone out; a failing close can still report a lost write.
    ::fstat(fd_, &written);
    const int closed = ::close(fd_);
    fd_ = -1;
    committed_ = true;
    if (closed != 0 && errno != EINTR) throw posixError(errno, path_);
    return stampOf(written);
  }
  if (::fsync(fd_) != 0) fail(errno);
  // Taken after the last write and before the rename, which changes neither size nor time.
  if (::fstat(fd_, &written) != 0) fail(errno);
  // Renamed while still open and locked, so no cleaner can take it for a leftover in between.
  if (::rename(temporaryPath_.c_str(), target_.c_str()) != 0) fail(errno);
  committed_ = true;
  ::close(fd_);
  fd_ = -1;
  // Makes the rename itself durable. The new content is in place already, so a failure here
  // changes nothing a caller could act on.
  const std::string folder = std::filesystem::path(target_).parent_path().string();
  FileDescriptor folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());
  return stampOf(written);
}

}  // namespace wendra
