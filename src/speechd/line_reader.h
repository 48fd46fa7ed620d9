#pragma once
// Lines from a file descriptor, as speech-dispatcher sends them to its modules: separated by LF
// alone (a CR before it is kept, it is part of the line). Reads in large blocks and never blocks
// on a partial line longer than needed.
//
// Memory is bounded whatever arrives: a line longer than the limit is not kept. Its bytes are read
// and dropped up to its LF, and it comes back as one line marked too long, so the caller can answer
// it with an error and go on with the line after it.
//
// Ownership: borrows the descriptor. Threads: one reader thread.
#include <cstddef>
#include <optional>
#include <string>

namespace wendra::speechd {

struct Line {
  std::string text;      // without its LF; empty when the line was too long
  bool tooLong = false;  // longer than the reader's limit (and dropped)
};

class LineReader {
 public:
  // Lines longer than `maxLineBytes` (without the LF) come back as too long.
  LineReader(int fd, std::size_t maxLineBytes);

  // The next line; nothing at the end of input (or a read error). A last line without LF at the
  // end of input counts as a line.
  std::optional<Line> next();

 private:
  const int fd_;
  const std::size_t maxLineBytes_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool discarding_ = false;  // inside a line that passed the limit: its bytes are dropped as read
  bool ended_ = false;
};

}  // namespace wendra::speechd
