/*
 * Tests the cloud server over real HTTP with an httplib client. Signed requests carry the
 * lowercase MD5 hex of a timestamp plus the client key, a comma and the same timestamp. The
 * fixture opens a server with a fixed app id, key and admin token and an injected clock, which
 * tests advance to exercise conditional-GET timing. Admin routes, guarded by their own token
 * header, queue faults and expose the request log. Standalone tests cover the signature check,
 * validation of options at open and start, and store persistence across reopening.
 */
#include "tools/cloud/cloud_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>

namespace orvik::cloud {
namespace {

// Returns the digest as lowercase hex. Each snprintf writes two digits and a terminator into a
// 3-byte slot, so 16 digest bytes fill 32 characters and the terminator lands in the 33rd.
std::string Md5(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  char out[33];
  for (unsigned i = 0; i < n; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return std::string(out, 32);
}

class CloudServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = CloudServer::Open({.appId = "app1",
                                     .clientKey = "key1",
                                     .adminToken = "admin",
                                     .clock = [this] { return nowMs_.load(); }});
    ASSERT_TRUE(server.ok() && (*server)->start().ok());
    server_ = std::move(*server);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  httplib::Headers Signed(const std::string& time = "1700000000000") {
    // The sign value is digest(time + key), a comma, then time; Signed("42") hashes "42key1".
    return {{"X-avoscloud-Application-Id", "app1"},
            {"x-avoscloud-request-sign", Md5(time + "key1") + "," + time}};
  }
  httplib::Headers Admin() { return {{"X-Orvik-Admin-Token", "admin"}}; }

  // Parses without checking r, so the request must have returned a response.
  nlohmann::json Json(const httplib::Result& r) { return nlohmann::json::parse(r->body); }

  std::atomic<int64_t> nowMs_{1767225600000};
  std::unique_ptr<CloudServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST(VerifyRequestSignTest, AcceptsOnlyTheDigestOfTimeAndKey) {
  std::string t = "1767225600123";
  EXPECT_TRUE(VerifyRequestSign(Md5(t + "k") + "," + t, "k"));
  // A trailing ",master" after the timestamp is still accepted.
  EXPECT_TRUE(VerifyRequestSign(Md5(t + "k") + "," + t + ",master", "k"));
  EXPECT_FALSE(VerifyRequestSign(Md5(t + "k") + "," + t, "other"));
  // The digest covers the timestamp, so changing it by one millisecond fails.
  EXPECT_FALSE(VerifyRequestSign(Md5(t + "k") + ",1767225600124", "k"));
  EXPECT_FALSE(VerifyRequestSign(Md5(t + "k"), "k"));
  EXPECT_FALSE(VerifyRequestSign("", "k"));
  // A digest with an empty timestamp is refused.
  EXPECT_FALSE(VerifyRequestSign(Md5("k") + ",", "k"));
}

TEST_F(CloudServerTest, AppHostsNamesItsOwnOrigin) {
  auto r = client_->Get("/1.1/appHosts", Signed());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(Json(r)["hosts"], nlohmann::json::array({server_->origin()}));
}

TEST_F(CloudServerTest, RefusesMissingOrWrongSignatureWithJSONError) {
  // Signed with a key other than key1, so the digest cannot match.
  httplib::Headers wrongKey = {{"X-avoscloud-Application-Id", "app1"},
                               {"x-avoscloud-request-sign", Md5("1key2") + ",1"}};
  httplib::Headers wrongApp = Signed();
  // Headers is a multimap, so the old value is erased before the new one is added instead of
  // keeping both.
  wrongApp.erase("X-avoscloud-Application-Id");
  wrongApp.emplace("X-avoscloud-Application-Id", "app2");
  // Three refusals: no signature, a wrong key and a wrong app id; each must answer 401 with a JSON
  // code and error.
  for (const auto& headers : {httplib::Headers{{"X-avoscloud-Application-Id", "app1"}}, wrongKey,
                              wrongApp}) {
    auto r = client_->Get("/1.1/appHosts", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    auto j = Json(r);
    EXPECT_EQ(j["code"], 401);
    EXPECT_TRUE(j["error"].is_string());
  }
}

TEST_F(CloudServerTest, StoresReadsUpdatesAndMultiDeletesObjects) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto r = client_->Post("/1.1/classes/Foo", Signed(), nlohmann::json{{"n", i}}.dump(),
                           "application/json");
    ASSERT_EQ(r->status, 201);
    ids.push_back(Json(r)["objectId"]);
  }
  auto got = client_->Get("/1.1/classes/Foo/" + ids[1], Signed());
  EXPECT_EQ(Json(got)["n"], 1);
  auto put = client_->Put("/1.1/classes/Foo/" + ids[1], Signed(), R"({"n":7})", "application/json");
  EXPECT_EQ(put->status, 200);
  // The where clause matches the updated n of 7, so only ids[1] is counted and returned.
  auto query = client_->Get("/1.1/classes/Foo?where=%7B%22n%22%3A7%7D&count=1", Signed());
  EXPECT_EQ(Json(query)["count"], 1);
  EXPECT_EQ(Json(query)["results"][0]["objectId"], ids[1]);

  // Comma-joined ids delete all three objects in one request.
  auto del = client_->Delete("/1.1/classes/Foo/" + ids[0] + "," + ids[1] + "," + ids[2], Signed());
  EXPECT_EQ(del->status, 200);
  EXPECT_TRUE(server_->store().list("Foo").empty());
  // A missing object reads as an empty answer.
  EXPECT_EQ(Json(client_->Get("/1.1/classes/Foo/" + ids[0], Signed())), nlohmann::json::object());
}

// The batch as a whole answers 200 while each entry reports its own success or error; updating a
// missing object gives code 101.
TEST_F(CloudServerTest, BatchRunsEachEntry) {
  nlohmann::json body = {
      {"requests",
       {{{"method", "POST"}, {"path", "/1.1/classes/Bar"}, {"body", {{"a", 1}}}},
        {{"method", "PUT"}, {"path", "/1.1/classes/Bar/nothere"}, {"body", {{"a", 2}}}}}}};
  auto r = client_->Post("/1.1/batch", Signed(), body.dump(), "application/json");
  ASSERT_EQ(r->status, 200);
  auto j = Json(r);
  EXPECT_TRUE(j[0]["success"].contains("objectId"));
  EXPECT_EQ(j[1]["error"]["code"], 101);
}

TEST_F(CloudServerTest, BadInputGetsJSONErrors) {
  struct Case {
    std::string method, path, body;
    int status;
  } cases[] = {
      {"GET", "/nowhere", "", 404},
      {"GET", "/1.1/unknown", "", 404},
      {"POST", "/1.1/classes/Foo", "{not json", 400},
      {"POST", "/1.1/classes/Foo", "[1]", 400},
      {"POST", "/1.1/classes/bad-name", "{}", 400},
      {"GET", "/1.1/classes/Foo?where=%5B%5D", "", 400},
      {"GET", "/1.1/classes/Foo?limit=x", "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = c.method == "GET" ? client_->Get(c.path, Signed())
                               : client_->Post(c.path, Signed(), c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // Parses without exceptions so a non-JSON body fails the assertion below instead of throwing.
    auto j = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_TRUE(j.is_object());
    EXPECT_TRUE(j.contains("code") && j.contains("error"));
  }
}

TEST_F(CloudServerTest, FaultSwitchesNeedTheAdminTokenAndApplyInOrder) {
  auto refused = client_->Post("/__admin/faults", R"({"status":503})", "application/json");
  EXPECT_EQ(refused->status, 401);

  // Each queued fault applies to one later request, in the order queued.
  ASSERT_EQ(client_->Post("/__admin/faults", Admin(), R"({"status":503})", "application/json")->status, 200);
  ASSERT_EQ(client_->Post("/__admin/faults", Admin(), R"({"body":"not json","contentType":"text/html"})",
                          "application/json")->status, 200);
  ASSERT_EQ(client_->Post("/__admin/faults", Admin(), R"({"drop":true})", "application/json")->status, 200);

  auto first = client_->Get("/1.1/appHosts", Signed());
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(Json(first)["code"], 503);
  auto second = client_->Get("/1.1/appHosts", Signed());
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body, "not json");
  EXPECT_EQ(second->get_header_value("Content-Type"), "text/html");
  auto third = client_->Get("/1.1/appHosts", Signed());
  // A dropped connection may show as no result or an empty reply, so only a full 200 response
  // fails.
  EXPECT_FALSE(third && third->status == 200 && !third->body.empty());
  auto fourth = client_->Get("/1.1/appHosts", Signed());
  // The queue is empty by the fourth request, which is answered normally.
  EXPECT_EQ(fourth->status, 200);
}

TEST_F(CloudServerTest, AdminPathDoesNotExistWithoutAToken) {
  auto bare = CloudServer::Open({.appId = "a", .clientKey = "k"});
  ASSERT_TRUE(bare.ok() && (*bare)->start().ok());
  httplib::Client c("127.0.0.1", (*bare)->port());
  // Without an admin token set in the options the admin route answers 404, even to an empty token
  // header.
  auto r = c.Post("/__admin/faults", {{"X-Orvik-Admin-Token", ""}}, "{}", "application/json");
  EXPECT_EQ(r->status, 404);
}

TEST_F(CloudServerTest, RequestLogKeepsWhatArrivedButNeverASignature) {
  // Replaces the signature with one whose header name is cased differently and which is signed
  // with a wrong key.
  auto badlySigned = Signed("43");
  badlySigned.erase("x-avoscloud-request-sign");
  badlySigned.emplace("X-AVOSCloud-Request-Sign", Md5("43key2") + ",43");
  client_->Post("/1.1/classes/Foo", Signed("42"), R"({"n":1})", "application/json");
  client_->Post("/1.1/classes/Foo", badlySigned, R"({"n":2})", "application/json");
  client_->Post("/1.1/classes/Foo", {{"X-avoscloud-Application-Id", "app1"}}, R"({"n":3})",
                "application/json");
  auto r = client_->Get("/__admin/requests", Admin());
  auto log = Json(r);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], "/1.1/classes/Foo");
  EXPECT_EQ(log[0]["status"], 201);
  EXPECT_EQ(log[0]["body"], R"({"n":1})");
  EXPECT_EQ(log[0]["headers"]["X-avoscloud-Application-Id"], "app1");
  struct Expected {
    int status;
    const char* signedAt;
    bool valid;
  } expected[] = {{201, "42", true}, {401, "43", false}, {401, "", false}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i]["status"], expected[i].status);
    EXPECT_EQ(log[i]["signedAt"], expected[i].signedAt);
    EXPECT_EQ(log[i]["signatureValid"], expected[i].valid);
    // "equest-" matches the signature header name in either casing, so no logged header may
    // contain it.
    EXPECT_EQ(log[i]["headers"].dump().find("equest-"), std::string::npos) << log[i];
    // A refused request's body was never read, so it cannot be in the log.
    if (!expected[i].valid) EXPECT_EQ(log[i]["body"], "");
  }
}

