// Users, sessions, SMS codes and friendship in the local backend, over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>

#include "tools/cloud/cloud_server.h"

namespace orvik::cloud {
namespace {

using json = nlohmann::json;

// Lowercase hex MD5: 16 digest bytes give 32 characters. Each snprintf writes two digits plus a
// NUL, so out needs 33 bytes, and only the first 32 are kept.
std::string Md5(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  char out[33];
  for (unsigned i = 0; i < n; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return std::string(out, 32);
}

class UsersHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock reads now_, so tests can move time forward without waiting.
    auto server = CloudServer::Open({.appId = "app1",
                                     .clientKey = "key1",
                                     .adminToken = "adm",
                                     .clock = [this] { return now_.load(); },
                                     .keepAliveSeconds = 1});
    ASSERT_TRUE(server.ok() && (*server)->start().ok());
    server_ = std::move(*server);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  // (status, body); `token` rides as the session token when not empty.
  std::pair<int, json> Call(const std::string& method, const std::string& path, const json& body = nullptr,
                            const std::string& token = "") {
    // The signature is MD5 of the timestamp followed by the client key, then ",timestamp". The
    // timestamp stays at the clock's start value even after a test moves now_.
    const std::string t = "1767225600000";
    httplib::Headers h = {{"X-avoscloud-Application-Id", "app1"},
                          {"x-avoscloud-request-sign", Md5(t + "key1") + "," + t}};
    if (!token.empty()) h.emplace("X-avoscloud-Session-Token", token);
    const std::string url = "/1.1/" + path;
    const std::string text = body.is_null() ? "" : body.dump();
    httplib::Result r = method == "GET"    ? client_->Get(url, h)
                        : method == "POST" ? client_->Post(url, h, text, "application/json")
                        : method == "PUT"  ? client_->Put(url, h, text, "application/json")
                                           : client_->Delete(url, h);
    // A transport failure gives status 0 and a null body. Non-JSON bodies parse to a discarded
    // value instead of throwing.
    if (!r) return {0, nullptr};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  int Code(const std::pair<int, json>& answer) { return answer.second.value("code", 0); }

  // Every user's password is "pw-" plus the name, which the login and clear-text checks rely on.
  json SignUp(const std::string& name, const std::string& phone = "") {
    json body = {{"username", name}, {"password", "pw-" + name}};
    if (!phone.empty()) body["mobilePhoneNumber"] = phone;
    auto [status, user] = Call("POST", "users", body);
    EXPECT_EQ(status, 201) << user.dump();
    return user;
  }

  // Reads the codes the server has issued through the admin endpoint and returns the first one for
  // this phone and purpose, or "" if there is none.
  std::string SmsCode(const std::string& phone, const std::string& purpose) {
    auto r = client_->Get("/__admin/smsCodes", {{"X-Orvik-Admin-Token", "adm"}});
    for (const auto& c : json::parse(r->body)) {
      if (c["mobilePhoneNumber"] == phone && c["purpose"] == purpose) return c["code"];
    }
    return "";
  }

  // Atomic because the test thread changes it while the server's clock callback may read it.
  std::atomic<int64_t> now_{1767225600000};
  std::unique_ptr<CloudServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(UsersHttpTest, LogInGivesSessionsThatAreCheckedOnEveryRequest) {
  json ann = SignUp("ann");
  ASSERT_TRUE(ann["sessionToken"].is_string());
  auto [status, login] = Call("POST", "login", {{"username", "ann"}, {"password", "pw-ann"}});
  ASSERT_EQ(status, 200) << login.dump();
  EXPECT_EQ(login["objectId"], ann["objectId"]);
  EXPECT_EQ(login["username"], "ann");
  const std::string token = login["sessionToken"];
  // Each login opens its own session, so the token differs from the one given at sign-up.
  EXPECT_NE(token, ann["sessionToken"]);
  EXPECT_EQ(Call("GET", "users/me", nullptr, token).second["username"], "ann");

  // 210 is a wrong password, 211 an unknown user, 201 a missing password and 206 a call that needs
  // a session but has none.
  EXPECT_EQ(Code(Call("POST", "login", {{"username", "ann"}, {"password", "wrong"}})), 210);
  EXPECT_EQ(Code(Call("POST", "login", {{"username", "nobody"}, {"password", "x"}})), 211);
  EXPECT_EQ(Code(Call("POST", "login", {{"username", "ann"}})), 201);
  EXPECT_EQ(Code(Call("GET", "users/me")), 206);

  // A forged token is refused whatever the request.
  auto forged = Call("GET", "classes/Post", nullptr, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(forged.first, 403);
  EXPECT_EQ(Code(forged), 211);

  // Neither the password nor the token is kept in clear anywhere.
  for (const auto& cls : server_->store().classNames()) {
    for (const auto& o : server_->store().list(cls)) {
      EXPECT_EQ(o.data.dump().find("pw-ann"), std::string::npos) << cls;
      EXPECT_EQ(o.data.dump().find(token), std::string::npos) << cls;
    }
  }
  for (const auto& logged : server_->store().requests()) {
    EXPECT_EQ(logged.body.find("pw-ann"), std::string::npos) << logged.body;
    EXPECT_EQ(logged.headers.dump().find(token), std::string::npos);
  }

  // A year later the session is over.
  now_ += 366LL * 24 * 3600 * 1000;
  EXPECT_EQ(Code(Call("GET", "users/me", nullptr, token)), 211);
}

TEST_F(UsersHttpTest, SmsCodesLogInVerifyAndResetOnceEach) {
  json ann = SignUp("ann", "18600000001");
  // A phone number already taken is 214, and a phone no user has is 213.
  EXPECT_EQ(Code(Call("POST", "users", {{"username", "bo"}, {"password", "p"}, {"mobilePhoneNumber", "18600000001"}})), 214);
  EXPECT_EQ(Code(Call("POST", "requestLoginSmsCode", {{"mobilePhoneNumber", "19900000000"}})), 213);
  ASSERT_EQ(Call("POST", "requestLoginSmsCode", {{"mobilePhoneNumber", "18600000001"}}).first, 200);
  const std::string code = SmsCode("18600000001", "login");
  ASSERT_EQ(code.size(), 6u);
  // The wrong code is picked so it can never equal the real one.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  EXPECT_EQ(Code(Call("POST", "login", {{"mobilePhoneNumber", "18600000001"}, {"smsCode", wrong}})), 603);
  auto [status, user] = Call("POST", "login", {{"mobilePhoneNumber", "18600000001"}, {"smsCode", code}});
  ASSERT_EQ(status, 200) << user.dump();
  EXPECT_EQ(user["objectId"], ann["objectId"]);
  // Logging in with an SMS code also marks the phone as verified.
  EXPECT_EQ(user["mobilePhoneVerified"], true);
  // Used once, a code is gone.
  EXPECT_EQ(Code(Call("POST", "login", {{"mobilePhoneNumber", "18600000001"}, {"smsCode", code}})), 603);

  ASSERT_EQ(Call("POST", "login", {{"mobilePhoneNumber", "18600000001"}, {"password", "pw-ann"}}).first, 200);

  // Codes last ten minutes.
  Call("POST", "requestPasswordResetBySmsCode", {{"mobilePhoneNumber", "18600000001"}});
  const std::string reset = SmsCode("18600000001", "reset");
  // 11 minutes (660,000 ms) is past the ten-minute life, so the reset code fails with 603. A fresh
  // code requested afterwards works.
  now_ += 11 * 60 * 1000;
  EXPECT_EQ(Code(Call("PUT", "resetPasswordBySmsCode/" + reset, {{"password", "new"}})), 603);
  Call("POST", "requestPasswordResetBySmsCode", {{"mobilePhoneNumber", "18600000001"}});
  ASSERT_EQ(Call("PUT", "resetPasswordBySmsCode/" + SmsCode("18600000001", "reset"), {{"password", "new"}}).first, 200);
  EXPECT_EQ(Code(Call("POST", "login", {{"username", "ann"}, {"password", "pw-ann"}})), 210);
  // Resetting ends every session.
  EXPECT_EQ(Code(Call("GET", "users/me", nullptr, user["sessionToken"])), 211);
  EXPECT_EQ(Call("POST", "login", {{"username", "ann"}, {"password", "new"}}).first, 200);
}

TEST_F(UsersHttpTest, PasswordChangeAndAccountCalls) {
  json ann = SignUp("ann");
  json bob = SignUp("bob");
  // 206 without a session or with another user's session, and 210 with a wrong old password.
  const std::string path = "users/" + ann["objectId"].get<std::string>() + "/updatePassword";
  const json change = {{"old_password", "pw-ann"}, {"new_password", "fresh"}};
  EXPECT_EQ(Code(Call("PUT", path, change)), 206);
  EXPECT_EQ(Code(Call("PUT", path, change, bob["sessionToken"])), 206);
  EXPECT_EQ(Code(Call("PUT", path, {{"old_password", "nope"}, {"new_password", "x"}}, ann["sessionToken"])), 210);
  // A second session is opened before the change so the test can see it end while the caller's own
  // session stays.
  auto other = Call("POST", "login", {{"username", "ann"}, {"password", "pw-ann"}}).second["sessionToken"];
  ASSERT_EQ(Call("PUT", path, change, ann["sessionToken"]).first, 200);
  EXPECT_EQ(Call("POST", "login", {{"username", "ann"}, {"password", "fresh"}}).first, 200);
  // The caller's session stays; the others end.
  EXPECT_EQ(Call("GET", "users/me", nullptr, ann["sessionToken"]).first, 200);
  EXPECT_EQ(Code(Call("GET", "users/me", nullptr, other)), 211);

  // Another user's record is not the caller's to change, in batches neither.
  json entry = {{"method", "PUT"}, {"path", "/1.1/users/" + ann["objectId"].get<std::string>()}, {"body", {{"x", 1}}}};
  // batch/save refuses the whole request with 206, while batch answers per entry, with the error
  // at [0].error.code.
  EXPECT_EQ(Code(Call("POST", "batch/save", {{"requests", {entry}}}, bob["sessionToken"])), 206);
  EXPECT_EQ(Call("POST", "batch", {{"requests", {entry}}}, bob["sessionToken"]).second[0]["error"]["code"], 206);
  EXPECT_EQ(Code(Call("DELETE", "users/" + ann["objectId"].get<std::string>(), nullptr, bob["sessionToken"])), 206);

  // No user has that email (205), an empty phone is refused (212), and a code that was never
  // issued is 603.
  EXPECT_EQ(Code(Call("POST", "requestEmailVerify", {{"email", "none@x"}})), 205);
  EXPECT_EQ(Code(Call("POST", "requestMobilePhoneVerify", {{"mobilePhoneNumber", ""}})), 212);
  EXPECT_EQ(Code(Call("GET", "verifyMobilePhone/123456")), 603);
}

TEST_F(UsersHttpTest, FollowersAndFollowees) {
  json ann = SignUp("ann");
  json bob = SignUp("bob");
  const std::string annId = ann["objectId"], bobId = bob["objectId"];
  // Following needs a session (206), and an unknown target is 211.
  EXPECT_EQ(Code(Call("POST", "users/self/friendship/" + bobId, json::object())), 206);
  EXPECT_EQ(Code(Call("POST", "users/self/friendship/nobody1", json::object(), ann["sessionToken"])), 211);
  ASSERT_EQ(Call("POST", "users/self/friendship/" + bobId, {{"group", "work"}}, ann["sessionToken"]).first, 200);
  // Following again succeeds without adding a second follower and without clearing the group set
  // the first time.
  ASSERT_EQ(Call("POST", "users/self/friendship/" + bobId, json::object(), ann["sessionToken"]).first, 200);

  // include expands the follower and followee pointers into user objects, so the username can be
  // read directly.
  auto both = Call("GET", "users/" + bobId + "/followersAndFollowees?include=follower,followee").second;
  ASSERT_EQ(both["followers"].size(), 1u) << both.dump();
  EXPECT_EQ(both["followers"][0]["follower"]["username"], "ann");
  EXPECT_EQ(both["followers"][0]["group"], "work");
  EXPECT_TRUE(both["followees"].empty());

  json where = {{"user", {{"__type", "Pointer"}, {"className", "_User"}, {"objectId", annId}}}};
  // Followee rows are queried by a pointer to the following user, with the where JSON URL-encoded
  // into the query string.
  auto followees = Call("GET", "classes/_Followee?include=followee&where=" +
                                   httplib::detail::encode_query_param(where.dump())).second;
  ASSERT_EQ(followees["results"].size(), 1u) << followees.dump();
  EXPECT_EQ(followees["results"][0]["followee"]["username"], "bob");
  // The friendship classes cannot be written directly, only through the friendship calls.
  EXPECT_EQ(Call("POST", "classes/_Follower", {{"x", 1}}).first, 400);

  ASSERT_EQ(Call("DELETE", "users/self/friendship/" + bobId, nullptr, ann["sessionToken"]).first, 200);
  EXPECT_TRUE(Call("GET", "users/" + bobId + "/followersAndFollowees").second["followers"].empty());
}

}  // namespace
}  // namespace orvik::cloud
