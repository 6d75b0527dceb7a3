/*
 * Exercises the file helpers on the real file system: atomic replacement, size-limited reads,
 * directory creation and the lookup of the XDG directories. Tests that write do so in a temporary
 * directory of their own, which lets them count its entries to find leftovers. Failures are
 * checked through the returned status and its code.
 */
#include "base/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/TestSupport.h"

namespace orv::base {
namespace {

TEST(Files, AtomicWriteReplacesWithOwnerOnlyModeAndLeavesNoTemporary) {
  test::TempDir dir;
  fs::path file = dir / "trusted.json";
  ASSERT_TRUE(writeFileAtomic(file, asBytes("old")).ok());
  // The second write meets an existing file, so it covers replacement and not just creation.
  ASSERT_TRUE(writeFileAtomic(file, asBytes("new content")).ok());
  EXPECT_EQ(*readTextFile(file, 100), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  // The target is the one entry allowed; a temporary left beside it would make two.
  EXPECT_EQ(entries, 1);
}

TEST(Files, AtomicWriteIntoAMissingDirectoryFails) {
  test::TempDir dir;
  auto status = writeFileAtomic(dir / "missing" / "x", asBytes("x"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, Errc::io);
}

TEST(Files, AFailedReplaceLeavesTheTargetAndNoTemporary) {
  test::TempDir dir;
  // A directory that is not empty cannot be replaced by a file.
  fs::path target = dir / "trusted.json";
  fs::create_directories(target / "inside");
  auto status = writeFileAtomic(target, asBytes("x"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, Errc::io);
  // The failed replace must not have emptied or removed what was there.
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, ReadsAreBounded) {
  test::TempDir dir;
  fs::path file = dir / "log";
  std::ofstream(file) << "0123456789";
  EXPECT_EQ(*readTextFile(file, 10), "0123456789");
  // The limit is inclusive: ten bytes pass with 10, while 9 gives an error and not a shortened
  // text.
  EXPECT_FALSE(readTextFile(file, 9).ok());
  EXPECT_EQ(*readFileTail(file, 4), "6789");
  EXPECT_EQ(*readFileTail(file, 100), "0123456789");
  EXPECT_EQ(readFile(dir / "absent", 10).error().code, Errc::notFound);
}

// /proc files report a size of 0: the reported size must not cut the content.
TEST(Files, ReadsDoNotTrustTheReportedSize) {
  auto status = readTextFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.ok()) << status.error().text;
  EXPECT_NE(status->find("\nPid:"), std::string::npos);
  // The limit has to count bytes actually read, since a check against the reported size of 0 would
  // let this through.
  EXPECT_FALSE(readTextFile("/proc/self/status", 16).ok());
  EXPECT_EQ(readFileHead("/proc/self/status", 5).valueOr(""), "Name:");
}

TEST(Files, EnsureDirectoryCreatesParentsAndTheLastWithItsMode) {
  test::TempDir dir;
  fs::path deep = dir / "a" / "b" / "trust";
  ASSERT_TRUE(ensureDirectory(deep, 0700).ok());
  struct stat st {};
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A directory that already exists counts as success, so callers can repeat the call.
  EXPECT_TRUE(ensureDirectory(deep, 0700).ok());
}

TEST(Files, XdgDirectoriesIgnoreRelativeValues) {
  test::ScopedEnv home("HOME", "/home/someone");
  {
    test::ScopedEnv config("XDG_CONFIG_HOME", "relative/dir");
    // The relative value is treated as if unset, which leads to the default below HOME.
    EXPECT_EQ(xdgConfigHome(), fs::path("/home/someone/.config"));
  }
  test::ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(xdgDataHome(), fs::path("/data"));
}

}  // namespace
}  // namespace orv::base
