#include "core/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

// What readRegularFile makes of each kind of path: the bytes, or the errno of its POSIX error.
TEST(ReadRegularFileTest, AcceptsOnlyRegularFilesWithinTheLimit) {
  test::TempDir dir;
  const std::string small = dir.write("small.txt", "hello");
  const std::string exact = dir.write("exact.txt", std::string(16, 'x'));
  const std::string over = dir.write("over.txt", std::string(17, 'x'));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(small, dir.file("link-to-small"));
  std::filesystem::create_symlink("/dev/zero", dir.file("link-to-zero"));
  std::filesystem::create_directory(dir.file("folder"));

  struct Case {
    std::string path;
    std::string bytes;  // when errorNumber is 0
    int errorNumber;
  };
  const Case cases[] = {
      {small, "hello", 0},
      {exact, std::string(16, 'x'), 0},
      {dir.file("link-to-small"), "hello", 0},
      {over, "", EFBIG},
      {fifo, "", EINVAL},  // without O_NONBLOCK this open would wait for a writer for ever
      {dir.file("link-to-zero"), "", EINVAL},
      {"/dev/null", "", EINVAL},
      {dir.file("folder"), "", EISDIR},
      {dir.file("missing"), "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.errorNumber == 0) {
      EXPECT_EQ(readRegularFile(c.path, 16), c.bytes);
      continue;
    }
    try {
      readRegularFile(c.path, 16);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "POSIX");
      EXPECT_EQ(error.code(), c.errorNumber);
      EXPECT_NE(error.description().find(c.path), std::string::npos) << error.description();
    }
  }
}

// Where replaceFileAtomically's bytes end up for each kind of target.
TEST(OutputFileTest, ReplacesRegularFilesFollowsLinksStreamsToSpecialFilesAndRefusesFolders) {
  test::TempDir dir;
  const std::string regular = dir.write("regular.wav", "old");
  const std::string linked = dir.write("linked.wav", "old");
  std::filesystem::create_symlink("linked.wav", dir.file("link.wav"));  // relative, as `ln -s` makes it
  std::filesystem::create_symlink(dir.file("link.wav"), dir.file("link-to-link.wav"));
  std::filesystem::create_symlink("new-target.wav", dir.file("dangling.wav"));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string lonelyFifo = dir.file("lonely-fifo");
  ASSERT_EQ(::mkfifo(lonelyFifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder"));
  const std::string socketPath = dir.file("socket");
  FileDescriptor socketFd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(socketFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A reader on the FIFO, so writing to it neither blocks nor fails.
  FileDescriptor reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_GE(reader.get(), 0);

  struct Case {
    std::string path;
    int errorNumber;       // 0: written
    std::string readBack;  // where the bytes must be found (when written)
  } cases[] = {
      {regular, 0, regular},
      {dir.file("link.wav"), 0, linked},
      {dir.file("link-to-link.wav"), 0, linked},
      {dir.file("dangling.wav"), 0, dir.file("new-target.wav")},
      {dir.file("folder"), EISDIR, ""},
      {lonelyFifo, ENXIO, ""},  // nothing reads: refused, not waited on
      {socketPath, ENXIO, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.errorNumber == 0) {
      replaceFileAtomically(c.path, "new");
      EXPECT_EQ(readWholeFile(c.readBack), "new");
      continue;
    }
    try {
      replaceFileAtomically(c.path, "new");
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "POSIX");
      EXPECT_EQ(error.code(), c.errorNumber);
      EXPECT_NE(error.description().find(c.path), std::string::npos) << error.description();
    }
  }
  // The links are still links; the FIFO is still a FIFO and got the bytes, in place.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link-to-link.wav")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling.wav")));
  replaceFileAtomically(fifo, "streamed");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  char buffer[16] = {};
  EXPECT_EQ(::read(reader.get(), buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "streamed");
  // Nothing else appeared: no temporary file stayed behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.wav", "fifo", "folder", "link-to-link.wav", "link.wav",
                                             "linked.wav", "lonely-fifo", "new-target.wav", "regular.wav", "socket"}));
}

TEST(OutputFileTest, AReplacedFileKeepsItsModeAndOwner) {
  test::TempDir dir;
  for (mode_t mode : {0600, 0640, 0444, 0755}) {
    SCOPED_TRACE(mode);
    const std::string path = dir.write("file", "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    replaceFileAtomically(path, "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    if (::geteuid() == 0) {
      EXPECT_EQ(info.st_uid, 65534u);  // where the writer may set it
    }
    std::filesystem::remove(path);
  }
}

// In a shared sticky folder such as /tmp, another user's link is not followed (the kernel's rule
// for links there): otherwise anyone could point our next write at a file of ours.
TEST(OutputFileTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link owned by another user";
  test::TempDir dir;
  const std::string victim = dir.write("victim", "precious");
  const std::string shared = dir.file("shared");
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/Wendra-speech.wav";
  std::filesystem::create_symlink(victim, link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  try {
    replaceFileAtomically(link, "new");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), EACCES);
  }
  EXPECT_EQ(readWholeFile(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// Temporary files left by writers killed outright are removed at the next write of the same
// target: only ours (by name), only when older than this process, and never one a live writer holds.
TEST(OutputFileTest, TheNextWriteRemovesTemporaryFilesThatKilledWritersLeft) {
  test::TempDir dir;
  const std::string target = dir.write("speech.wav", "old");
  const auto makeOld = [](const std::string& path) {
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0), 0);
  };
  const std::string stale = dir.write(".speech.wav.0123abcd.tmp", "left by kill -9");
  makeOld(stale);
  const std::string held = dir.write(".speech.wav.89abcdef.tmp", "a live writer's");
  makeOld(held);
  FileDescriptor holder(::open(held.c_str(), O_RDONLY));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  const std::string fresh = dir.write(".speech.wav.00000000.tmp", "newer than this process");
  const std::string otherTarget = dir.write(".other.wav.0123abcd.tmp", "another file's");
  makeOld(otherTarget);
  const std::string notOurs = dir.write(".speech.wav.tmp", "not our pattern");
  makeOld(notOurs);

  replaceFileAtomically(target, "new");
  EXPECT_EQ(readWholeFile(target), "new");
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (const std::string& kept : {held, fresh, otherTarget, notOurs}) {
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  }
}

}  // namespace
}  // namespace wendra
