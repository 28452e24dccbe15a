// The backend under clients that are slow, oversized, unsigned or abusive,
// spoken to over raw sockets so that each can stop wherever it likes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sqlite3.h>

#include "tools/cloud/cloud_server.h"

namespace orvik::cloud {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fixed clock given to every server in open() and the default signing time, so
// signature-window checks compare against a known "now" rather than wall time.
constexpr int64_t kNowMs = 1767225600000;

// MD5 yields n = 16 bytes. Each snprintf writes two hex digits plus a NUL at out + 2i, so the last
// call writes into out[30..32], and the 32-character result excludes that NUL.
std::string Md5(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  char out[33];
  for (unsigned i = 0; i < n; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return std::string(out, 32);
}

// Builds one raw header line: the MD5 of the decimal time followed by the key, a comma, then the
// time. For timeMs 5 and "key1" it is md5("5key1") + ",5". Passing another key produces a
// signature the server's clientKey cannot match.
std::string SignHeader(int64_t timeMs, const std::string& key = "key1") {
  const std::string t = std::to_string(timeMs);
  return "x-avoscloud-request-sign: " + Md5(t + key) + "," + t + "\r\n";
}

// Kept as a raw CRLF-terminated line so it can be concatenated into hand-written request heads.
const std::string kAppHeader = "X-avoscloud-Application-Id: app1\r\n";

// One client connection that sends exactly what a test gives it.
class RawClient {
 public:
  // Connects right away; a failed connect is recorded in connected_ instead of being thrown, and
  // each test asserts it.
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // The descriptor is closed even when connect failed.
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL stops a write to a connection the server has already closed from raising SIGPIPE
  // in the test process; the byte count is not checked.
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until the server closes or `limit` passes.
  std::string readUntilClosed(std::chrono::milliseconds limit) {
    setTimeout(limit);
    std::string out;
    char buf[4096];
    // Two bounds apply here: SO_RCVTIMEO bounds each recv, and the deadline bounds the whole loop
    // when data keeps trickling in.
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        // closed_ is overwritten on every call. It is true only for an orderly close (recv returns
        // 0); a timeout or error (-1) sets it false, so closed() reports only the last read.
        closed_ = n == 0;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // The status of the first answer, or 0 when none came within `limit`.
  int status(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    setTimeout(limit);
    std::string head;
    char c;
    while (head.find("\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) head += c;
    // For "HTTP/1.1 413 Payload Too Large", atoi of the text after the 9-byte prefix gives 413.
    // Any other head, including an empty one after a timeout, gives 0.
    return head.starts_with("HTTP/1.1 ") ? std::atoi(head.c_str() + 9) : 0;
  }
  bool closed() const { return closed_; }

 private:
  void setTimeout(std::chrono::milliseconds limit) {
    // Splits milliseconds into seconds and microseconds: 2000 becomes {2, 0} and 200 becomes {0,
    // 200000}.
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

// open() overrides the app id, client key, admin token and clock on whatever options a test
// passes, so each test names only the limits it probes.
class HostileClientsTest : public ::testing::Test {
 protected:
  void open(CloudServerOptions options) {
    options.appId = "app1";
    options.clientKey = "key1";
    options.adminToken = "admin";
    options.clock = [] { return kNowMs; };
    auto server = CloudServer::Open(std::move(options));
    ASSERT_TRUE(server.ok()) << server.error().localizedDescription();
    ASSERT_TRUE((*server)->start().ok());
    server_ = std::move(*server);
  }
  // httplib header map signed for timeMs with the right key. The default kNowMs equals the server
  // clock, so it falls inside any signature window.
  httplib::Headers Signed(int64_t timeMs = kNowMs) {
    const std::string t = std::to_string(timeMs);
    return {{"X-avoscloud-Application-Id", "app1"},
            {"x-avoscloud-request-sign", Md5(t + "key1") + "," + t}};
  }
  // The admin token header, matching the adminToken set in open(); the /__admin endpoints below
  // are called with it.
  httplib::Headers Admin() { return {{"X-Orvik-Admin-Token", "admin"}}; }

  std::unique_ptr<CloudServer> server_;
};

TEST_F(HostileClientsTest, EightSlowClientsDoNotDelayANormalRequest) {
  open({});
  // Each holds its connection open mid-request: four stop inside the head,
  // four inside a signed body. None sends anything more.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawClient>(server_->port()));
    ASSERT_TRUE(slow.back()->connected());
    // Even-numbered clients stop inside a header name. Odd ones send a complete signed head
    // announcing 1000 body bytes but deliver only five.
    if (i % 2 == 0) {
      slow.back()->send("POST /1.1/classes/Slow HTTP/1.1\r\nHost: x\r\nX-Slo");
    } else {
      slow.back()->send("POST /1.1/classes/Slow HTTP/1.1\r\nHost: x\r\n" + kAppHeader +
                        SignHeader(kNowMs) + "Content-Length: 1000\r\n\r\n{\"n\":");
    }
  }
  httplib::Client client("127.0.0.1", server_->port());
  // One-second connect and read timeouts make a blocked server fail the request rather than hang
  // the test; the elapsed check then also requires an answer within a second.
  client.set_connection_timeout(1);
  client.set_read_timeout(1);
  const auto started = Clock::now();
  auto answer = client.Get("/1.1/appHosts", Signed());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  slow.clear();  // the server sees them go and frees their workers
  // No slow body was ever completed, so no Slow object may exist.
  EXPECT_TRUE(server_->store().list("Slow").empty());
}

TEST_F(HostileClientsTest, AClientThatStopsSendingLosesItsConnection) {
  // The stalled read ends the request; the connection then gets the idle
  // time of any kept-alive one.
  open({.keepAliveSeconds = 1, .readTimeout = std::chrono::milliseconds(200)});
  RawClient idle(server_->port());
  // The head lacks its closing blank line, so the request never completes and no answer can be a
  // 200.
  idle.send("GET /1.1/appHosts HTTP/1.1\r\nHost: x\r\n");
  const auto started = Clock::now();
  // The 4000 ms bound exceeds the expected close. The 2500 ms check allows the 200 ms read timeout
  // plus the 1 s keep-alive idle time, with margin.
  std::string answer = idle.readUntilClosed(std::chrono::milliseconds(4000));
  EXPECT_TRUE(idle.closed());
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2500));
  EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
}

TEST_F(HostileClientsTest, AKeptAliveConnectionServesALimitedNumberOfRequests) {
  open({.keepAliveMaxRequests = 3});
  RawClient client(server_->port());
  // A complete signed GET ending in the blank line, sent three times on one connection.
  std::string get = "GET /1.1/appHosts HTTP/1.1\r\nHost: x\r\n" + kAppHeader + SignHeader(kNowMs) + "\r\n";
  std::string all;
  for (int i = 0; i < 3; ++i) {
    client.send(get);
    // The first two reads use 100 ms and end by timing out with the connection still open. The
    // third waits up to 2 s for the server's close. Because closed_ reflects only the last read,
    // the check below shows the close followed the third answer.
    all += client.readUntilClosed(std::chrono::milliseconds(i < 2 ? 100 : 2000));
  }
  EXPECT_TRUE(client.closed()) << "the server closes after the third answer";
  size_t answers = 0;
  // Resumes the search at at + 1 so the same status line is not counted twice.
  for (size_t at = all.find("HTTP/1.1 200"); at != std::string::npos; at = all.find("HTTP/1.1 200", at + 1)) {
    ++answers;
  }
  EXPECT_EQ(answers, 3u);
}

// Each case sends only a head. The status must come without any body; otherwise status() times out
// after 2 s and returns 0, failing the case.
TEST_F(HostileClientsTest, RefusalsComeFromTheHeadBeforeAnyBodyIsSent) {
  // Limits sized so the cases land on either side: a 3000-byte pad exceeds 2048 header bytes, and
  // 1000000000 or 5000 body bytes exceed 1024.
  open({.maxHeaderBytes = 2048, .maxBodyBytes = 1024});
  const std::string post = "POST /1.1/classes/Foo HTTP/1.1\r\nHost: x\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    const char* what;
    std::string head;  // sent without the body it announces
    int status;
  } cases[] = {
      {"oversized body", post + kAppHeader + SignHeader(kNowMs) + json + "Content-Length: 1000000000\r\n\r\n", 413},
      {"unsigned", post + kAppHeader + json + "Content-Length: 100\r\n\r\n", 401},
      {"wrong key", post + kAppHeader + SignHeader(kNowMs, "key2") + json + "Content-Length: 100\r\n\r\n", 401},
      {"wrong application", post + "X-avoscloud-Application-Id: app2\r\n" + SignHeader(kNowMs) + json +
                                "Content-Length: 100\r\n\r\n", 401},
      {"bad length", post + kAppHeader + SignHeader(kNowMs) + "Content-Length: -5\r\n\r\n", 400},
      {"oversized head", post + kAppHeader + SignHeader(kNowMs) + "X-Pad: " + std::string(3000, 'p') +
                             "\r\nContent-Length: 10\r\n\r\n", 431},
      {"unsigned, waiting to continue", post + kAppHeader + json +
                                            "Expect: 100-continue\r\nContent-Length: 100\r\n\r\n", 401},
      {"oversized, waiting to continue", post + kAppHeader + SignHeader(kNowMs) + json +
                                             "Expect: 100-continue\r\nContent-Length: 5000\r\n\r\n", 413},
  };
  // Every case uses a fresh connection, so a refusal that closes the socket cannot affect the next
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(server_->port());
    client.send(c.head);
    // With Expect: 100-continue, the first status line read must already be the refusal; an
    // interim 100 would be read as the status and fail the comparison.
    EXPECT_EQ(client.status(), c.status);
  }
  EXPECT_TRUE(server_->store().list("Foo").empty());
  // Every logged request must be an error with an empty body, showing that no announced body was
  // read before refusing.
  for (const auto& entry : server_->store().requests()) {
    EXPECT_GE(entry.status, 400);
    EXPECT_EQ(entry.body, "");
  }
}

// A chunked body has no Content-Length, so the 1024-byte limit can only be applied while the
// chunks are read.
TEST_F(HostileClientsTest, AChunkedBodyIsCutOffAtTheLimit) {
  open({.maxBodyBytes = 1024});
  RawClient client(server_->port());
  std::string chunk = "{\"pad\":\"" + std::string(2000, 'x') + "\"}";
  char size[16];
  // The chunk is 8 + 2000 + 2 = 2010 bytes, written as the hex size "7da" that chunked encoding
  // requires.
  std::snprintf(size, sizeof size, "%zx", chunk.size());
  client.send("POST /1.1/classes/Foo HTTP/1.1\r\nHost: x\r\n" + kAppHeader + SignHeader(kNowMs) +
              "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + chunk + "\r\n0\r\n\r\n");
  EXPECT_EQ(client.status(), 413);
  EXPECT_TRUE(server_->store().list("Foo").empty());
}

// With a 60 s window, signatures 59 s either side of the server's clock pass and 61 s either side
// fail; time 1 is far outside.
TEST_F(HostileClientsTest, TheSignatureWindowRefusesStaleAndFutureSignatures) {
  open({.signatureWindowSeconds = 60});
  httplib::Client client("127.0.0.1", server_->port());
  struct Case {
    int64_t signedAt;
    int status;
  } cases[] = {{kNowMs, 200}, {kNowMs - 59'000, 200}, {kNowMs + 59'000, 200},
               {kNowMs - 61'000, 401}, {kNowMs + 61'000, 401}, {1, 401}};
  for (const auto& c : cases) {
    auto r = client.Get("/1.1/appHosts", Signed(c.signedAt));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.signedAt;
  }
}

// Each bad body is malformed in one way: a non-positive or fractional count, a negative, huge or
// string delay, an out-of-range or fractional status, a wrongly typed field, a content type
// carrying CR LF and another header, a misspelled key, a non-object, or text that is not JSON.
// Every one must get 400.
TEST_F(HostileClientsTest, FaultSwitchesRefuseBadValuesAndWaitForASignedRequest) {
  open({});
  httplib::Client client("127.0.0.1", server_->port());
  for (const char* bad : {R"({"times":-2})", R"({"times":0})", R"({"times":1.5})", R"({"delay":-1})",
                          R"({"delay":1e300})", R"({"delay":"1"})", R"({"status":99})",
                          R"({"status":503.5})", R"({"drop":"yes"})", R"({"body":1})",
                          R"({"contentType":"text/html\r\nSet-Cookie: a=b"})", R"({"stauts":503})",
                          R"([503])", "not json"}) {
    auto r = client.Post("/__admin/faults", Admin(), bad, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
  }
  // Arms one valid fault. The unsigned requests that follow must not trigger it or use it up.
  ASSERT_EQ(client.Post("/__admin/faults", Admin(), R"({"status":503})", "application/json")->status, 200);
  // Unsigned requests are refused before any fault applies, and leave it be.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.Get("/1.1/appHosts")->status, 401);
  // The first signed request gets the armed 503 and the next one gets 200, so this fault, given no
  // count, applies once.
  EXPECT_EQ(client.Get("/1.1/appHosts", Signed())->status, 503);
  EXPECT_EQ(client.Get("/1.1/appHosts", Signed())->status, 200);
}

TEST(CloudStoreFilesTest, ANewDatabaseAndItsFoldersAreTheOwnersAlone) {
  const fs::path root = fs::path(::testing::TempDir()) / "cloud_store_files_test";
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path db = root / "made" / "here" / "cloud.sqlite";
  // umask(0) makes the created modes exactly what the store requests. It is restored straight
  // after Open so later tests keep the usual mask.
  const mode_t previous = umask(0);  // the modes must not depend on the umask
  auto store = CloudStore::Open(db.string());
  umask(previous);
  ASSERT_TRUE(store.ok()) << store.error().localizedDescription();
  (*store)->create("Foo", {{"x", 1}}, 1000);
  // Keeps only the nine permission bits of the path's mode.
  auto mode = [](const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  // The new database file must be 0600, and each parent folder Open had to create must be 0700;
  // root itself was made by the test and is not checked.
  EXPECT_EQ(mode(db), 0600u);
  EXPECT_EQ(mode(root / "made"), 0700u);
  EXPECT_EQ(mode(root / "made" / "here"), 0700u);
  fs::remove_all(root);
}

// Builds the requests table by hand in a layout the store did not create, with a logged signature
// header. Opening the store must strip that header and keep the other fields.
TEST(CloudStoreFilesTest, AnOlderRequestLogLosesItsSignatures) {
  const fs::path db = fs::path(::testing::TempDir()) / "cloud_store_old_log.sqlite";
  fs::remove(db);
  {
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &old), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(old,
                           "CREATE TABLE requests (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " t INTEGER NOT NULL, method TEXT NOT NULL, path TEXT NOT NULL,"
                           " status INTEGER NOT NULL, headers TEXT NOT NULL, body TEXT NOT NULL);"
                           "INSERT INTO requests (t, method, path, status, headers, body) VALUES"
                           " (1, 'GET', '/1.1/appHosts', 200,"
                           " '{\"X-AVOSCloud-Request-Sign\":\"abc,1\",\"Host\":\"x\"}', '');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(old);
  }
  auto store = CloudStore::Open(db.string());
  ASSERT_TRUE(store.ok()) << store.error().localizedDescription();
  auto log = (*store)->requests();
  ASSERT_EQ(log.size(), 1u);
  // Only the signature key is gone; the Host header and the path survive.
  EXPECT_EQ(log[0].headers, (nlohmann::json{{"Host", "x"}}));
  EXPECT_EQ(log[0].path, "/1.1/appHosts");
  fs::remove(db);
}

}  // namespace
}  // namespace orvik::cloud
