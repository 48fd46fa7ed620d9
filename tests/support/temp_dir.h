#pragma once
// A fresh temporary directory for one test, removed with everything in it when the object dies.

#include <filesystem>
#include <string>

namespace wendra::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name, as a string.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes `content` to path() / name and returns that path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// The generated fixture model set (onnx/ and voice_styles/ inside).
std::string fixtureModelsDir();
std::string fixtureOnnxDir();
std::string fixtureVoicePath(const std::string& voice);

}  // namespace wendra::test
