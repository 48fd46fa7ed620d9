/*
 * Formats the error as one string and hands it to standard error in a single fwrite call.
 */
#include "cli/diagnostics.h"

#include <cstdio>

namespace wendra::cli {

void reportError(const std::string& title, const std::string& details) {
  std::string message = "wendra: " + title + "\n";
  if (!details.empty()) message += details + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
}

}  // namespace wendra::cli
