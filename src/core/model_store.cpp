/*
 * Describes the fixed set of model files and where they belong on disk, and judges whether a file
 * on disk is finished. Directory paths are rebuilt from the environment at each call, so a change
 * of HOME or XDG_DATA_HOME is seen by the next call. The file list is built once, on the first use
 * of files(). Partial-download paths flatten each relative path into a single name in the
 * downloads directory. sizeLimit and isComplete apply an entry's exact or estimated size, and
 * allComplete combines isComplete over a whole list.
 */
#include "core/model_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace wendra::ModelStore {

namespace {

std::string homeDir() {
  // An unset or empty HOME falls back to the password-database entry of the real user, and failing
  // that to the root directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

std::string dataHome() {
  // Only an absolute value is honoured; an unset, empty or relative XDG_DATA_HOME gives the
  // home-based default.
  if (const char* value = std::getenv("XDG_DATA_HOME"); value != nullptr && value[0] == '/') return value;
  return homeDir() + "/.local/share";
}

std::vector<ModelFile> buildFiles() {
  std::vector<ModelFile> list = {
      {"onnx/duration_predictor.onnx", 3700147, true},
      {"onnx/text_encoder.onnx", 36416150, true},
      {"onnx/vector_estimator.onnx", 256534781, true},
      {"onnx/vocoder.onnx", 101424195, true},
      {"onnx/tts.json", 8253, true},
      {"onnx/unicode_indexer.json", 277676, true},
  };
  // Ten voice styles, F1 to F5 then M1 to M5, after the six exact files. Their sizes are
  // estimates, so isComplete judges them by the minimum rather than exactly.
  for (const char* prefix : {"F", "M"}) {
    for (int number = 1; number <= 5; ++number) {
      list.push_back({"voice_styles/" + std::string(prefix) + std::to_string(number) + ".json", 292000, false});
    }
  }
  return list;
}

}  // namespace

const std::vector<ModelFile>& files() {
  // A function-local static: built on the first call, after which the returned reference stays
  // valid for the rest of the program.
  static const std::vector<ModelFile> list = buildFiles();
  return list;
}

std::string applicationDir() { return dataHome() + "/Wendra TTS"; }
std::string modelsDir() { return applicationDir() + "/Models"; }
std::string downloadsDir() { return applicationDir() + "/Downloads"; }
std::string voicePath(const std::string& voice) { return voicePathIn(modelsDir(), voice); }
std::string voicePathIn(const std::string& modelsDir, const std::string& voice) {
  return modelsDir + "/voice_styles/" + voice + ".json";
}

std::string partPath(const ModelFile& file) { return partPathIn(downloadsDir(), file); }

std::string partPathIn(const std::string& downloadsDir, const ModelFile& file) {
  std::string name = file.path;
  // Replacing '/' keeps every partial file directly in the downloads directory; for example,
  // "voice_styles/F1.json" becomes "voice_styles_F1.json.part".
  std::replace(name.begin(), name.end(), '/', '_');
  return downloadsDir + "/" + name + ".part";
}

std::int64_t fileSize(const std::string& path) noexcept {
  struct stat info {};
  // A missing file, a failed stat and a non-regular entry such as a directory all read as 0, which
  // isComplete never takes as finished for the listed entries.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t sizeLimit(const ModelFile& file) {
  // Example: an inexact 292000 gives 292000 × 64 = 18688000 bytes. An estimate below 100001 is
  // raised to 100001 first, so the limit always lies above the completion threshold.
  return file.exact ? file.size : std::max(file.size, kInexactMinimumBytes + 1) * kInexactSizeLimitFactor;
}

bool isComplete(const ModelFile& file, std::int64_t size) {
  return file.exact ? size == file.size : size > kInexactMinimumBytes;
}

bool allComplete(const std::string& modelsDir, const std::vector<ModelFile>& list) {
  // all_of stops at the first incomplete file, so later files are not examined.
  return std::all_of(list.begin(), list.end(),
                     [&](const ModelFile& file) { return isComplete(file, fileSize(modelsDir + "/" + file.path)); });
}

}  // namespace wendra::ModelStore
