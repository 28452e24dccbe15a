#include "tools/cloud/cloud_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>

namespace orvik::cloud {
namespace {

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
    server_ = std::make_unique<CloudServer>(
        CloudServerOptions{.appId = "app1",
                           .clientKey = "key1",
                           .adminToken = "admin",
                           .clock = [this] { return nowMs_.load(); }});
    server_->start();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  httplib::Headers Signed(const std::string& time = "1700000000000") {
    return {{"X-avoscloud-Application-Id", "app1"},
            {"x-avoscloud-request-sign", Md5(time + "key1") + "," + time}};
  }
  httplib::Headers Admin() { return {{"X-Orvik-Admin-Token", "admin"}}; }

  nlohmann::json Json(const httplib::Result& r) { return nlohmann::json::parse(r->body); }

  std::atomic<int64_t> nowMs_{1767225600000};
  std::unique_ptr<CloudServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST(VerifyRequestSignTest, AcceptsOnlyTheDigestOfTimeAndKey) {
  std::string t = "1767225600123";
  EXPECT_TRUE(VerifyRequestSign(Md5(t + "k") + "," + t, "k"));
  EXPECT_TRUE(VerifyRequestSign(Md5(t + "k") + "," + t + ",master", "k"));
  EXPECT_FALSE(VerifyRequestSign(Md5(t + "k") + "," + t, "other"));
  EXPECT_FALSE(VerifyRequestSign(Md5(t + "k") + ",1767225600124", "k"));
  EXPECT_FALSE(VerifyRequestSign(Md5(t + "k"), "k"));
  EXPECT_FALSE(VerifyRequestSign("", "k"));
  EXPECT_FALSE(VerifyRequestSign(Md5("k") + ",", "k"));
}

TEST_F(CloudServerTest, AppHostsNamesItsOwnOrigin) {
  auto r = client_->Get("/1.1/appHosts", Signed());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(Json(r)["hosts"], nlohmann::json::array({server_->origin()}));
}

TEST_F(CloudServerTest, RefusesMissingOrWrongSignatureWithJSONError) {
  httplib::Headers wrongKey = {{"X-avoscloud-Application-Id", "app1"},
                               {"x-avoscloud-request-sign", Md5("1key2") + ",1"}};
  httplib::Headers wrongApp = Signed();
  wrongApp.erase("X-avoscloud-Application-Id");
  wrongApp.emplace("X-avoscloud-Application-Id", "app2");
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
  auto query = client_->Get("/1.1/classes/Foo?where=%7B%22n%22%3A7%7D&count=1", Signed());
  EXPECT_EQ(Json(query)["count"], 1);
  EXPECT_EQ(Json(query)["results"][0]["objectId"], ids[1]);

  auto del = client_->Delete("/1.1/classes/Foo/" + ids[0] + "," + ids[1] + "," + ids[2], Signed());
  EXPECT_EQ(del->status, 200);
  EXPECT_TRUE(server_->store().list("Foo").empty());
  // A missing object reads as an empty answer.
  EXPECT_EQ(Json(client_->Get("/1.1/classes/Foo/" + ids[0], Signed())), nlohmann::json::object());
}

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
    auto j = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_TRUE(j.is_object());
    EXPECT_TRUE(j.contains("code") && j.contains("error"));
  }
}

TEST_F(CloudServerTest, FaultSwitchesNeedTheAdminTokenAndApplyInOrder) {
  auto refused = client_->Post("/__admin/faults", R"({"status":503})", "application/json");
  EXPECT_EQ(refused->status, 401);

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
  EXPECT_FALSE(third && third->status == 200 && !third->body.empty());
  auto fourth = client_->Get("/1.1/appHosts", Signed());
  EXPECT_EQ(fourth->status, 200);
}

TEST_F(CloudServerTest, AdminPathDoesNotExistWithoutAToken) {
  CloudServer bare(CloudServerOptions{.appId = "a", .clientKey = "k"});
  bare.start();
  httplib::Client c("127.0.0.1", bare.port());
  auto r = c.Post("/__admin/faults", {{"X-Orvik-Admin-Token", ""}}, "{}", "application/json");
  EXPECT_EQ(r->status, 404);
}

TEST_F(CloudServerTest, RequestLogKeepsWhatArrived) {
  client_->Get("/1.1/appHosts", Signed("42"));
  auto r = client_->Get("/__admin/requests", Admin());
  auto log = Json(r);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/1.1/appHosts");
  EXPECT_EQ(log[0]["status"], 200);
  EXPECT_EQ(log[0]["headers"]["x-avoscloud-request-sign"], Md5("42key1") + ",42");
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
  nowMs_ += 1000;
  auto second = client_->Get("/1.1/classes/Foo", headers);
  EXPECT_EQ(second->status, 304);
  headers.erase("If-Modified-Since");
  headers.emplace("If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(client_->Get("/1.1/classes/Foo", headers)->status, 200);
}

TEST(CloudServerOptionsTest, RefusesNonLoopbackAndMissingKeys) {
  EXPECT_THROW(CloudServer(CloudServerOptions{.host = "0.0.0.0", .appId = "a", .clientKey = "k"}),
               std::runtime_error);
  EXPECT_THROW(CloudServer(CloudServerOptions{.appId = "a"}), std::runtime_error);
  EXPECT_THROW(CloudServer(CloudServerOptions{.dbPath = "/nonexistent/dir/x.db", .appId = "a",
                                              .clientKey = "k"}),
               std::runtime_error);
}

TEST(CloudStoreTest, KeepsObjectsAcrossReopening) {
  std::string path = ::testing::TempDir() + "/cloud_store_test.db";
  std::remove(path.c_str());
  std::string id;
  {
    CloudStore store(path);
    id = store.create("Foo", {{"x", "y"}}, 1000).objectId;
  }
  CloudStore again(path);
  auto o = again.get("Foo", id);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->data["x"], "y");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace orvik::cloud
