#include "download/file_move.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "synthesis/error.h"
#include "synthesis/file_io.h"

namespace wendra {

namespace {

// A new, empty file with a name of its own beside `path` ("." + name + ".<random>.tmp", hidden
// and never a name the model store looks for), opened for writing.
int createFileBeside(const std::string& path, std::string& createdPath) {
  const std::filesystem::path target(path);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    createdPath = (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp")).string();
    const int fd = ::open(createdPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Copies everything readable from `in` to `out`; false with errno set on failure.
bool copyAll(int in, int out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const char* data = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0) {
      const ssize_t put = ::write(out, data, left);
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += put;
      left -= static_cast<std::size_t>(put);
    }
  }
}

void syncFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  FileDescriptor folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());
}

void copyInto(const std::string& from, const std::string& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) throw posixError(errno, from);
  std::string temporaryPath;
  FileDescriptor copy(createFileBeside(to, temporaryPath));
  if (copy.get() < 0) throw posixError(errno, to);
  if (!copyAll(source.get(), copy.get()) || ::fsync(copy.get()) != 0 || !copy.close() ||
      ::rename(temporaryPath.c_str(), to.c_str()) != 0) {
    const int failure = errno;
    ::unlink(temporaryPath.c_str());
    throw posixError(failure, to);
  }
  syncFolderOf(to);
}

}  // namespace

void moveFileInto(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  if (errno != EXDEV) throw posixError(errno, to);
  copyInto(from, to);
  // The file is in place. A source that cannot be removed is left over but never read again: the
  // installed file is complete.
  ::unlink(from.c_str());
}

}  // namespace wendra
