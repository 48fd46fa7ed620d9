#pragma once
// Keeps one `wendra-tts` per data folder: two processes on one folder would race on history.json
// and on the same partial downloads. Who is the one instance is decided by an advisory lock
// (flock) on a lock file inside the data folder itself, so every spelling of that folder (a
// symlinked XDG_DATA_HOME, another runtime folder) meets the same lock, the kernel drops it with
// the process that held it (no stale lock to judge, whatever the file says), and no other user can
// take it (the file is this user's, mode 0600).
//
// A later start hands its request to the one instance over the session bus, at a name made from
// key() (see instance_channel.h), which is the same for every spelling of the folder.
//
// When the lock cannot be taken, the window still starts: `claim` says so, and `problem` gives
// the reason for one line on standard error.
//
// Owned by main(); UI thread only.

#include <QString>

#include "core/file_lock.h"

namespace wendra::ui {

class SingleInstance {
 public:
  enum class Claim {
    primary,    // this process is the one instance of the data folder
    secondary,  // another process holds the data folder
    unguarded,  // the guard cannot work here; the caller runs without it (see problem())
  };

  // `applicationDir`: the data folder ("…/Wendra TTS"); created when missing.
  explicit SingleInstance(QString applicationDir);

  // Takes the data folder's lock.
  Claim claim();

  // Why the guard does not work here; empty when it does.
  const QString& problem() const { return problem_; }
  // A short hash of the data folder's identity (device and inode, not its spelling); valid after
  // claim() made the folder.
  QString key() const;

 private:
  const QString applicationDir_;
  QString problem_;
  FileLock lock_;
};

}  // namespace wendra::ui
