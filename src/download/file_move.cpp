#include "download/file_move.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/error.h"
#include "core/file_io.h"

namespace wendra {

namespace {

// Copies `from` into a temporary file beside `to`, flushed to disk, then renames it over `to`:
// a failure at any point leaves `to` as it was and no temporary file behind.
void copyInto(const std::string& from, const std::string& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) throw posixError(errno, from);
  OutputFile copy(to);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw posixError(errno, from);
    }
    copy.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  copy.commit();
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
