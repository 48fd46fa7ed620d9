#pragma once
// An advisory lock held on a lock file with flock(2): whoever holds the open descriptor holds the
// lock, and the kernel releases it when that process ends, however it ends (kill -9 included), so
// a lock can never go stale and what the file contains does not matter. The file is created with
// mode 0600 and never opened through a symbolic link; anything else found at its path (a link, a
// FIFO, another user's file) is replaced, since a lock file that another user planted or can open
// would let that user lock this one out.
//
// Owns the descriptor; releasing (or destroying) the object releases the lock. One thread at a
// time; any thread.

#include <string>

namespace wendra {

class FileLock {
 public:
  enum class Attempt {
    acquired,  // this object holds the lock now
    busy,      // another holder (another process, or another FileLock here) has it
  };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the exclusive lock on `path` without waiting (the folder must exist). Throws a "POSIX"
  // Error when no lock file of this user's can be made there (a folder in the way, no write
  // permission). Releases a lock this object held before.
  Attempt tryLock(const std::string& path);

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace wendra
