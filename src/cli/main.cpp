// `wendra`: the speech engine on the command line. Results go to standard output; progress and
// errors go to standard error ("wendra: " and the window's title, then its details) with a
// non-zero exit status (see kUsage).

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <nlohmann/json.hpp>

#include "cli/command_line.h"
#include "cli/diagnostics.h"
#include "cli/download_command.h"
#include "cli/speak_command.h"
#include "core/catalog.h"
#include "core/chunker.h"
#include "core/error.h"
#include "core/speak_rules.h"
#include "core/text_normalizer.h"
#include "documents/document_loader.h"

namespace {

using namespace wendra;

// All of standard input, byte for byte (NUL bytes included). A failing read (standard input is a
// folder, a broken device) is an error, not the end of the text.
std::string readStandardInput() {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw posixError(errno, "standard input");
    }
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Writes `text` and a line feed to standard output, NUL bytes included.
void printLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// The words joined by spaces, or all of standard input when there are none or just "-".
std::string textFrom(const std::vector<std::string>& words) {
  if (words.empty() || (words.size() == 1 && words.front() == "-")) return readStandardInput();
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

int runCommand(const cli::Command& command, int argc, char** argv) {
  if (command.name == "help") {
    std::fputs(command.helpTopic.empty() ? cli::kUsage : cli::commandUsage(command.helpTopic), stdout);
  } else if (command.name == "version") {
    std::printf("wendra %s\n", WENDRA_VERSION);
  } else if (command.name == "voices") {
    for (const auto& voice : Catalog::voices()) std::printf("%s\t%s\n", voice.id.c_str(), voice.name.c_str());
  } else if (command.name == "languages") {
    for (const auto& language : Catalog::languages()) {
      std::printf("%s\t%s\n", language.code.c_str(), language.name.c_str());
    }
  } else if (command.name == "text") {
    try {
      const QByteArray text = loadDocument(QFile::decodeName(command.text.file.c_str())).toUtf8();
      printLine(std::string(text.constData(), static_cast<std::size_t>(text.size())));
    } catch (const Error& error) {
      cli::reportError("Could not read that file.", error.description());
      return cli::kExitFailure;
    }
  } else if (command.name == "normalize") {
    printLine(preprocessText(textFrom(command.normalize.words), command.normalize.language));
  } else if (command.name == "chunks") {
    const cli::ChunksOptions& options = command.chunks;
    std::int64_t maxLength = options.maxLength.value_or(maxChunkLength(options.language));
    nlohmann::json chunks = chunkText(textFrom(options.words), maxLength);
    printLine(chunks.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace));
  } else if (command.name == "download") {
    QCoreApplication application(argc, argv);
    return cli::runDownload(command.download.baseUrl);
  } else if (command.name == "check") {
    return cli::runCheck();
  } else if (command.name == "speak") {
    QCoreApplication application(argc, argv);
    std::string text;
    if (command.speak.inputFile) {
      try {
        text = loadDocument(QFile::decodeName(command.speak.inputFile->c_str())).toStdString();
      } catch (const Error& error) {
        cli::reportError("Could not read that file.", error.description());
        return cli::kExitFailure;
      }
    } else {
      text = textFrom(command.speak.words);
    }
    return cli::runSpeak(command.speak, text);
  }
  return 0;
}

}  // namespace

// Standard output is buffered: a full disk or a closed pipe shows only when it is flushed, and a
// tool whose output was lost must not report success.
int withOutputChecked(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  cli::reportError(
      std::string("could not write to standard output: ") + (errno != 0 ? std::strerror(errno) : "write error"), "");
  return status == cli::kExitSuccess ? cli::kExitFailure : status;
}

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    return withOutputChecked(runCommand(cli::parseCommandLine(arguments), argc, argv));
  } catch (const cli::UsageError& error) {
    // The help of the command that was misused, where there is one.
    const bool forCommand = !arguments.empty() && cli::commandUsage(arguments.front());
    std::fprintf(stderr, "wendra: %s\nTry 'wendra %s--help' for more information.\n", error.what(),
                 forCommand ? (arguments.front() + " ").c_str() : "");
    return cli::kExitUsage;
  } catch (const Error& error) {
    cli::reportError(error.description(), errorReport(error));
    return withOutputChecked(cli::kExitFailure);
  }
}
