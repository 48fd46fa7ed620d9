/*
 * Turns the argument list, command name first, into a Command: parseCommandLine dispatches on the
 * name to one parser per command, and each parser runs the shared parseArguments walk with a
 * callback that consumes that command's options through an ArgumentCursor. Option values are
 * checked as soon as they are read, against the catalog or a numeric range, and any misuse is
 * thrown as UsageError. A help option anywhere, or the help command itself, turns the result into
 * a command named help whose helpTopic names the command. kUsage and commandUsage hold the help
 * texts.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>

#include "core/catalog.h"
#include "core/error.h"
#include "core/text_normalizer.h"

namespace wendra::cli {

// The top-level help text; each command's own text is in commandUsage.
const char* const kUsage =
    "Usage: wendra COMMAND [OPTION]... [TEXT... | -]\n"
    "Text to speech on this computer, with the models of Wendra TTS.\n"
    "\n"
    "Commands:\n"
    "  speak      speak TEXT or a document, or write it to an audio file with -o\n"
    "  text       print the text of a document as it is spoken (.txt .md .html .pdf .epub)\n"
    "  normalize  print what the models receive for TEXT\n"
    "  chunks     print the chunks TEXT is spoken in, as a JSON array\n"
    "  download   download the model files (Ctrl+C pauses; run again to resume)\n"
    "  check      exit 0 when every model file is complete\n"
    "  voices     list the voices\n"
    "  languages  list the language codes\n"
    "\n"
    "  -h, --help     show this help and exit (wendra COMMAND --help: the command's own)\n"
    "      --version  show the version and exit\n"
    "\n"
    "Texts come from the arguments or, with - or none, from standard input.\n"
    "Results go to standard output; progress and every message go to standard error.\n"
    "\n"
    "Exit status: 0 success; 1 failure; 2 wrong usage; 3 no sound output to play on (speak without -o);\n"
    "130 interrupted (Ctrl+C); 143 terminated (SIGTERM).\n"
    "\n"
    "Environment:\n"
    "  WENDRA_VERBOSE=1  as speak --verbose\n"
    "  WENDRA_THREADS=N  threads per model run, 1 to 256 (default: the physical cores, at most 4)\n"
    "  XDG_CACHE_HOME    where optimized copies of the models are kept for fast loading\n"
    "                    (in wendra/ort there; default ~/.cache)\n"
    "\n"
    "See wendra(1) for more.\n";

// Returns null for any name it has no text for, which parseCommandLine uses to reject an unknown
// topic in wendra help COMMAND.
const char* commandUsage(const std::string& name) {
  if (name == "speak") {
    return "Usage: wendra speak [OPTION]... [-f FILE | TEXT... | -]\n"
           "Speaks TEXT through the default sound output, or writes it to an audio file.\n"
           "\n"
           "  -v, --voice VOICE     voice (default F1; see wendra voices)\n"
           "  -l, --language LANG   language code (default en; see wendra languages)\n"
           "  -s, --speed SPEED     from 0.25 to 4 (default 1.05)\n"
           "  -q, --steps STEPS     quality: denoising steps from 1 to 64 (default 8)\n"
           "  -o, --output FILE     write an audio file instead of playing, in the format its suffix names:\n"
           "                        .wav, .flac, .opus or .ogg (Ogg Opus), .mp3 (any other: WAV);\n"
           "                        - writes WAV to standard output\n"
           "  -f, --file FILE       speak the text of a document: .txt, .md, .html, .pdf, .epub\n"
           "      --models DIR      use the model files in DIR instead of the downloaded ones\n"
           "      --verbose         report the model's loading on standard error (also WENDRA_VERBOSE=1)\n"
           "  -h, --help            show this help and exit\n"
           "\n"
           "With - or no TEXT the text is read from standard input. Ctrl+C stops at once.\n"
           "Exits with 3 when there is no sound output to play on (no device, no sound server):\n"
           "nothing was heard, and -o FILE writes the speech to a file instead.\n";
  }
  if (name == "text") {
    return "Usage: wendra text FILE\n"
           "Prints the text Wendra TTS speaks for the document FILE, as File > Open puts it in the window:\n"
           "plain text as it is; the rendered text of Markdown; the text of an HTML page without its\n"
           "navigation; a PDF's pages in reading order without running headers, footers, page numbers\n"
           "or dot leaders, with words split at line ends joined again; an EPUB's chapters in reading\n"
           "order. Headings, paragraphs, list items and table cells are separated by blank lines: each\n"
           "is spoken with a pause after it.\n"
           "\n"
           "  -h, --help            show this help and exit\n"
           "\n"
           "A document that would take too long to read (a page that does not finish drawing within\n"
           "5 seconds, more than 10000 pages, more than 2 minutes in all) is refused.\n";
  }
  if (name == "normalize") {
    return "Usage: wendra normalize [-l LANG] [TEXT... | -]\n"
           "Prints TEXT as the models receive it, after normalization and language tags.\n"
           "\n"
           "  -l, --language LANG   language code (default en)\n"
           "  -h, --help            show this help and exit\n";
  }
  if (name == "chunks") {
    return "Usage: wendra chunks [-l LANG] [--max N] [TEXT... | -]\n"
           "Prints the chunks TEXT is spoken in, as one JSON array of strings.\n"
           "\n"
           "  -l, --language LANG   language code, whose limit applies (default en)\n"
           "      --max N           at most N characters per chunk instead\n"
           "  -h, --help            show this help and exit\n";
  }
  if (name == "download") {
    return "Usage: wendra download [--base-url URL]\n"
           "Downloads the model files into the per-user data folder, with progress on standard error.\n"
           "Ctrl+C or SIGTERM pauses; running it again resumes where it stopped.\n"
           "\n"
           "      --base-url URL    download from URL instead of the configured address\n"
           "  -h, --help            show this help and exit\n";
  }
  if (name == "check") {
    return "Usage: wendra check\n"
           "Prints the state of every model file; exits 0 when all of them are complete, 1 otherwise.\n";
  }
  if (name == "voices") return "Usage: wendra voices\nLists the voices: id, a tab, the name.\n";
  if (name == "languages") return "Usage: wendra languages\nLists the languages: code, a tab, the name.\n";
  return nullptr;
}

namespace {

// Walks the arguments after the command name, handing out options and their values.
class ArgumentCursor {
 public:
  explicit ArgumentCursor(const std::vector<std::string>& arguments) : arguments_(arguments) {}
  bool done() const { return index_ >= arguments_.size(); }
  // No bounds check here; callers test done first.
  const std::string& next() { return arguments_[index_++]; }
  // Takes the argument after an option as its value whatever it looks like, so -o -x names the
  // file -x.
  const std::string& valueFor(const std::string& option) {
    if (done()) throw UsageError("option " + option + " needs a value");
    return next();
  }
  // Everything left is text, even if it starts with "-".
  std::vector<std::string> rest() {
    // Used after --; the cursor ends up done, so the walk in parseArguments stops.
    std::vector<std::string> left(arguments_.begin() + static_cast<std::ptrdiff_t>(index_), arguments_.end());
    index_ = arguments_.size();
    return left;
  }

 private:
  const std::vector<std::string>& arguments_;
  // Starts at 1 because the first argument is the command name, which parseCommandLine reads
  // itself.
  std::size_t index_ = 1;
};

std::string checkedLanguage(const std::string& code) {
  const auto& languages = Catalog::languages();
  bool known = std::any_of(languages.begin(), languages.end(), [&](const auto& option) { return option.code == code; });
  // An unknown code is passed to the normalizer only to get its error text; if that throws no
  // Error, the plain message below is used instead.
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
  // Ids are compared exactly, so case matters.
  bool known = std::any_of(voices.begin(), voices.end(), [&](const auto& voice) { return voice.id == id; });
  if (!known) throw UsageError("unknown voice \"" + id + "\" (see `wendra voices`)");
  return id;
}

std::int64_t parseInteger(const std::string& text, const std::string& option, std::int64_t lowest,
                          std::int64_t highest = INT64_MAX) {
  std::int64_t value = 0;
  // from_chars takes no leading plus sign or spaces and reports numbers out of range as an error,
  // so all of these end in the same message. With --max, lowest is 1 and highest stays INT64_MAX:
  // --max 0 fails with a message naming only the minimum, and --max 12abc fails because end stops
  // at the a.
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
  // Written as a negated range test so that NaN, which from_chars parses from text such as nan and
  // which fails every comparison, is refused too.
  if (error != std::errc() || end != text.data() + text.size() || !(value >= kMinSpeed && value <= kMaxSpeed)) {
    throw UsageError("option -s needs a number from 0.25 to 4, such as 1.05");
  }
  return value;
}

// Needs more than one character, so a lone - stays a text word, meaning standard input.
bool isOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

bool isHelpOption(const std::string& argument) { return argument == "-h" || argument == "--help"; }

// Walks the arguments: "--" ends the options, -h and --help ask for the command's help (true),
// `takeOption` consumes the options it knows (and their values) and returns false for the others,
// and everything else is a word of the text.
template <typename TakeOption>
bool parseArguments(ArgumentCursor& cursor, std::vector<std::string>& words, TakeOption takeOption) {
  // Help is only noted and the walk goes on, so options after -h are still read and a bad value
  // still throws before any help is shown.
  bool helpAsked = false;
  while (!cursor.done()) {
    const std::string& argument = cursor.next();
    if (argument == "--") {
      words = cursor.rest();
    } else if (isHelpOption(argument)) {
      helpAsked = true;
    } else if (isOption(argument)) {
      // Options are told from words by the leading dash alone, so a text word that starts with a
      // dash must come after --.
      if (!takeOption(argument)) throw UsageError("unknown option " + argument);
    } else {
      words.push_back(argument);
    }
  }
  return helpAsked;
}

bool isLanguageOption(const std::string& argument) { return argument == "-l" || argument == "--language"; }

bool parseSpeak(ArgumentCursor& cursor, SpeakOptions& options) {
  // Each option assigns its field, so a repeated option keeps the last value.
  const bool helpAsked = parseArguments(cursor, options.words, [&](const std::string& argument) {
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
    } else if (argument == "--verbose") {
      options.verbose = true;
    } else if (argument == "-f" || argument == "--file") {
      options.inputFile = cursor.valueFor(argument);
    } else {
      return false;
    }
    return true;
  });
  // Checked only when no help was asked, so wendra speak -f FILE TEXT --help still gives help.
  if (!helpAsked && options.inputFile && !options.words.empty()) {
    throw UsageError("give either -f FILE or a text, not both");
  }
  return helpAsked;
}

bool parseNormalize(ArgumentCursor& cursor, NormalizeOptions& options) {
  return parseArguments(cursor, options.words, [&](const std::string& argument) {
    if (!isLanguageOption(argument)) return false;
    options.language = checkedLanguage(cursor.valueFor(argument));
    return true;
  });
}

bool parseChunks(ArgumentCursor& cursor, ChunksOptions& options) {
  return parseArguments(cursor, options.words, [&](const std::string& argument) {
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

bool parseText(ArgumentCursor& cursor, TextOptions& options) {
  std::vector<std::string> words;
  // Takes no options: every dash argument other than help is reported as unknown.
  const bool helpAsked = parseArguments(cursor, words, [](const std::string&) { return false; });
  if (helpAsked) return true;
  // Exactly one word: no file and two files are both usage errors.
  if (words.size() != 1) throw UsageError("`wendra text` takes one FILE");
  options.file = words.front();
  return false;
}

bool parseDownload(ArgumentCursor& cursor, DownloadOptions& options) {
  std::vector<std::string> words;
  const bool helpAsked = parseArguments(cursor, words, [&](const std::string& argument) {
    if (argument != "--base-url") return false;
    options.baseUrl = cursor.valueFor(argument);
    return true;
  });
  // Words are collected only to be refused, because download reads no text.
  if (!words.empty()) throw UsageError("`wendra download` takes no text");
  return helpAsked;
}

}  // namespace

Command parseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw UsageError("missing command");
  Command command;
  command.name = arguments.front();
  ArgumentCursor cursor(arguments);
  bool helpAsked = false;
  if (command.name == "speak") {
    helpAsked = parseSpeak(cursor, command.speak);
  } else if (command.name == "text") {
    helpAsked = parseText(cursor, command.text);
  } else if (command.name == "normalize") {
    helpAsked = parseNormalize(cursor, command.normalize);
  } else if (command.name == "chunks") {
    helpAsked = parseChunks(cursor, command.chunks);
  } else if (command.name == "download") {
    helpAsked = parseDownload(cursor, command.download);
  } else if (command.name == "voices" || command.name == "languages" || command.name == "check") {
    // Help counts only as the single argument: wendra check -h x is not help but the error below,
    // since the cursor still holds arguments.
    helpAsked = arguments.size() == 2 && isHelpOption(arguments[1]);
    if (!helpAsked && !cursor.done()) throw UsageError("`wendra " + command.name + "` takes no arguments");
  } else if (command.name == "help" || isHelpOption(command.name)) {
    // `wendra help` and `wendra help COMMAND`
    if (arguments.size() > 2) throw UsageError("`wendra help` takes at most one command");
    // Also reached for wendra -h and wendra --help, which are renamed here; returning early skips
    // the step at the end that would otherwise set the topic to help.
    command.name = "help";
    if (arguments.size() == 2) {
      if (!commandUsage(arguments[1])) throw UsageError("unknown command \"" + arguments[1] + "\"");
      command.helpTopic = arguments[1];
    }
    return command;
  } else if (command.name == "--version") {
    // arguments holds --version itself as the command, so any size above one means extra
    // arguments.
    if (arguments.size() > 1) throw UsageError("--version takes no arguments");
    command.name = "version";
    return command;
  } else {
    throw UsageError("unknown command \"" + command.name + "\"");
  }
  // Help wins over the command it came with: wendra speak --help yields the name help and the
  // topic speak.
  if (helpAsked) {
    command.helpTopic = command.name;
    command.name = "help";
  }
  return command;
}

}  // namespace wendra::cli
