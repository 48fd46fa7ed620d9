#pragma once
// Keeps one `wendra-tts` per data folder: two processes on one folder would race on history.json
// and on the same partial downloads. Who is the one instance is decided by an advisory lock
// (flock) on a lock file inside the data folder itself, so every spelling of that folder (a
// symlinked XDG_DATA_HOME, another runtime folder) meets the same lock, the kernel drops it with
// the process that held it (no stale lock to judge, whatever the file says), and no other user can
// take it (the file is this user's, mode 0600).
//
// Beside the lock, the one instance listens on a local socket so that a later start can ask it to
// raise its window. The socket lives in a folder only this user can enter: $XDG_RUNTIME_DIR when
// it is one (absolute, a folder, this user's, closed to group and others), else "wendra-tts" in
// the user's cache folder, created 0700 and checked the same way. Its name is a hash of the data
// folder's identity (device and inode); where that path would be too long for a socket address a
// shorter hashed name is used, or the next folder.
//
// When the lock cannot be taken or the socket cannot listen, the window still starts: `claim`
// says so, and `problem` gives the reason for one line on standard error.
//
// Owned by main(); UI thread only.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include "synthesis/file_lock.h"

namespace wendra::ui {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    primary,    // this process is the one instance of the data folder
    secondary,  // another process holds the data folder
    unguarded,  // the guard cannot work here; the caller runs without it (see problem())
  };

  // `applicationDir`: the data folder ("…/Wendra TTS"); created when missing.
  explicit SingleInstance(QString applicationDir, QObject* parent = nullptr);

  // Takes the data folder's lock and, holding it, starts listening for raise requests. A primary
  // claim whose socket could not listen still holds the lock, with problem() saying why a later
  // start cannot raise this window.
  Claim claim();
  // Asks the running instance to raise its window; false when it could not be reached.
  bool raiseRunningInstance();

  // Why the guard, or its raise channel, does not work here; empty when both do.
  const QString& problem() const { return problem_; }
  // Where this process listens; empty while it does not.
  QString listeningPath() const { return server_.isListening() ? server_.fullServerName() : QString(); }
  // The socket paths a start tries, in order (the first that can listen is used).
  const QStringList& socketCandidates() const { return socketCandidates_; }

 signals:
  // Another start asked this instance to show itself.
  void raiseRequested();

 private:
  // Fills socketCandidates_ for the data folder, which exists by then.
  void findSocketCandidates();

  const QString applicationDir_;
  QStringList socketCandidates_;
  QString problem_;
  FileLock lock_;
  QLocalServer server_;
};

// The longest path a local socket address holds (sun_path less its terminating NUL).
inline constexpr int kMaxSocketPathBytes = 107;

// Whether `folder` is one only this user can enter: an absolute path naming a folder (links
// followed) owned by this user with no access for group or others. When not, `why` says why.
bool isPrivateFolder(const QString& folder, QString* why);

}  // namespace wendra::ui
