/*
 * Creates a unique directory under the system temporary folder with mkdtemp, writes files into it,
 * and removes it with its contents on destruction; it also builds paths into the fixture model
 * folder fixed at build time.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace wendra::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "wendra-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::filesystem::path target = path_ / name;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out << content;
  return target.string();
}

std::string fixtureModelsDir() { return WENDRA_FIXTURE_MODELS; }
std::string fixtureOnnxDir() { return fixtureModelsDir() + "/onnx"; }
std::string fixtureVoicePath(const std::string& voice) {
  return fixtureModelsDir() + "/voice_styles/" + voice + ".json";
}

}  // namespace wendra::test
