#include "cli/command_line.h"

#include <algorithm>
#include <charconv>

#include "model/catalog.h"
#include "synthesis/error.h"
#include "synthesis/text_normalizer.h"

namespace wendra::cli {

const char* const kUsage =
    "Usage:\n"
    "  wendra speak [-v VOICE] [-l LANG] [-s SPEED] [-q STEPS] [-o FILE] [--models DIR] [-f FILE | TEXT... | -]\n"
    "                                    plays the speech, or writes it to FILE with -o: FILE.wav, .flac,\n"
    "                                    .opus or .ogg (Ogg Opus), .mp3; -f reads the text of a document\n"
    "                                    (.txt, .md, .html, .pdf, .epub)\n"
    "  wendra normalize [-l LANG] TEXT...   print what the models receive for TEXT\n"
    "  wendra chunks [-l LANG] [--max N] TEXT...   print the chunks as a JSON array\n"
    "  wendra download [--base-url URL]   download the model files (Ctrl+C pauses; run again to resume)\n"
    "  wendra check                        exit 0 when every model file is complete\n"
    "  wendra voices | wendra languages\n"
    "Texts come from the arguments or, with - or none, from standard input.\n"
    "Speed from 0.25 to 4 (default 1.05), steps from 1 to 64 (default 8); voice F1 and language en by default.\n";

namespace {

// Walks the arguments after the command name, handing out options and their values.
class ArgumentCursor {
 public:
  explicit ArgumentCursor(const std::vector<std::string>& arguments) : arguments_(arguments) {}
  bool done() const { return index_ >= arguments_.size(); }
  const std::string& next() { return arguments_[index_++]; }
  const std::string& valueFor(const std::string& option) {
    if (done()) throw UsageError("option " + option + " needs a value");
    return next();
  }
  // Everything left is text, even if it starts with "-".
  std::vector<std::string> rest() {
    std::vector<std::string> left(arguments_.begin() + static_cast<std::ptrdiff_t>(index_), arguments_.end());
    index_ = arguments_.size();
    return left;
  }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t index_ = 1;
};

std::string checkedLanguage(const std::string& code) {
  const auto& languages = Catalog::languages();
  bool known = std::any_of(languages.begin(), languages.end(), [&](const auto& option) { return option.code == code; });
  if (!known) {
    // The normalizer's own message, which lists the codes it accepts.
    try {
      preprocessText("", code);
    } catch (const Error& error) {
      throw UsageError(error.description());
    }
    throw UsageError("Invalid language: " + code);
  }
  return code;
}

std::string checkedVoice(const std::string& id) {
  const auto& voices = Catalog::voices();
  bool known = std::any_of(voices.begin(), voices.end(), [&](const auto& voice) { return voice.id == id; });
  if (!known) throw UsageError("unknown voice \"" + id + "\" (see `wendra voices`)");
  return id;
}

std::int64_t parseInteger(const std::string& text, const std::string& option, std::int64_t lowest,
                          std::int64_t highest = INT64_MAX) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    throw UsageError("option " + option + " needs a whole number of at least " + std::to_string(lowest) +
                     (highest < INT64_MAX ? " and at most " + std::to_string(highest) : ""));
  }
  return value;
}

float parseSpeed(const std::string& text) {
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value >= kMinSpeed && value <= kMaxSpeed)) {
    throw UsageError("option -s needs a number from 0.25 to 4, such as 1.05");
  }
  return value;
}

bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// Walks the arguments: "--" ends the options, `takeOption` consumes the options it knows (and
// their values) and returns false for the others, and everything else is a word of the text.
template <typename TakeOption>
void parseArguments(ArgumentCursor& cursor, std::vector<std::string>& words, TakeOption takeOption) {
  while (!cursor.done()) {
    const std::string& argument = cursor.next();
    if (argument == "--") {
      words = cursor.rest();
    } else if (isOption(argument)) {
      if (!takeOption(argument)) throw UsageError("unknown option " + argument);
    } else {
      words.push_back(argument);
    }
  }
}

bool isLanguageOption(const std::string& argument) { return argument == "-l" || argument == "--language"; }

void parseSpeak(ArgumentCursor& cursor, SpeakOptions& options) {
  parseArguments(cursor, options.words, [&](const std::string& argument) {
    if (argument == "-v" || argument == "--voice") {
      options.voice = checkedVoice(cursor.valueFor(argument));
    } else if (isLanguageOption(argument)) {
      options.language = checkedLanguage(cursor.valueFor(argument));
    } else if (argument == "-s" || argument == "--speed") {
      options.speed = parseSpeed(cursor.valueFor(argument));
    } else if (argument == "-q" || argument == "--steps") {
      options.steps = parseInteger(cursor.valueFor(argument), argument, kMinSteps, kMaxSteps);
    } else if (argument == "-o" || argument == "--output") {
      options.outputPath = cursor.valueFor(argument);
    } else if (argument == "--models") {
      options.modelsDir = cursor.valueFor(argument);
    } else if (argument == "-f" || argument == "--file") {
      options.inputFile = cursor.valueFor(argument);
    } else {
      return false;
    }
    return true;
  });
  if (options.inputFile && !options.words.empty()) throw UsageError("give either -f FILE or a text, not both");
}

void parseNormalize(ArgumentCursor& cursor, NormalizeOptions& options) {
  parseArguments(cursor, options.words, [&](const std::string& argument) {
    if (!isLanguageOption(argument)) return false;
    options.language = checkedLanguage(cursor.valueFor(argument));
    return true;
  });
}

void parseChunks(ArgumentCursor& cursor, ChunksOptions& options) {
  parseArguments(cursor, options.words, [&](const std::string& argument) {
    if (isLanguageOption(argument)) {
      options.language = checkedLanguage(cursor.valueFor(argument));
    } else if (argument == "--max") {
      options.maxLength = parseInteger(cursor.valueFor(argument), argument, 1);
    } else {
      return false;
    }
    return true;
  });
}

void parseDownload(ArgumentCursor& cursor, DownloadOptions& options) {
  std::vector<std::string> words;
  parseArguments(cursor, words, [&](const std::string& argument) {
    if (argument != "--base-url") return false;
    options.baseUrl = cursor.valueFor(argument);
    return true;
  });
  if (!words.empty()) throw UsageError("`wendra download` takes no text");
}

}  // namespace

Command parseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw UsageError("missing command");
  Command command;
  command.name = arguments.front();
  ArgumentCursor cursor(arguments);
  if (command.name == "speak") {
    parseSpeak(cursor, command.speak);
  } else if (command.name == "normalize") {
    parseNormalize(cursor, command.normalize);
  } else if (command.name == "chunks") {
    parseChunks(cursor, command.chunks);
  } else if (command.name == "download") {
    parseDownload(cursor, command.download);
  } else if (command.name == "voices" || command.name == "languages" || command.name == "check") {
    if (!cursor.done()) throw UsageError("`wendra " + command.name + "` takes no arguments");
  } else if (command.name == "help" || command.name == "-h" || command.name == "--help") {
    command.name = "help";
  } else {
    throw UsageError("unknown command \"" + command.name + "\"");
  }
  return command;
}

}  // namespace wendra::cli
