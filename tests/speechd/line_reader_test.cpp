// LineReader on real pipes fed by another process, as the module's standard input is: line
// splitting at the limit and around it, and a line far past the limit read without keeping it.

#include "speechd/line_reader.h"

#include <stdio.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wendra::speechd {
namespace {

// What the reader gives for everything `command` writes, a too-long line shown as "<too long>".
std::vector<std::string> linesFrom(const std::string& command, std::size_t maxLineBytes) {
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return {};
  LineReader reader(::fileno(pipe), maxLineBytes);
  std::vector<std::string> lines;
  while (std::optional<Line> line = reader.next()) lines.push_back(line->tooLong ? "<too long>" : line->text);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return lines;
}

// The peak resident memory of this process so far, in KiB (VmHWM).
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string field;
  long value = 0;
  while (status >> field) {
    if (field == "VmHWM:") {
      status >> value;
      return value;
    }
  }
  return 0;
}

TEST(LineReaderTest, SplitsAtLineFeedsAndReportsLinesPastTheLimit) {
  struct Case {
    std::string written;  // the printf format the writer prints
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a\\nb\\r\\n\\nlast", {"a", "b\r", "", "last"}},
      {"", {}},
      {"\\n", {""}},
      // At the limit of 8 a line is kept; one byte more and it is not, the next line is.
      {"12345678\\n123456789\\nnext\\n", {"12345678", "<too long>", "next"}},
      {"12345678", {"12345678"}},
      {"123456789", {"<too long>"}},
      {"1234567890123456789012345\\n.\\n", {"<too long>", "."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linesFrom("printf '" + c.written + "'", 8), c.lines) << c.written;
  }
}

TEST(LineReaderTest, ALineFarPastTheLimitIsReadWithoutKeepingIt) {
  // 64 MiB without a line feed, then two ordinary lines; the limit is 1 MiB.
  const long before = peakResidentKiB();
  EXPECT_EQ(linesFrom("head -c 67108864 /dev/zero | tr '\\0' x; printf '\\nLIST VOICES\\nQUIT\\n'", 1 << 20),
            (std::vector<std::string>{"<too long>", "LIST VOICES", "QUIT"}));
  // Keeping the line would take 64 MiB; the reader's own buffer is about 1 MiB.
  EXPECT_LT(peakResidentKiB() - before, 16 * 1024);
}

}  // namespace
}  // namespace wendra::speechd
