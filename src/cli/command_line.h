#pragma once
// Parsing of `wendra` arguments into one struct per command. No I/O; throws UsageError.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wendra::cli {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What `wendra speak` accepts: a quarter of the normal speed up to four times it, and 1 to 64
// denoising steps. Beyond these a request only burns memory or time (a very slow speed asks for
// gigabytes of audio; a huge step count runs for hours), so it is a usage error.
inline constexpr float kMinSpeed = 0.25f;
inline constexpr float kMaxSpeed = 4.0f;
inline constexpr std::int64_t kMinSteps = 1;
inline constexpr std::int64_t kMaxSteps = 64;

struct SpeakOptions {
  std::string voice = "F1";
  std::string language = "en";
  float speed = 1.05f;
  std::int64_t steps = 8;
  std::optional<std::string> outputPath;  // absent: play through the speakers; the suffix picks the format
  std::optional<std::string> inputFile;   // -f: a document whose text is spoken instead of the words
  std::optional<std::string> modelsDir;   // absent: the per-user models directory
  bool verbose = false;                   // --verbose: the loader's progress on standard error
  std::vector<std::string> words;         // joined with spaces; empty or "-" means standard input
};

struct NormalizeOptions {
  std::string language = "en";
  std::vector<std::string> words;
};

struct ChunksOptions {
  std::string language = "en";
  std::optional<std::int64_t> maxLength;  // absent: the speak rule for the language
  std::vector<std::string> words;
};

struct TextOptions {
  std::string file;  // the document whose text is printed
};

struct DownloadOptions {
  std::optional<std::string> baseUrl;  // absent: the configured model address
};

struct Command {
  // "speak", "text", "normalize", "chunks", "download", "check", "voices", "languages", "help", "version"
  std::string name;
  std::string helpTopic;  // for "help": the command whose help was asked for; empty: the tool's
  SpeakOptions speak;
  NormalizeOptions normalize;
  ChunksOptions chunks;
  TextOptions text;
  DownloadOptions download;
};

Command parseCommandLine(const std::vector<std::string>& arguments);

// The tool's help, and a command's own (null for a name that is no command).
extern const char* const kUsage;
const char* commandUsage(const std::string& name);

}  // namespace wendra::cli
