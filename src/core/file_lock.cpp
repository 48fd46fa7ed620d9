#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/error.h"

namespace wendra {

namespace {

// Opens the lock file at `path`, creating it when missing. Whatever else sits there (a symbolic
// link, a FIFO, a file of another user or one that others may open) is removed once and replaced
// with a file of our own: the folder is the caller's, and a lock that someone else can open (and
// so hold) is no lock.
int openOwnLockFile(const std::string& path) {
  // Non-blocking: a FIFO planted at the path must not hang the open.
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(path.c_str(), kFlags | (attempt > 0 ? O_EXCL : 0), 0600);
    int error = errno;
    if (fd >= 0) {
      struct stat info {};
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) {
        return fd;
      }
      ::close(fd);
      error = EPERM;
    } else if (error != ELOOP && error != ENXIO && error != EEXIST) {
      throw posixError(error, path);  // ELOOP: a link; ENXIO: a socket
    }
    if (attempt > 0 || ::unlink(path.c_str()) != 0) throw posixError(error, path);
  }
}

}  // namespace

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::Attempt FileLock::tryLock(const std::string& path) {
  release();
  fd_ = openOwnLockFile(path);
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    release();
    if (error == EWOULDBLOCK) return Attempt::busy;
    throw posixError(error, path);
  }
  return Attempt::acquired;
}

void FileLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the open file drops the lock
  fd_ = -1;
}

}  // namespace wendra
