// The backend's file folder (`orvik cloud serve --files DIR`): what a
// stopped server left there, and what a cancelled upload leaves behind.
#include "tools/cloud/file_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

#include "tools/cloud/cloud_server.h"

namespace orvik::cloud {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh directory under /tmp. It holds both the server's database and its
// files folder, and TearDown removes all of it, so leftovers from one test never reach the next.
class FileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array and
    // not a string literal; a null return fails the assertion and stops SetUp.
    char pattern[] = "/tmp/orvik-file-folder-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns null when Open or start fails, so callers must ASSERT on the pointer before using it;
  // only Open's failure is recorded as an expectation here.
  std::unique_ptr<CloudServer> open() {
    auto server = CloudServer::Open({.dbPath = (dir_ / "cloud.sqlite").string(),
                                     .appId = "app1",
                                     .clientKey = "key1",
                                     .keepAliveSeconds = 1,
                                     .files = {.directory = (dir_ / "files").string()}});
    EXPECT_TRUE(server.ok());
    if (!server.ok() || !(*server)->start().ok()) return nullptr;
    return std::move(*server);
  }
  // Creates the parent folders first, so a test can seed nested paths such as files/blocks/<name>
  // before any server has made them.
  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// Everything is seeded before open(), so the assertions see what the server kept or removed at
// startup from a folder it did not write.
TEST_F(FileFolderTest, StoredFilesStayAndLeftoversGo) {
  auto files = dir_ / "files";
  write(files / "files" / "kept.png", "stored bytes");
  // A file without a leading dot that ends in .part counts as a stored key and is served below;
  // only the dot-prefixed .part file is expected to vanish.
  write(files / "files" / "plain.part", "a key may end in .part");
  write(files / "files" / ".half.bin.part", "half");
  write(files / "blocks" / "0123456789abcdef0123456789abcdef", "an earlier server's block");
  auto server = open();
  ASSERT_TRUE(server);

  httplib::Client client("127.0.0.1", server->port());
  auto kept = client.Get("/storage/kept.png");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 200);
  EXPECT_EQ(kept->body, "stored bytes");
  EXPECT_EQ(client.Get("/storage/plain.part")->body, "a key may end in .part");
  EXPECT_FALSE(fs::exists(files / "files" / ".half.bin.part"));
  EXPECT_TRUE(fs::is_empty(files / "blocks"));
  // Nobody reads a path outside the folder.
  EXPECT_EQ(client.Get("/storage/..%2Fcloud.sqlite")->status, 404);
}

// A folder that already exists keeps its group read and execute bits, while the "files" subfolder
// that Open creates inside it must come out owner-only.
TEST_F(FileFolderTest, AnExistingFolderKeepsItsPermissionsAndANewOneIsPrivate) {
  fs::create_directories(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto store = CloudStore::Open(":memory:");
  ASSERT_TRUE(store.ok());
  // Opened directly on an in-memory store. The two callables return a fixed URL and zero, and the
  // test makes no request, so only the folder setup is exercised.
  auto opened = FileService::Open({.directory = (dir_ / "shared").string()}, **store,
                                  [] { return std::string("http://127.0.0.1:1"); }, [] { return int64_t{0}; });
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(fs::status(dir_ / "shared").permissions() & fs::perms::group_read, fs::perms::group_read);
  // Masking with perms::all compares only permission bits, and the result must equal owner_all
  // exactly, i.e. 0700 with no group or other bits.
  EXPECT_EQ(fs::status(dir_ / "shared" / "files").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace orvik::cloud