TEST_F(CloudServerTest, ConditionalGetAnswers304OnceTheSecondHasPassed) {
  client_->Post("/1.1/classes/Foo", Signed(), "{}", "application/json");
  auto first = client_->Get("/1.1/classes/Foo", Signed());
  std::string lastModified = first->get_header_value("Last-Modified");
  ASSERT_FALSE(lastModified.empty());
  auto headers = Signed();
  headers.emplace("If-Modified-Since", lastModified);
  // Within the second of the write a later write could share the date, so the
  // server still answers in full.
  EXPECT_EQ(client_->Get("/1.1/classes/Foo", headers)->status, 200);
  // One second later the same date answers 304.
  nowMs_ += 1000;
  auto second = client_->Get("/1.1/classes/Foo", headers);
  EXPECT_EQ(second->status, 304);
  headers.erase("If-Modified-Since");
  headers.emplace("If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT");
  // A date before the write answers in full.
  EXPECT_EQ(client_->Get("/1.1/classes/Foo", headers)->status, 200);
}

TEST(CloudServerOptionsTest, StartUpFailuresAreErrorsNotExceptions) {
  const std::string file = ::testing::TempDir() + "/cloud_server_not_a_folder";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  // Each option set must make Open fail with a message, including a dbPath under a regular file
  // and out-of-range port, workers or window.
  const CloudServerOptions refused[] = {
      {.host = "0.0.0.0", .appId = "a", .clientKey = "k"},
      {.appId = "a"},
      {.clientKey = "k"},
      {.port = 70000, .appId = "a", .clientKey = "k"},
      {.dbPath = file + "/x.db", .appId = "a", .clientKey = "k"},
      {.appId = "a", .clientKey = "k", .maxWorkers = 0},
      {.appId = "a", .clientKey = "k", .signatureWindowSeconds = -1},
  };
  for (const auto& options : refused) {
    auto server = CloudServer::Open(options);
    ASSERT_FALSE(server.ok()) << options.host << " " << options.dbPath;
    EXPECT_FALSE(server.error().localizedDescription().empty());
  }
  std::remove(file.c_str());

  // A port already taken fails at start, as a value too.
  auto first = CloudServer::Open({.appId = "a", .clientKey = "k"});
  ASSERT_TRUE(first.ok() && (*first)->start().ok());
  // Opening on a port already in use succeeds; only start fails, and it returns an error rather
  // than throwing.
  auto second = CloudServer::Open({.port = (*first)->port(), .appId = "a", .clientKey = "k"});
  ASSERT_TRUE(second.ok());
  auto started = (*second)->start();
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().localizedDescription().find("cannot listen"), std::string::npos);
}

TEST(CloudStoreTest, KeepsObjectsAcrossReopening) {
  std::string path = ::testing::TempDir() + "/cloud_store_test.db";
  std::remove(path.c_str());
  std::string id;
  {
    // The store is closed at the end of this block, before it is opened again from the same path.
    auto store = CloudStore::Open(path).value();
    id = store->create("Foo", {{"x", "y"}}, 1000).objectId;
  }
  auto again = CloudStore::Open(path).value();
  auto o = again->get("Foo", id);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->data["x"], "y");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace orvik::cloud
