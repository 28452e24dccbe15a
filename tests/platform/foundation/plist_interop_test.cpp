// Interoperability with an independent implementation: Python's plistlib, run
// through tests/platform/foundation/plist_interop.py, which holds its own copy
// of the fixtures below and never calls our code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"
#include "tests/platform/foundation/test_note.h"
#include "tests/platform/foundation/test_support.h"
#include "source_paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::StrictlyEqual;
using testing::TestNote;

// Each test exchanges files with the Python script inside a fresh temporary directory, and is
// skipped when python3 or its plistlib module is missing.
class PlistInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP here stops the test before the directory is made, which leaves dir_ empty for
    // TearDown.
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "python3 with plistlib is not installed";
    TestNote::Register();
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer;
    // dir_ then takes the resulting name.
    std::string pattern = (fs::temp_directory_path() / "orvik-plist-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // dir_ is empty when SetUp skipped, and then there is nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the script; returns its exit status and leaves its output in `output`.
  int RunScript(const std::string& command, const fs::path& file, std::string* output) {
    const std::string script =
        std::string(ORVIK_SOURCE_DIR) + "/tests/platform/foundation/plist_interop.py";
    // Both paths are wrapped in single quotes for the shell. stderr is merged into the pipe so
    // that a failing script's messages reach the assertion text.
    const std::string line =
        "python3 '" + script + "' " + command + " '" + file.string() + "' 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return -1;
    // The loop below refills buf until fread returns 0 at the end of the output.
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) output->append(buf, n);
    // pclose gives the shell's wait status, which is 0 only when the script exited with 0; a
    // failed popen gives -1 instead.
    return pclose(pipe);
  }

  static void WriteFile(const fs::path& path, const Data& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static Data ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses stop the line from parsing as a function declaration.
    return Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

// The script's PLIST.
Value PlistFixture() {
  // Covers the int64 limits, keys in unsorted order, an empty string and empty data, dates on both
  // sides of 1970, and a UID. The script's own copy must match entry for entry, so any change here
  // needs the same change there.
  return Value(Dictionary{
      {"zulu", "first key, not sorted"},
      {"text", "你好，世界 🌏"},
      {"empty", ""},
      {"int", 42},
      {"neg", -42},
      {"min", std::numeric_limits<int64_t>::min()},
      {"max", std::numeric_limits<int64_t>::max()},
      {"big", int64_t{1} << 40},
      {"real", 3.25},
      {"negreal", -0.5},
      {"huge", 1e300},
      {"yes", true},
      {"no", false},
      {"data", Data{0, 1, 2, 255}},
      {"nodata", Data()},
      {"dates", Array{Value(Date{946684799.5}), Value(Date{1714979289.25}),
                      Value(Date{4102444800.0}), Value(Date{-2208988800.0})}},
      {"nested", Dictionary{{"list", Array{1, "two", Array{3.5, Dictionary{{"deep", true}}}}},
                            {"map", Dictionary{{"b", 1}, {"a", 2}}}}},
      {"uid", Value(ArchiveRef{7})},
  });
}

// Our writer and their reader: the script's check-plist command judges the file, and its exit
// status carries the verdict.
TEST_F(PlistInteropTest, PlistlibReadsOurBinaryPropertyList) {
  auto bytes = WritePropertyList(PlistFixture(), PropertyListFormat::kBinary);
  ASSERT_TRUE(bytes.ok()) << bytes.error().localizedDescription();
  WriteFile(dir_ / "ours.plist", *bytes);
  std::string out;
  EXPECT_EQ(RunScript("check-plist", dir_ / "ours.plist", &out), 0) << out;
}

// Their writer and our reader: the decoded value must equal the fixture exactly.
TEST_F(PlistInteropTest, WeReadPlistlibsBinaryPropertyList) {
  std::string out;
  ASSERT_EQ(RunScript("write-plist", dir_ / "theirs.plist", &out), 0) << out;
  auto v = ReadPropertyList(ReadFile(dir_ / "theirs.plist"));
  ASSERT_TRUE(v.ok()) << v.error().localizedDescription();
  EXPECT_TRUE(StrictlyEqual(*v, PlistFixture()));
}

TEST_F(PlistInteropTest, PythonUnarchiverReadsOurKeyedArchive) {
  auto inner = std::make_shared<TestNote>();
  inner->title = "inner";
  inner->count = -1;
  auto outer = std::make_shared<TestNote>();
  outer->title = "outer";
  outer->count = 2;
  outer->flag = true;
  outer->score = 1.5;
  outer->blob = DataFromString("xy");
  outer->tags = {"t1", "t2"};
  outer->child = inner;
  outer->kind = "dollar";
  // outer sits under both "note" and "again", so the archive holds one record with two references
  // to it.
  const Value root(Dictionary{
      {"title", "分享 to WeChat"},
      {"count", 3},
      {"ratio", 0.75},
      {"on", true},
      {"neg", -7},
      {"bytes", Data{0, 255, 'a', 'b', 'c'}},
      {"when", Date{1714979289.25}},
      {"list", Array{"a", 1, Array{2, 3}, Dictionary{{"k", "v"}}, Value()}},
      {"note", outer},
      {"again", outer},
  });
  auto bytes = ArchivedDataWithRootObject(root);
  ASSERT_TRUE(bytes.ok()) << bytes.error().localizedDescription();
  WriteFile(dir_ / "ours.archive", *bytes);
  std::string out;
  EXPECT_EQ(RunScript("check-archive", dir_ / "ours.archive", &out), 0) << out;
}

TEST_F(PlistInteropTest, WeUnarchivePythonsKeyedArchive) {
  std::string out;
  // The script builds this archive itself, and the expectations below mirror what it writes.
  ASSERT_EQ(RunScript("write-archive", dir_ / "theirs.archive", &out), 0) << out;
  const Data bytes = ReadFile(dir_ / "theirs.archive");
  EXPECT_TRUE(IsKeyedArchive(bytes));
  auto v = UnarchiveObjectWithData(bytes);
  ASSERT_TRUE(v.ok()) << v.error().localizedDescription();

  auto note = (*v)["note"].asObjectOf<TestNote>();
  ASSERT_TRUE(note);
  EXPECT_EQ((*v)["noteAgain"].asObject(), (*v)["note"].asObject()) << "one object, two references";
  EXPECT_EQ(note->title, "from python");
  EXPECT_EQ(note->count, 9);
  EXPECT_TRUE(note->flag);
  EXPECT_EQ(note->score, -0.25);
  EXPECT_EQ(note->blob, (Data{1, 2}));
  EXPECT_TRUE(StrictlyEqual(Value(note->tags), Value(Array{"p"})));
  // The Python note has no child key, so decoding gives an empty pointer.
  EXPECT_FALSE(note->child);

  // Once the two object entries are removed, the rest compares as plain values, with the set read
  // as an array and the URL as its string.
  Value rest = *v;
  rest.asDictionary().erase("note");
  rest.asDictionary().erase("noteAgain");
  EXPECT_TRUE(StrictlyEqual(
      rest, Value(Dictionary{
                {"title", "来自 Python"},
                {"n", 12},
                {"r", -2.5},
                {"b", false},
                {"raw", Data{0x10, 0x20}},
                {"boxed", "boxed text"},
                {"set", Array{"x"}},
                {"url", "https://example.com/a/b?c=1"},
                {"null", Value()},
                {"when", Date{1425211200.5}},
                {"nested", Dictionary{{"list", Array{1, Array{2}}}, {"empty", Dictionary()}}},
            })));
}

}  // namespace
}  // namespace platform
