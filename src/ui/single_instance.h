#pragma once
// Keeps one `wendra-tts` per user and data folder: two processes would race on history.json and
// on the same partial downloads. The first process holds a lock file; a later start finds the
// lock taken and hands its request to the running process over the session bus (see
// instance_channel.h), then exits. A lock left by a crashed process is taken over (QLockFile
// checks whether its owner still runs). Owned by main(); UI thread only.

#include <QLockFile>
#include <QString>

namespace wendra::ui {

class SingleInstance {
 public:
  explicit SingleInstance(QString lockPath);

  // True when this process is now the one instance (lock taken).
  bool claim();
  const QString& lockPath() const { return lockPath_; }

 private:
  const QString lockPath_;
  QLockFile lock_;
};

// The lock for the data folder `applicationDir`, in $XDG_RUNTIME_DIR (the temporary directory,
// with the user id in the name, when it is not set).
QString instanceLockPath(const QString& applicationDir);

}  // namespace wendra::ui
