#include "cli/speak_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/error.h"

namespace wendra::cli {

void checkSpeakOutput(const std::string& path) {
  if (path != kStandardOutputPath) checkOutputPath(path);
}

OutputFile openSpeakOutput(const std::string& path) {
  if (path != kStandardOutputPath) return OutputFile(path);
  // A descriptor of its own: the output closes it when done while standard output stays open.
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) throw posixError(errno, "standard output");
  return OutputFile(AdoptedDescriptor{fd, "standard output"});
}

}  // namespace wendra::cli
