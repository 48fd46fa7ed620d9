#pragma once
// Keeps one `wendra-tts` per user and data folder: two processes would race on history.json and
// on the same partial downloads. The first process holds a lock file and listens on a local
// socket beside it; a later start finds the lock taken, asks the running process over the socket
// to raise its window, and exits. A lock left by a crashed process is taken over (QLockFile
// checks whether its owner still runs). Owned by main(); UI thread only.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace wendra::ui {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `socketPath`: where the socket lives; the lock file is that path with ".lock" appended.
  explicit SingleInstance(QString socketPath, QObject* parent = nullptr);

  // True when this process is now the one instance (lock taken, socket listening).
  bool claim();
  // Asks the running instance to raise its window; false when it could not be reached.
  bool raiseRunningInstance();

 signals:
  // Another start asked this instance to show itself.
  void raiseRequested();

 private:
  const QString socketPath_;
  QLockFile lock_;
  QLocalServer server_;
};

// The socket for the data folder `applicationDir`, in $XDG_RUNTIME_DIR (the temporary directory,
// with the user id in the name, when it is not set).
QString instanceSocketPath(const QString& applicationDir);

}  // namespace wendra::ui
