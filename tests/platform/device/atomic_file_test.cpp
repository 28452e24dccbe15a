#include "platform/device/atomic_file.h"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/device/device.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = *Device::CreateTemporary();
    dir_ = scratch_->directory() / "files";
    ASSERT_TRUE(CreateDirectories(dir_).ok());
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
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
  EXPECT_EQ(listing(), std::vector<std::string>{"a.plist"});
}

TEST_F(AtomicFileTest, WriteIfAbsentNeverReplaces) {
  fs::path file = dir_ / "b.plist";
  auto first = WriteFileIfAbsent(file, DataFromString("first"));
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  auto second = WriteFileIfAbsent(file, DataFromString("second"));
  ASSERT_TRUE(second.ok());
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
  EXPECT_NE(intoNowhere.error().localizedDescription().find("no/dir/c"), std::string::npos);

  // A directory in the way of the rename: the write fails and the aside file goes.
  ASSERT_TRUE(CreateDirectories(dir_ / "d" / "inside").ok());
  EXPECT_FALSE(WriteFileAtomically(dir_ / "d", DataFromString("x")).ok());
  EXPECT_EQ(listing(), std::vector<std::string>{"d"});
  // A file where a directory is asked for.
  ASSERT_TRUE(WriteFileAtomically(dir_ / "e", DataFromString("x")).ok());
  EXPECT_FALSE(CreateDirectories(dir_ / "e").ok());
}

}  // namespace
}  // namespace platform
