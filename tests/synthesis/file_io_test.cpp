/*
 * Checks readRegularFile with a 16-byte limit against small, exact-size and oversized files,
 * symlinks, a FIFO, a device, a directory and a missing path. Each case expects either the file's
 * bytes or an Error in the POSIX domain whose code is the errno and whose description names the
 * path.
 */
#include "synthesis/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "synthesis/error.h"

namespace wendra {
namespace {

// What readRegularFile makes of each kind of path: the bytes, or the errno of its POSIX error.
TEST(ReadRegularFileTest, AcceptsOnlyRegularFilesWithinTheLimit) {
  test::TempDir dir;
  const std::string small = dir.write("small.txt", "hello");
  const std::string exact = dir.write("exact.txt", std::string(16, 'x'));
  // 16 bytes is read but 17 gives EFBIG, so the limit is inclusive.
  const std::string over = dir.write("over.txt", std::string(17, 'x'));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(small, dir.file("link-to-small"));
  // Links are followed, so a link to a device is rejected like the device itself.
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

}  // namespace
}  // namespace wendra
