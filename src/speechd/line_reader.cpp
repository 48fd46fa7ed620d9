#include "speechd/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace wendra::speechd {

namespace {

constexpr std::size_t kBlockBytes = 1 << 16;

}  // namespace

LineReader::LineReader(int fd, std::size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {
  // Room for the longest line kept and one block read after it, taken once: the buffer never
  // moves, so a long line is never held twice while it is copied to a bigger one. Pages the
  // buffer never reaches cost nothing.
  buffer_.reserve(maxLineBytes_ + 1 + kBlockBytes);
}

std::optional<Line> LineReader::next() {
  std::size_t searchFrom = start_;
  for (;;) {
    const std::size_t newline = buffer_.find('\n', searchFrom);
    if (newline != std::string::npos) {
      Line line;
      line.tooLong = discarding_ || newline - start_ > maxLineBytes_;
      if (!line.tooLong) line.text = buffer_.substr(start_, newline - start_);
      discarding_ = false;
      start_ = newline + 1;
      return line;
    }
    if (!discarding_ && buffer_.size() - start_ > maxLineBytes_) {
      // Past the limit: the rest of this line is dropped as it arrives.
      discarding_ = true;
    }
    if (discarding_) {
      buffer_.clear();
      start_ = 0;
    }
    if (ended_) {
      if (discarding_) {
        discarding_ = false;
        return Line{{}, true};
      }
      if (start_ >= buffer_.size()) return std::nullopt;
      Line line{buffer_.substr(start_), false};
      start_ = buffer_.size();
      return line;
    }
    // Drop what has been consumed before growing the buffer.
    buffer_.erase(0, start_);
    start_ = 0;
    searchFrom = buffer_.size();
    char block[kBlockBytes];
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
