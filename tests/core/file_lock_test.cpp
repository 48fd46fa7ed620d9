// The advisory lock file: one holder at a time, across processes; freed when its holder dies
// however it dies; and no file someone else put at its path can hold or block it.

#include "core/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/error.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

using Attempt = FileLock::Attempt;

// A child process that takes the lock with flock(1) and keeps it until it is killed.
class LockingChild {
 public:
  // The child replaces itself with flock(1), which holds an exclusive lock on the path while
  // running sleep. The exit code 127 is reached only if exec fails. The parent keeps the pid so
  // kill can end the child later.
  explicit LockingChild(const std::string& path) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/usr/bin/flock", "flock", "--exclusive", "--no-fork", path.c_str(), "sleep", "60",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Killing in the destructor ensures no child outlives a failed assertion still holding the lock.
  ~LockingChild() { kill(SIGKILL); }
  // waitpid reaps the child before returning, so its lock has been released by the time the caller
  // calls tryLock again. Resetting pid_ turns a later call, including the one in the destructor,
  // into a no-op.
  void kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Polls up to 500 times at 10 ms intervals, about five seconds in all. It returns false if the
// condition never becomes true, so a slow child start does not make the test flaky.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Two FileLock objects in the same process still exclude each other, so each holds its own lock
// rather than sharing one.
TEST(FileLockTest, OneHolderAtATimeUntilItLetsGoOrDies) {
  test::TempDir dir;
  const std::string path = dir.file("folder.lock");
  FileLock first;
  FileLock second;
  ASSERT_EQ(first.tryLock(path), Attempt::acquired);
  EXPECT_EQ(second.tryLock(path), Attempt::busy);
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_EQ(second.tryLock(path), Attempt::acquired);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The lock file is created readable and writable by its owner only, whatever the process umask
  // allows.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  second.release();

  // Another process, killed outright: the kernel frees its lock, whatever it left in the file.
  LockingChild child(path);
  // The child needs time to exec flock. Until it holds the lock, tryLock would succeed and
  // immediately take the lock from under the test.
  ASSERT_TRUE(eventually([&] { return first.tryLock(path) == Attempt::busy; }));
  child.kill(SIGKILL);
  // No delay is needed here because kill() has already waited for the child to exit.
  EXPECT_EQ(first.tryLock(path), Attempt::acquired);
}

// Each case uses a fresh folder, so one planted file cannot affect the next. In every case tryLock
// must end up holding a regular file owned by the current user with mode 0600.
TEST(FileLockTest, WhatSomeoneElsePutAtThePathIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(const std::string&, const test::TempDir&)> plant;
  };
  const Case cases[] = {
      {"stale content naming a live process, readable by all",
       [](const std::string& path, const test::TempDir& dir) {
         // The content looks like a live holder's record: this process's pid, a name and a host.
         // The lock is still acquired, so file content plays no part in deciding whether the lock
         // is busy.
         dir.write(std::filesystem::path(path).filename(), std::to_string(::getpid()) + "\nwendra-tts\nhost\n");
       }},
      {"a symbolic link to a file elsewhere",
       [](const std::string& path, const test::TempDir& dir) {
         // The victim holds the 7 bytes of "keep me"; the size check below shows the link was
         // replaced, not written through.
         std::filesystem::create_symlink(dir.write("victim", "keep me"), path);
       }},
      {"a FIFO", [](const std::string& path, const test::TempDir&) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
      {"a socket",
       [](const std::string& path, const test::TempDir&) {
         // Binding creates the socket file at the path. Closing the descriptor afterwards leaves
         // that file behind with no listener.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
      {"another user's file",
       [](const std::string& path, const test::TempDir& dir) {
         dir.write(std::filesystem::path(path).filename(), "");
         // Only root can give the file to another owner. Without root the case still covers a
         // world-writable file left at the path.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
         }
         ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("folder.lock");
    c.plant(path, dir);
    FileLock lock;
    ASSERT_EQ(lock.tryLock(path), Attempt::acquired);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the symbolic-link case creates a victim, so this check runs just for that case.
    if (std::filesystem::exists(dir.file("victim"))) {
      EXPECT_EQ(std::filesystem::file_size(dir.file("victim")), 7u);  // the link's target is untouched
    }
  }
}

// A directory is not treated as a replaceable obstacle: tryLock throws EISDIR and the object stays
// unlocked.
TEST(FileLockTest, AFolderInTheWayIsAnError) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("folder.lock"));
  FileLock lock;
  try {
    lock.tryLock(dir.file("folder.lock"));
    FAIL() << "a folder was taken for a lock file";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "POSIX");
    EXPECT_EQ(error.code(), EISDIR);
  }
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace wendra
