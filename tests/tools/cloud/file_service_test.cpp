// The backend's file folder (`orvik cloud serve --files DIR`): what a
// stopped server left there, what a cancelled upload leaves behind, and how
// the block store makes a file of blocks that arrived in any order.
#include "tools/cloud/file_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "tools/cloud/cloud_server.h"

namespace orvik::cloud {
namespace {

namespace fs = std::filesystem;

class FileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvik-file-folder-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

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
  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

TEST_F(FileFolderTest, StoredFilesStayAndLeftoversGo) {
  auto files = dir_ / "files";
  write(files / "files" / "kept.png", "stored bytes");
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

TEST_F(FileFolderTest, AnExistingFolderKeepsItsPermissionsAndANewOneIsPrivate) {
  fs::create_directories(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto store = CloudStore::Open(":memory:");
  ASSERT_TRUE(store.ok());
  auto opened = FileService::Open({.directory = (dir_ / "shared").string()}, **store,
                                  [] { return std::string("http://127.0.0.1:1"); }, [] { return int64_t{0}; });
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(fs::status(dir_ / "shared").permissions() & fs::perms::group_read, fs::perms::group_read);
  EXPECT_EQ(fs::status(dir_ / "shared" / "files").permissions() & fs::perms::all, fs::perms::owner_all);
}

// Blocks sent one at a time in a chosen order, so that the order they
// reach the store is known, then made into a file in block order.
class BlockJoinTest : public FileFolderTest {
 protected:
  void SetUp() override {
    FileFolderTest::SetUp();
    auto server = CloudServer::Open({.appId = "app1",
                                     .clientKey = "key1",
                                     .adminToken = "admin",
                                     .keepAliveSeconds = 1,
                                     .files = {.directory = (dir_ / "files").string()}});
    ASSERT_TRUE(server.ok() && (*server)->start().ok());
    server_ = std::move(*server);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    const std::string time = "1700000000000";
    auto registered = client_->Post("/1.1/qiniu",
                                    {{"X-avoscloud-Application-Id", "app1"},
                                     {"x-avoscloud-request-sign", Md5(time + "key1") + "," + time}},
                                    R"({"key": "joined.bin", "name": "joined.bin"})", "application/json");
    ASSERT_TRUE(registered && registered->status == 200) << (registered ? registered->body : "no answer");
    token_ = nlohmann::json::parse(registered->body)["token"];
  }

  static std::string Md5(const std::string& text) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
    char out[33];
    for (unsigned i = 0; i < n; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return std::string(out, 32);
  }

  // The block's context, or "" when the store refused it.
  std::string sendBlock(const std::string& bytes) {
    auto r = client_->Post("/mkblk/" + std::to_string(bytes.size()), {{"Authorization", "UpToken " + token_}},
                           bytes, "application/octet-stream");
    if (!r || r->status != 200) return "";
    return nlohmann::json::parse(r->body).value("ctx", "");
  }

  httplib::Result makeFile(const std::vector<std::string>& contexts, size_t size) {
    std::string body;
    for (const auto& ctx : contexts) body += (body.empty() ? "" : ",") + ctx;
    // "joined.bin" in Base64.
    return client_->Post("/mkfile/" + std::to_string(size) + "/key/am9pbmVkLmJpbg==",
                         {{"Authorization", "UpToken " + token_}}, body, "text/plain");
  }

  std::unique_ptr<CloudServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::string token_;
};

TEST_F(BlockJoinTest, BlocksInAnyArrivalOrderMakeTheFileInBlockOrder) {
  // Three full blocks of 1000 bytes and a last one, each its own letter.
  // `refuse` is an arrival the store turns away (the block comes again
  // last), leaving a stretch of the upload's file that nobody names.
  struct Case {
    std::vector<int> order;
    int refuse = -1;
    size_t last = 300;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 3}},         // as sent
      {{1, 0, 2, 3}},         // two blocks took each other's place
      {{2, 0, 1, 3}},         // a ring of three
      {{1, 2, 3, 0}},         // the first block came last
      {{3, 0, 1, 2}},         // the short last block came first: the others no longer line up
      {{0, 1, 2, 3}, 1},      // a refused block is sent again after the short one
      {{0, 1, 2, 3}, 1, 1000},  // ... and after a full one
      {{1, 0, 3, 2}, 0, 1000},  // out of order and refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.order) + " refused " + std::to_string(c.refuse) + " last " +
                 std::to_string(c.last));
    std::vector<std::string> blocks;
    std::string whole;
    for (int i = 0; i < 4; ++i) {
      blocks.emplace_back(i < 3 ? 1000 : c.last, static_cast<char>('a' + i));
      whole += blocks.back();
    }
    if (c.refuse >= 0) {
      ASSERT_EQ(client_->Post("/__admin/blocks", {{"X-Orvik-Admin-Token", "admin"}},
                              R"({"block": )" + std::to_string(c.refuse) + R"(, "times": 1, "status": 503})",
                              "application/json")->status,
                200);
    }
    std::vector<std::string> contexts(4);
    std::vector<int> again;
    for (int index : c.order) {
      contexts[index] = sendBlock(blocks[index]);
      if (contexts[index].empty()) again.push_back(index);
    }
    ASSERT_EQ(again.size(), c.refuse >= 0 ? 1u : 0u);
    for (int index : again) contexts[index] = sendBlock(blocks[index]);
    auto made = makeFile(contexts, whole.size());
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 200) << made->body;
    auto stored = client_->Get("/storage/joined.bin");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, whole);
    // Nothing of the upload stays behind in the block folder.
    EXPECT_TRUE(fs::is_empty(dir_ / "files" / "blocks"));
  }
}

TEST_F(BlockJoinTest, ContextsAreUsedUpByTheFileTheyMade) {
  const std::string a(100, 'a'), b(50, 'b');
  std::vector<std::string> contexts = {sendBlock(a), sendBlock(b)};
  ASSERT_EQ(makeFile(contexts, 150)->status, 200);
  // Naming them again finds nothing; the stored file stays as it was.
  EXPECT_EQ(makeFile(contexts, 150)->status, 400);
  // A count that does not add up is refused before anything is written.
  std::vector<std::string> fresh = {sendBlock(b), sendBlock(a)};
  EXPECT_EQ(makeFile(fresh, 151)->status, 400);
  EXPECT_EQ(client_->Get("/storage/joined.bin")->body, a + b);
  ASSERT_EQ(makeFile(fresh, 150)->status, 200);
  EXPECT_EQ(client_->Get("/storage/joined.bin")->body, b + a);
}

}  // namespace
}  // namespace orvik::cloud
