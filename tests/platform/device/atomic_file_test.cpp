/*
 * Tests the atomic file helpers in a folder of a temporary device. It covers whole-file
 * replacement with mode 0600 and nothing left aside, write-if-absent, error reporting, private
 * folder creation, and the removal of temporary files left by ended writers. The stale-file table
 * shows which names count: hidden names ending in ".tmp-<pid>-<n>" whose pid belongs to a process
 * that has ended.
 */
#include "platform/device/atomic_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/device/device.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (a child that exits at once).
pid_t EndedProcess() {
  // Waiting on the child reaps it, so the returned id names a process that has ended.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  // Returns 0 when stat fails, so a missing path never equals an expected mode.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = *Device::CreateTemporary();
    dir_ = scratch_->directory() / "files";
    ASSERT_TRUE(CreateDirectories(dir_).ok());
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    // The names are sorted so comparisons do not depend on the order of the directory listing.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::shared_ptr<Device> scratch_;
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesWholeFilesPrivatelyAndLeavesNothingAside) {
  fs::path file = dir_ / "a.plist";
  ASSERT_TRUE(WriteFileAtomically(file, DataFromString("one")).ok());
  ASSERT_TRUE(WriteFileAtomically(file, DataFromString("two")).ok());
  EXPECT_EQ(StringFromData(*ReadFileContents(file)), "two");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the target is left, so the temporary used for each write is gone.
  EXPECT_EQ(listing(), std::vector<std::string>{"a.plist"});
}

TEST_F(AtomicFileTest, WriteIfAbsentNeverReplaces) {
  fs::path file = dir_ / "b.plist";
  auto first = WriteFileIfAbsent(file, DataFromString("first"));
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  auto second = WriteFileIfAbsent(file, DataFromString("second"));
  ASSERT_TRUE(second.ok());
  // A second call succeeds but reports false: the file already existed and keeps "first".
  EXPECT_FALSE(*second);
  EXPECT_EQ(StringFromData(*ReadFileContents(file)), "first");
  EXPECT_EQ(listing(), std::vector<std::string>{"b.plist"});
}

TEST_F(AtomicFileTest, FailuresNameThePathAndKeepTheTarget) {
  auto missing = ReadFileContents(dir_ / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), kFileReadNoSuchFileError);

  auto intoNowhere = WriteFileAtomically(dir_ / "no" / "dir" / "c", DataFromString("x"));
  ASSERT_FALSE(intoNowhere.ok());
  // The error message names the path it could not write, here including "no/dir/c".
  EXPECT_NE(intoNowhere.error().localizedDescription().find("no/dir/c"), std::string::npos);

  // A directory in the way of the rename: the write fails and the aside file goes.
  ASSERT_TRUE(CreateDirectories(dir_ / "d" / "inside").ok());
  EXPECT_FALSE(WriteFileAtomically(dir_ / "d", DataFromString("x")).ok());
  // Only the directory d is left, so the temporary written before the failed rename was removed.
  EXPECT_EQ(listing(), std::vector<std::string>{"d"});
  // A file where a directory is asked for.
  ASSERT_TRUE(WriteFileAtomically(dir_ / "e", DataFromString("x")).ok());
  EXPECT_FALSE(CreateDirectories(dir_ / "e").ok());
}

TEST_F(AtomicFileTest, MissingFoldersAreMadePrivateAndExistingOnesKeepTheirMode) {
  // dir_ is first set to 0755, so its kept mode can be told apart from the 0700 of new folders.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_TRUE(CreateDirectories(dir_ / "a" / "b" / "c").ok());
  EXPECT_EQ(ModeOf(dir_), 0755u);
  for (const fs::path& made : {dir_ / "a", dir_ / "a" / "b", dir_ / "a" / "b" / "c"}) {
    EXPECT_EQ(ModeOf(made), 0700u) << made;
  }
  // Asking for folders that already exist counts as success.
  EXPECT_TRUE(CreateDirectories(dir_ / "a" / "b").ok());  // already there
}

TEST_F(AtomicFileTest, OnlyFilesLeftAsideByEndedWritersAreStale) {
  // Only the ended pid can make a name stale. Names carrying this process's pid or its parent's
  // must stay, since those writers are still running.
  const std::string ended = std::to_string(EndedProcess());
  const std::string me = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool stale;
  } cases[] = {
      {".general.plist.tmp-" + ended + "-0", true},
      {".1789000000.123456.tmp-" + ended + "-17", true},
      {".general.plist.tmp-" + me + "-0", false},      // this process may be writing it
      {".general.plist.tmp-" + parent + "-0", false},  // so may a running one
      {"general.plist.tmp-" + ended + "-0", false},    // not hidden: not ours
      {".general.plist.tmp-" + ended, false},
      {".general.plist.tmp-x-0", false},
      {".general.plist", false},
      {"1789000000.123456", false},
  };
  for (const auto& c : cases) {
    // Each name is written atomically, so the helper's own temporary is gone before the cleanup
    // runs.
    ASSERT_TRUE(WriteFileAtomically(dir_ / c.name, DataFromString("left")).ok());
  }
  auto removed = RemoveStaleTemporaryFiles(dir_);
  std::vector<std::string> removedNames;
  for (const auto& path : removed) removedNames.push_back(path.filename());
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(dir_ / c.name), !c.stale) << c.name;
    // Every stale name must be removed and appear exactly once in the returned list, and every
    // kept name must not appear in it.
    EXPECT_EQ(std::count(removedNames.begin(), removedNames.end(), c.name), c.stale ? 1 : 0)
        << c.name;
  }
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(RemoveStaleTemporaryFiles(dir_ / "missing").empty());
}

}  // namespace
}  // namespace platform
