#pragma once
// What stands in the way of installing a model file: a folder where the file belongs, or something
// other than a folder (a file, a FIFO, a link that leads nowhere or to a file) where a folder of
// its path belongs. While it is there every install of that file fails the same way, however often
// the file is fetched again, so the downloader names it before fetching and "Retry from scratch"
// removes it. Stateless; any thread.

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/model_store.h"

namespace wendra {

struct InstallObstruction {
  enum class Kind {
    folder,     // a folder (a real one, not a link) where the file belongs
    notFolder,  // anything that does not lead to a folder where a folder of the path belongs
  };
  Kind kind;
  std::string path;  // what is in the way
  // Reached without passing through a link and not the models folder's own link: removing it
  // touches nothing outside the models folder.
  bool removable;
};

// The first thing, from the models folder down, in the way of installing `file` at its relative
// path under `modelsDir`; none when the path is clear (missing parts are created by the install,
// and a file, a link or a FIFO where the file belongs is replaced by it). Links are looked at, not
// through, except that a link leading to a folder is a folder.
std::optional<InstallObstruction> findInstallObstruction(const std::string& modelsDir, const ModelFile& file);

// The first obstruction of any of `files`, in their order.
std::optional<InstallObstruction> findInstallObstruction(const std::string& modelsDir,
                                                         const std::vector<ModelFile>& files);

// Removes a removable obstruction (a folder with everything in it; links inside are removed, never
// followed) and does nothing to one that is not. True when it is gone. Never throws.
bool removeInstallObstruction(const InstallObstruction& obstruction);

// The "POSIX" Error that describes it by name: EISDIR for a folder, ENOTDIR otherwise.
Error installObstructionError(const InstallObstruction& obstruction);

}  // namespace wendra
