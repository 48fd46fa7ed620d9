#include "download/install_obstruction.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace wendra {

namespace {

namespace fs = std::filesystem;

enum class Entry { missing, folder, linkToFolder, link, other };

Entry entryAt(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Entry::missing;  // a part the install creates
  if (S_ISDIR(info.st_mode)) return Entry::folder;
  if (!S_ISLNK(info.st_mode)) return Entry::other;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? Entry::linkToFolder : Entry::link;
}

}  // namespace

std::optional<InstallObstruction> findInstallObstruction(const std::string& modelsDir, const ModelFile& file) {
  using Kind = InstallObstruction::Kind;
  fs::path base = fs::path(modelsDir).lexically_normal();
  if (!base.has_filename()) base = base.parent_path();  // "…/Models/" would be looked through
  const fs::path relative = fs::path(file.path).lexically_normal();
  // The models folder, then each folder of the relative path: each must lead to a folder.
  std::vector<fs::path> folders{base};
  for (const fs::path& part : relative.parent_path()) folders.push_back(folders.back() / part);
  bool throughLink = false;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const Entry entry = entryAt(folders[i]);
    switch (entry) {
      case Entry::missing: return std::nullopt;  // the install creates it and what lies below
      case Entry::folder: continue;
      case Entry::linkToFolder: throughLink = true; continue;
      case Entry::link:
      case Entry::other:
        // A link of the user's own in place of the models folder stays theirs to mend.
        return InstallObstruction{Kind::notFolder, folders[i].string(),
                                  !throughLink && !(i == 0 && entry == Entry::link)};
    }
  }
  const fs::path target = folders.back() / relative.filename();
  if (entryAt(target) == Entry::folder) return InstallObstruction{Kind::folder, target.string(), !throughLink};
  return std::nullopt;
}

std::optional<InstallObstruction> findInstallObstruction(const std::string& modelsDir,
                                                         const std::vector<ModelFile>& files) {
  for (const ModelFile& file : files) {
    if (auto found = findInstallObstruction(modelsDir, file)) return found;
  }
  return std::nullopt;
}

bool removeInstallObstruction(const InstallObstruction& obstruction) {
  if (!obstruction.removable) return false;
  std::error_code error;
  // remove_all takes a link as the link and does not descend through links inside a folder.
  fs::remove_all(obstruction.path, error);
  return !error && entryAt(obstruction.path) == Entry::missing;
}

Error installObstructionError(const InstallObstruction& obstruction) {
  if (obstruction.kind == InstallObstruction::Kind::folder) {
    return Error(
        "POSIX", EISDIR, "A folder stands where a model file belongs: " + obstruction.path,
        "POSIXError(code: " + std::to_string(EISDIR) + ", path: " + quotedForRendering(obstruction.path) + ")");
  }
  return Error("POSIX", ENOTDIR, "Not a folder, where the model files need one: " + obstruction.path,
               "POSIXError(code: " + std::to_string(ENOTDIR) + ", path: " + quotedForRendering(obstruction.path) + ")");
}

}  // namespace wendra
