/*
 * Builds the per-user folder paths by joining strings, creating or checking nothing on disk; every
 * path derives from dataHome, read afresh on each call.
 */
#include "download/model_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace wendra::ModelStore {

namespace {

std::string homeDir() {
  // An unset or empty HOME falls back to the password database entry, then "/".
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

std::string dataHome() {
  // Only an absolute value counts; "data" falls back to the home folder.
  if (const char* value = std::getenv("XDG_DATA_HOME"); value != nullptr && value[0] == '/') return value;
  return homeDir() + "/.local/share";
}

}  // namespace

std::string applicationDir() { return dataHome() + "/Wendra TTS"; }
std::string modelsDir() { return applicationDir() + "/Models"; }
std::string downloadsDir() { return applicationDir() + "/Downloads"; }
std::string voicePath(const std::string& voice) { return voicePathIn(modelsDir(), voice); }
std::string voicePathIn(const std::string& modelsDir, const std::string& voice) {
  return modelsDir + "/voice_styles/" + voice + ".json";
}

}  // namespace wendra::ModelStore
