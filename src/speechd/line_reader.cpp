#include "speechd/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace wendra::speechd {

std::optional<std::string> LineReader::next() {
  std::size_t searchFrom = start_;
  for (;;) {
    const std::size_t newline = buffer_.find('\n', searchFrom);
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(start_, newline - start_);
      start_ = newline + 1;
      return line;
    }
    if (ended_) {
      if (start_ >= buffer_.size()) return std::nullopt;
      std::string line = buffer_.substr(start_);
      start_ = buffer_.size();
      return line;
    }
    // Drop what has been consumed before growing the buffer.
    buffer_.erase(0, start_);
    start_ = 0;
    searchFrom = buffer_.size();
    char block[1 << 16];
    const ssize_t n = ::read(fd_, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    buffer_.append(block, static_cast<std::size_t>(n));
  }
}

}  // namespace wendra::speechd
