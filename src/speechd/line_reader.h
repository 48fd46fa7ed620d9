#pragma once
// Lines from a file descriptor, as speech-dispatcher sends them to its modules: separated by LF
// alone (a CR before it is kept, it is part of the line). Reads in large blocks and never blocks
// on a partial line longer than needed.
//
// Ownership: borrows the descriptor. Threads: one reader thread.
#include <optional>
#include <string>

namespace wendra::speechd {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its LF; nothing at the end of input (or a read error). A last line
  // without LF at the end of input counts as a line.
  std::optional<std::string> next();

 private:
  const int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;
};

}  // namespace wendra::speechd
