// Users against the local backend: signing up and in, the current user's
// files and session token, log-out, automatic users and followers.
#include <gtest/gtest.h>

#include "cloud/av_logger.h"
#include "cloud/av_persistence_utils.h"
#include "cloud/av_user.h"
#include "cloud_fixture.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik {

using platform::Dictionary;
using platform::Value;

namespace {

// An empty subclass of AVUser. The restore test registers it under a class name, so a dynamic cast
// can show whether a signed-up or restored user was built as this type.
class FanUser : public AVUser {};

// Adds helpers on top of the fixture's device, backend and client: paths in the private documents
// directory, raw file reads, sign-up, the last logged session header and the SMS codes the backend
// has issued.
class UserTest : public CloudFixture {
 protected:
  // Dereferences the optional directory without checking it, so it relies on the fixture having
  // installed the app before any test runs.
  std::filesystem::path file(const char* name) { return *AVPersistenceUtils::avPrivateDocumentsDirectory() / name; }
  // A failed read gives an empty string, so a missing file makes each find() in the tests return
  // npos instead of throwing.
  std::string bytes(const std::filesystem::path& path) {
    auto data = platform::ReadFileContents(path);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }
  // The password is "pw-" plus the name, so "ann" gets "pw-ann", the exact text later searched for
  // in files, request bodies and logs. A phone is set only when non-empty. A failed sign-up is
  // reported with EXPECT, not ASSERT, so the user is still returned.
  std::shared_ptr<AVUser> signUp(const std::string& name, const std::string& phone = "") {
    auto user = AVUser::user();
    user->setUsername(name);
    user->setPassword("pw-" + name);
    if (!phone.empty()) user->setMobilePhoneNumber(phone);
    std::optional<platform::Error> error;
    EXPECT_TRUE(user->signUp(&error)) << (error ? error->localizedDescription() : "");
    return user;
  }
  // The session token header of the last request the backend logged.
  std::string lastSessionHeader() {
    // Calls back() on the backend's request log, so it must only be called after at least one
    // request has been logged.
    auto headers = requests().back().headers;
    // A request without the header gives the empty string, which the log-out case compares
    // against.
    return headers.value("X-avoscloud-Session-Token", "");
  }
  // Lists every code the backend issued and returns the first whose phone matches, or an empty
  // string if none does.
  std::string smsCode(const std::string& phone) {
    auto r = admin_->Get("/__admin/smsCodes", {{"X-Orvik-Admin-Token", "admin-token"}});
    for (const auto& c : nlohmann::json::parse(r->body)) {
      if (c["mobilePhoneNumber"] == phone) return c["code"];
    }
    return "";
  }
};

// Sign-up makes the user current and writes the session to "currentUser". While that user is
// current, saves carry the token header. Log-out deletes the file and stops sending the header.
TEST_F(UserTest, SignUpMakesACurrentUserWhoseTokenRidesUntilLogOut) {
  auto ann = signUp("ann");
  ASSERT_TRUE(ann->hasValidObjectId());
  EXPECT_FALSE(ann->sessionToken().empty());
  EXPECT_EQ(AVUser::currentUser(), ann);
  // The files hold the session, never the password.
  std::string saved = bytes(file("currentUser"));
  EXPECT_NE(saved.find(ann->sessionToken()), std::string::npos);
  EXPECT_EQ(saved.find("pw-ann"), std::string::npos);
  EXPECT_EQ(saved.find("password"), std::string::npos);

  auto post = AVObject::objectWithClassName("Post");
  post->setObject_forKey(1, "n");
  ASSERT_TRUE(post->save());
  EXPECT_EQ(lastSessionHeader(), "(hidden)");

  AVUser::logOut();
  EXPECT_EQ(AVUser::currentUser(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file("currentUser")));
  post->setObject_forKey(2, "n");
  ASSERT_TRUE(post->save());
  EXPECT_EQ(lastSessionHeader(), "");
  // Scans every logged body, including the sign-up request itself, for the password text.
  for (const auto& r : requests()) EXPECT_EQ(r.body.find("pw-ann"), std::string::npos) << r.body;
}

// A wrong password returns null with code 210 and sets no current user. Username and phone logins
// resolve to the same objectId. An SMS code logs in once, and reusing it fails with 603.
TEST_F(UserTest, LogInFormsAndTheirFailures) {
  signUp("ann", "18600000001");
  AVUser::logOut();
  std::optional<platform::Error> error;
  EXPECT_EQ(AVUser::logInWithUsername_password("ann", "wrong", &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 210);
  EXPECT_EQ(AVUser::currentUser(), nullptr);

  auto byName = AVUser::logInWithUsername_password("ann", "pw-ann", &error);
  ASSERT_TRUE(byName) << error->localizedDescription();
  EXPECT_EQ(byName->username(), "ann");
  // After a synchronous login, the user's request manager holds no pending request.
  EXPECT_FALSE(byName->requestManager().containsRequest());
  EXPECT_EQ(bytes(file("currentUser")).find("pw-ann"), std::string::npos);

  auto byPhone = AVUser::logInWithMobilePhoneNumber_password("18600000001", "pw-ann", &error);
  ASSERT_TRUE(byPhone);
  EXPECT_EQ(byPhone->objectId(), byName->objectId());

  bool requested = false;
  // Both SMS calls are asynchronous, so settle() pumps the main loop until their blocks have run,
  // before the asserts read the captured values.
  AVUser::requestLoginSmsCode_withBlock("18600000001", [&](bool ok, const auto&) { requested = ok; });
  settle();
  ASSERT_TRUE(requested);
  const std::string code = smsCode("18600000001");
  std::shared_ptr<AVUser> bySms;
  AVUser::logInWithMobilePhoneNumberInBackground_smsCode_block(
      "18600000001", code, [&](const auto& user, const auto&) { bySms = user; });
  settle();
  ASSERT_TRUE(bySms);
  EXPECT_TRUE(bySms->mobilePhoneVerified());
  EXPECT_EQ(AVUser::currentUser(), bySms);
  // A code serves once.
  EXPECT_EQ(AVUser::logInWithMobilePhoneNumber_smsCode("18600000001", code, &error), nullptr);
  EXPECT_EQ(error->code(), 603);
}

TEST_F(UserTest, EvenVerboseLogsShowNeitherPasswordNorSession) {
  signUp("ann");
  // Developer mode and every log level stay on only around this one login and are reset right
  // after, so later tests run with default logging.
  setenv(AVLogger::kDeveloperVariable, "1", 1);
  platform::SetLogEcho(false);
  AVLogger::setLogLevel(kAVLogLevelError | kAVLogLevelWarning | kAVLogLevelInfo | kAVLogLevelVerbose);
  auto user = AVUser::logInWithUsername_password("ann", "pw-ann");
  AVLogger::setLogLevel(kAVLogLevelDefault);
  unsetenv(AVLogger::kDeveloperVariable);
  ASSERT_TRUE(user);
  bool sawAnswer = false;
  for (const auto& e : device_.events("log")) {
    std::string text = e.fields.get("text").toString().value_or("");
    // sawAnswer shows that the verbose log really recorded the login answer, so the absence checks
    // below cannot pass on an empty log.
    sawAnswer = sawAnswer || text.find("(hidden)") != std::string::npos;
    EXPECT_EQ(text.find("pw-ann"), std::string::npos) << text;
    EXPECT_EQ(text.find(user->sessionToken()), std::string::npos) << text;
  }
  EXPECT_TRUE(sawAnswer);
}

TEST_F(UserTest, RestoredUserIsOfTheRecordedClassAndKeepsItsSession) {
  // With FanUser registered, signUp's AVUser::user() builds a FanUser. newProcess keeps only the
  // device files, so registration is repeated before currentUser() restores from them. The
  // restored user keeps its id, name and token, but not its password.
  AVUser::registerUserClass<FanUser>("FanUser");
  auto fan = signUp("fan");
  ASSERT_TRUE(std::dynamic_pointer_cast<FanUser>(fan));
  const std::string token = fan->sessionToken();

  newProcess();
  AVUser::registerUserClass<FanUser>("FanUser");
  auto restored = AVUser::currentUser();
  ASSERT_TRUE(restored);
  EXPECT_TRUE(std::dynamic_pointer_cast<FanUser>(restored));
  EXPECT_EQ(restored->objectId(), fan->objectId());
  EXPECT_EQ(restored->username(), "fan");
  EXPECT_EQ(restored->sessionToken(), token);
  EXPECT_FALSE(restored->password());
  auto post = AVObject::objectWithClassName("Post");
  post->setObject_forKey(1, "n");
  ASSERT_TRUE(post->save());
  EXPECT_EQ(lastSessionHeader(), "(hidden)");

  // Without the class file the receiving class is made.
  std::filesystem::remove(file("currentUserClass"));
  newProcess();
  auto plain = AVUser::currentUser();
  ASSERT_TRUE(plain);
  // This process never registered FanUser, and the class file was removed, so the restored user is
  // a plain AVUser with the same objectId.
  EXPECT_FALSE(std::dynamic_pointer_cast<FanUser>(plain));
  EXPECT_EQ(plain->objectId(), fan->objectId());
}

TEST_F(UserTest, AutomaticUsersAndUnauthenticatedChanges) {
  // An automatic user exists only in memory: it has no objectId and writes no "currentUser" file.
  AVUser::enableAutomaticUser();
  auto automatic = AVUser::currentUser();
  ASSERT_TRUE(automatic);
  EXPECT_FALSE(automatic->hasValidObjectId());
  EXPECT_FALSE(std::filesystem::exists(file("currentUser")));
  AVUser::disableAutomaticUser();

  const size_t before = requests().size();
  // This user has an objectId but no session. Save and follow both fail locally with 206, and the
  // unchanged request count proves nothing reached the backend.
  auto stranger = AVUser::user();
  stranger->setObjectId("abc123");
  stranger->setObject_forKey("x", "nick");
  std::optional<platform::Error> error;
  EXPECT_FALSE(stranger->save(&error));
  EXPECT_EQ(error->code(), 206);
  // Starts as true, so the check after settle() proves the callback ran and reported false.
  bool followed = true;
  stranger->follow_andCallback("abc124", [&](bool ok, const auto& e) {
    followed = ok;
    EXPECT_EQ(e->code(), 206);
  });
  settle();
  EXPECT_FALSE(followed);
  EXPECT_EQ(requests().size(), before) << "nothing was sent";

  // Records the error that the target/selector callback delivers. An empty new password yields
  // 201; a non-empty one succeeds, and the new password then logs in.
  struct Receiver : AVTarget {
    std::optional<platform::Error> error;
    bool performSelector_withObject_withObject(const std::string&, const Value&,
                                               const std::optional<platform::Error>& e) override {
      error = e;
      return true;
    }
  };
  auto receiver = std::make_shared<Receiver>();
  auto ann = signUp("ann");
  ann->updatePassword_newPassword_withTarget_selector("pw-ann", "", receiver, "done:");
  settle();
  EXPECT_EQ(receiver->error->code(), 201);
  ann->updatePassword_newPassword_withTarget_selector("pw-ann", "fresh", receiver, "done:");
  settle();
  EXPECT_FALSE(receiver->error);
  EXPECT_TRUE(AVUser::logInWithUsername_password("ann", "fresh", &error));
}

TEST_F(UserTest, FollowersAndFollowees) {
  auto bob = signUp("bob");
  auto ann = signUp("ann");
  bool ok = false;
  // The extra dictionary entry "group" is stored on the follow record and checked below on Ann's
  // followee.
  ann->follow_userDictionary_andCallback(*bob->objectId(), Dictionary{{"group", "work"}},
                                         [&](bool done, const auto&) { ok = done; });
  settle();
  ASSERT_TRUE(ok);

  Dictionary both;
  // Both queries are started before one settle(), so they are in flight together.
  bob->getFollowersAndFollowees([&](const Dictionary& d, const auto& e) {
    EXPECT_FALSE(e);
    both = d;
  });
  std::vector<std::shared_ptr<AVObject>> followees;
  ann->getFollowees([&](const auto& records, const auto& e) {
    EXPECT_FALSE(e);
    followees = records;
  });
  settle();
  const auto& followers = both.get("followers").asArray();
  ASSERT_EQ(followers.size(), 1u);
  auto follower = followers[0].asObjectOf<AVUser>();
  ASSERT_TRUE(follower);
  EXPECT_EQ(follower->username(), "ann");
  ASSERT_EQ(followees.size(), 1u);
  // Followees come back as _Followee records. Each carries the extra fields and a "followee"
  // pointer that resolves to Bob as an AVUser.
  EXPECT_EQ(followees[0]->className(), "_Followee");
  EXPECT_EQ(followees[0]->objectForKey("group"), Value("work"));
  auto followee = followees[0]->objectForKey("followee").asObjectOf<AVUser>();
  ASSERT_TRUE(followee);
  EXPECT_EQ(followee->username(), "bob");

  // ok takes the negation of done, so the EXPECT_FALSE below passes only if the unfollow reported
  // success.
  ann->unfollow_andCallback(*bob->objectId(), [&](bool done, const auto&) { ok = !done; });
  settle();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(server_->store().list("_Follower").empty());
}

}  // namespace

}  // namespace orvik
