/*
 * Implements the user object: sign-up through the save pipeline, login and account calls through
 * the shared REST client, and the current user. The current user is held by the client and kept on
 * disk as a JSON snapshot plus a class-name file. Logins and saves pass through
 * changeCurrentUser_save, which writes the snapshot without the password and hands the user to the
 * client. currentUser() looks first at the client, then the disk, then makes an automatic user.
 * Synchronous calls block through AVSavePipeline::waitForAnswer; background calls report through
 * blocks, or to a weak target on the main thread.
 */
#include "cloud/av_user.h"

#include "cloud/av_error_utils.h"
#include "cloud/av_logger.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_persistence_utils.h"
#include "cloud/av_save_pipeline.h"
#include "cloud/av_utils.h"
#include "platform/device/app_context.h"
#include "platform/device/user_defaults.h"
#include "platform/net/cookie_storage.h"

namespace orvik {

namespace fs = std::filesystem;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

using IdBlock = std::function<void(const Value&, const std::optional<platform::Error>&)>;

// What the app's process keeps about users beyond the current one (which
// the REST client holds): the automatic-user switch and the user classes.
class AVUserState {
 public:
  // Guards both fields below. The factories map class names to constructors; restoreCurrentUser
  // looks them up by the class name it finds on disk.
  std::mutex mu;
  bool automaticUser = false;  // guarded by mu
  std::map<std::string, std::function<std::shared_ptr<AVUser>()>> factories;  // guarded by mu

  // One instance per running app, obtained through the app context.
  static std::shared_ptr<AVUserState> Current() { return platform::AppContext::Current()->get<AVUserState>(); }
};

// Empty when there is no private documents directory; callers then skip reading or writing the
// user.
std::optional<fs::path> CurrentUserPath() {
  auto dir = AVPersistenceUtils::avPrivateDocumentsDirectory();
  if (!dir) return std::nullopt;
  return *dir / "currentUser";
}

std::optional<fs::path> CurrentUserClassPath() {
  auto dir = AVPersistenceUtils::avPrivateDocumentsDirectory();
  if (!dir) return std::nullopt;
  return *dir / "currentUserClass";
}

// Lets callers pass a null error pointer when they do not want the error.
void Store(std::optional<platform::Error>* out, const std::optional<platform::Error>& error) {
  if (out) *out = error;
}

void Report(const AVBooleanResultBlock& block, const std::optional<platform::Error>& error) {
  AVUtils::callBooleanResultBlock_error(block, error);
}

// Delivers on the main thread and holds the target weakly, so a target destroyed by then is not
// called.
void ToTarget(const std::weak_ptr<AVTarget>& target, const std::string& selector, const Value& result,
              const std::optional<platform::Error>& error) {
  AVUtils::runOnMain([target, selector, result, error] {
    if (auto t = target.lock()) t->performSelector_withObject_withObject(selector, result, error);
  });
}

platform::Error NotAuthenticated() { return platform::Error(kAVErrorDomain, kAVErrorUserCannotBeAlteredWithoutSession); }

std::shared_ptr<AVPaasClient> Client() { return AVPaasClient::sharedInstance(); }

// The answer's value is dropped; the block only learns whether an error occurred.
void Post(const std::string& path, const Dictionary& body, AVBooleanResultBlock block) {
  Client()->postObject_withParameters_block(
      path, body, [block](const Value&, const std::optional<platform::Error>& e) { Report(block, e); });
}

Value TextOrNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

}  // namespace

namespace {
// Registers the creator for the built-in "_User" class during static initialization; the flag
// exists only to make that call run when the program loads.
[[maybe_unused]] const bool kUserClassDefined =
    AVObject::defineBuiltInClass("_User", [] { return std::static_pointer_cast<AVObject>(AVUser::user()); });
}  // namespace

AVUser::AVUser() : AVObject("_User") {}

std::shared_ptr<AVUser> AVUser::user() {
  // A registered "_User" subclass is used only when its creator yields an AVUser; otherwise, or
  // when none is registered, a plain AVUser is made.
  if (auto registered = Client()->classFor("_User"); registered && registered->create) {
    if (auto made = std::dynamic_pointer_cast<AVUser>(registered->create())) return made;
  }
  return std::make_shared<AVUser>();
}

std::shared_ptr<AVQuery> AVUser::query() { return AVQuery::queryWithClassName("_User"); }

// The factory is stored in two places: in the per-process map, so a saved current user can be
// rebuilt by name, and in the client's subclass map under "_User".
void AVUser::registerFactory(const std::string& name, Factory factory) {
  auto state = AVUserState::Current();
  {
    std::lock_guard lock(state->mu);
    state->factories[name] = factory;
  }
  Client()->addSubclassMapEntry_classObject(
      "_User", AVObjectClass{name, [factory] { return std::static_pointer_cast<AVObject>(factory()); }});
}

// --- properties --------------------------------------------------------------------------

std::optional<std::string> AVUser::username() { return objectForKey("username").toString(); }
void AVUser::setUsername(const std::string& username) { setObject_forKey(username, "username"); }
// The password is also kept in password_ so that userDictionary can include it;
// changeCurrentUser_save removes it before writing to disk.
void AVUser::setPassword(const std::string& password) {
  password_ = password;
  addSetRequest_object("password", password);
}
std::optional<std::string> AVUser::email() { return objectForKey("email").toString(); }
void AVUser::setEmail(const std::string& email) { setObject_forKey(email, "email"); }
std::optional<std::string> AVUser::mobilePhoneNumber() { return objectForKey("mobilePhoneNumber").toString(); }
void AVUser::setMobilePhoneNumber(const std::string& number) { setObject_forKey(number, "mobilePhoneNumber"); }
bool AVUser::mobilePhoneVerified() { return objectForKey("mobilePhoneVerified").toBool(false); }
void AVUser::setMobilePhoneVerified(bool verified) { setObject_forKey_submit(verified, "mobilePhoneVerified", false); }

// Only fields that have a value are included, and the password comes from password_ rather than
// the object's data.
Dictionary AVUser::userDictionary() {
  Dictionary d;
  if (auto v = username()) d.set("username", *v);
  if (password_) d.set("password", *password_);
  if (auto v = email()) d.set("email", *v);
  if (auto v = mobilePhoneNumber()) d.set("mobilePhoneNumber", *v);
  return d;
}

bool AVUser::isAuthenticated() {
  // Any one of a session token, a weibo token or non-null authData is enough.
  return !sessionToken_.empty() || !sinaWeiboToken_.empty() || !objectForKey("authData").isNull();
}

std::vector<AVPropertyInfo> AVUser::declaredProperties() const {
  auto properties = AVObject::declaredProperties();
  // Exposes the session token as a declared property so snapshots and copies carry it. An empty
  // token reads as null, and a null or non-string value writes back as an empty token.
  properties.push_back({"sessionToken", false,
                        [](const AVObject& o) {
                          const auto& token = static_cast<const AVUser&>(o).sessionToken_;
                          return token.empty() ? Value() : Value(token);
                        },
                        [](AVObject& o, const Value& v) {
                          static_cast<AVUser&>(o).sessionToken_ = v.toString().value_or("");
                        }});
  return properties;
}

// --- save pipeline hooks ---------------------------------------------------------------------

std::optional<platform::Error> AVUser::preSave() {
  // Refuses to save a user that has no session token, weibo token or authData.
  if (!isAuthenticated()) return NotAuthenticated();
  return std::nullopt;
}

void AVUser::postSave() {
  // After a save the user becomes the current one and is written to disk.
  changeCurrentUser_save(std::static_pointer_cast<AVUser>(shared_from_this()), true);
}

Dictionary AVUser::initialBodyData() {
  // Only the first pending body is used, and all pending requests are cleared; when none is
  // pending the body is an empty dictionary.
  auto bodies = requestManager().jsonForCloud();
  requestManager().clear();
  return bodies.empty() ? Dictionary{} : bodies.front();
}

// --- signing up ---------------------------------------------------------------------------------

bool AVUser::signUp(std::optional<platform::Error>* error) {
  // Blocks until done, sends now rather than eventually, and skips verification before the save.
  return saveWithBlock_waitUntilDone_eventually_verifyBeforeSave_error({}, true, false, false, error);
}
void AVUser::signUpInBackground() { signUpInBackgroundWithBlock({}); }
void AVUser::signUpInBackgroundWithBlock(AVBooleanResultBlock block) {
  saveWithBlock_waitUntilDone_eventually_verifyBeforeSave_error(std::move(block), false, false, false, nullptr);
}
void AVUser::signUpInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target, std::string selector) {
  signUpInBackgroundWithBlock([target, selector](bool ok, const std::optional<platform::Error>& e) {
    ToTarget(target, selector, Value(ok), e);
  });
}

// --- logging in -----------------------------------------------------------------------------------

namespace {
// The user an answer to "login" describes, made current; none on failure.
std::shared_ptr<AVUser> UserFromLogIn(const Value& json, const std::optional<std::string>& username,
                                      const std::optional<std::string>& password,
                                      std::optional<platform::Error>* error) {
  // An error from the request is passed through unchanged, and no user is built.
  if (*error) return nullptr;
  const Dictionary* d = json.dictionaryIf();
  // An answer without objectId is treated as malformed even when the request succeeded.
  if (!d || !d->contains("objectId")) {
    *error = AVErrorUtils::errorWithCode_errorText(kAVErrorInternalServer, "wrong format return");
    return nullptr;
  }
  auto user = AVUser::user();
  // Phone-number logins pass neither, so the user then holds only what the answer contains.
  if (username) user->setUsername(*username);
  if (password) user->setPassword(*password);
  AVObjectUtils::copyDictionary_toObject(*d, *user);
  // Clears what the setters and the copy recorded as pending, so the server's own values are not
  // later sent back as changes.
  user->requestManager().clear();
  AVUser::changeCurrentUser_save(user, true);
  return user;
}
}  // namespace

std::shared_ptr<AVUser> AVUser::logIn(const Dictionary& body, const std::optional<std::string>& username,
                                      const std::optional<std::string>& password,
                                      std::optional<platform::Error>* error) {
  Value json;
  std::optional<platform::Error> failure;
  // Blocks until the client answers (running the main loop if called on it), then builds the user
  // from the collected answer and error.
  AVSavePipeline::waitForAnswer(
      [&](IdBlock block) { Client()->postObject_withParameters_block("login", body, std::move(block)); }, &json,
      &failure);
  auto user = UserFromLogIn(json, username, password, &failure);
  Store(error, failure);
  return user;
}

void AVUser::logInInBackground(const Dictionary& body, const std::optional<std::string>& username,
                               const std::optional<std::string>& password, AVUserResultBlock block) {
  // The block runs on whatever thread the client's callback uses and may be empty; on success the
  // user is made current either way.
  Client()->postObject_withParameters_block(
      "login", body, [username, password, block](const Value& json, const std::optional<platform::Error>& e) {
        std::optional<platform::Error> failure = e;
        auto user = UserFromLogIn(json, username, password, &failure);
        if (block) block(user, failure);
      });
}

std::shared_ptr<AVUser> AVUser::logInWithUsername_password(const std::string& username, const std::string& password,
                                                           std::optional<platform::Error>* error) {
  return logIn(Dictionary{{"username", username}, {"password", password}}, username, password, error);
}
void AVUser::logInWithUsernameInBackground_password(const std::string& username, const std::string& password) {
  logInWithUsernameInBackground_password_block(username, password, {});
}
void AVUser::logInWithUsernameInBackground_password_block(const std::string& username, const std::string& password,
                                                          AVUserResultBlock block) {
  logInInBackground(Dictionary{{"username", username}, {"password", password}}, username, password,
                    std::move(block));
}
void AVUser::logInWithUsernameInBackground_password_target_selector(const std::string& username,
                                                                    const std::string& password,
                                                                    std::weak_ptr<AVTarget> target,
                                                                    std::string selector) {
  logInWithUsernameInBackground_password_block(
      username, password, [target, selector](const std::shared_ptr<AVUser>& u, const std::optional<platform::Error>& e) {
        ToTarget(target, selector, u ? Value(std::static_pointer_cast<AVObject>(u)) : Value(), e);
      });
}
std::shared_ptr<AVUser> AVUser::logInWithMobilePhoneNumber_password(const std::string& number,
                                                                    const std::string& password,
                                                                    std::optional<platform::Error>* error) {
  return logIn(Dictionary{{"mobilePhoneNumber", number}, {"password", password}}, std::nullopt, std::nullopt, error);
}
void AVUser::logInWithMobilePhoneNumberInBackground_password_block(const std::string& number,
                                                                   const std::string& password,
                                                                   AVUserResultBlock block) {
  logInInBackground(Dictionary{{"mobilePhoneNumber", number}, {"password", password}}, std::nullopt, std::nullopt,
                    std::move(block));
}
std::shared_ptr<AVUser> AVUser::logInWithMobilePhoneNumber_smsCode(const std::string& number, const std::string& code,
                                                                   std::optional<platform::Error>* error) {
  return logIn(Dictionary{{"mobilePhoneNumber", number}, {"smsCode", code}}, std::nullopt, std::nullopt, error);
}
void AVUser::logInWithMobilePhoneNumberInBackground_smsCode_block(const std::string& number, const std::string& code,
                                                                  AVUserResultBlock block) {
  logInInBackground(Dictionary{{"mobilePhoneNumber", number}, {"smsCode", code}}, std::nullopt, std::nullopt,
                    std::move(block));
}

// --- account calls ---------------------------------------------------------------------------------

void AVUser::requestLoginSmsCode_withBlock(const std::string& number, AVBooleanResultBlock block) {
  Post("requestLoginSmsCode", Dictionary{{"mobilePhoneNumber", number}}, std::move(block));
}
void AVUser::requestEmailVerify_withBlock(const std::string& email, AVBooleanResultBlock block) {
  Post("requestEmailVerify", Dictionary{{"email", email}}, std::move(block));
}
void AVUser::requestMobilePhoneVerify_withBlock(const std::string& number, AVBooleanResultBlock block) {
  Post("requestMobilePhoneVerify", Dictionary{{"mobilePhoneNumber", number}}, std::move(block));
}
void AVUser::verifyMobilePhone_withBlock(const std::string& code, AVBooleanResultBlock block) {
  // The code travels in the path. Whatever the outcome, the current user's verified flag is set to
  // whether the call succeeded, and that user is written to disk.
  Client()->getObject_withParameters_block(
      "verifyMobilePhone/" + code, Dictionary{}, [block](const Value&, const std::optional<platform::Error>& e) {
        if (auto user = currentUser()) {
          user->setMobilePhoneVerified(!e);
          changeCurrentUser_save(user, true);
        }
        Report(block, e);
      });
}
bool AVUser::requestPasswordResetForEmail(const std::string& email, std::optional<platform::Error>* error) {
  std::optional<platform::Error> failure;
  // No answer value is needed, so a null json pointer is passed; success means no error was
  // returned.
  AVSavePipeline::waitForAnswer(
      [&](IdBlock block) {
        Client()->postObject_withParameters_block("requestPasswordReset", Dictionary{{"email", email}},
                                                  std::move(block));
      },
      nullptr, &failure);
  Store(error, failure);
  return !failure;
}
void AVUser::requestPasswordResetForEmailInBackground(const std::string& email) {
  requestPasswordResetForEmailInBackground_block(email, {});
}
void AVUser::requestPasswordResetForEmailInBackground_block(const std::string& email, AVBooleanResultBlock block) {
  Post("requestPasswordReset", Dictionary{{"email", email}}, std::move(block));
}
void AVUser::requestPasswordResetForEmailInBackground_target_selector(const std::string& email,
                                                                      std::weak_ptr<AVTarget> target,
                                                                      std::string selector) {
  requestPasswordResetForEmailInBackground_block(email, [target, selector](bool ok, const std::optional<platform::Error>& e) {
    ToTarget(target, selector, Value(ok), e);
  });
}
void AVUser::requestPasswordResetWithPhoneNumber_block(const std::string& number, AVBooleanResultBlock block) {
  Post("requestPasswordResetBySmsCode", Dictionary{{"mobilePhoneNumber", number}}, std::move(block));
}
void AVUser::resetPasswordWithSmsCode_newPassword_block(const std::string& code, const std::string& password,
                                                        AVBooleanResultBlock block) {
  // Sent with an empty session token instead of the current user's.
  Client()->putObject_withParameters_sessionToken_block(
      "resetPasswordBySmsCode/" + code, Dictionary{{"password", password}}, "",
      [block](const Value&, const std::optional<platform::Error>& e) { Report(block, e); });
}

void AVUser::updatePassword_newPassword_withTarget_selector(const std::string& oldPassword,
                                                            const std::string& newPassword,
                                                            std::weak_ptr<AVTarget> target, std::string selector) {
  // Authentication is checked first, so an unauthenticated user gets that error even when the
  // passwords are empty.
  if (!isAuthenticated()) return ToTarget(target, selector, Value(), NotAuthenticated());
  // An empty password or an invalid object id is reported before any request is made, so
  // objectId() below has a value.
  if (oldPassword.empty() || newPassword.empty() || !hasValidObjectId()) {
    return ToTarget(target, selector, Value(),
                    AVErrorUtils::errorWithCode_errorText(kAVErrorUserPasswordMissing, "both passwords are needed"));
  }
  // The client's base already names the "data" module server.
  Client()->putObject_withParameters_sessionToken_block(
      "users/" + *objectId() + "/updatePassword",
      Dictionary{{"old_password", oldPassword}, {"new_password", newPassword}}, sessionToken_,
      [target, selector](const Value& json, const std::optional<platform::Error>& e) {
        ToTarget(target, selector, json, e);
      });
}

// --- the current user --------------------------------------------------------------------------------

void AVUser::applyDefaultACL(const std::shared_ptr<AVUser>& user) {
  auto client = Client();
  auto acl = client->defaultACL();
  // Does nothing without a default ACL, when the client's current-user-access flag is off, or for
  // a null user. Otherwise the shared default ACL grants this user read and write access.
  if (!acl || !client->currentUserAccessForDefaultACL() || !user) return;
  acl->setReadAccess_forUser(true, user);
  acl->setWriteAccess_forUser(true, user);
}

void AVUser::changeCurrentUser_save(const std::shared_ptr<AVUser>& user, bool save) {
  if (save) {
    auto userPath = CurrentUserPath();
    auto classPath = CurrentUserClassPath();
    if (user && userPath && classPath) {
      // The snapshot is overlaid with userDictionary's fields, then the password is erased so it
      // never reaches the file.
      Dictionary snapshot = AVObjectUtils::objectSnapshot(*user);
      for (const auto& [k, v] : user->userDictionary()) snapshot.set(k, v);
      snapshot.erase("password");
      // The class-name file lets restoreCurrentUser pick the subclass; a failed write is only
      // logged.
      if (!AVPersistenceUtils::saveJSON_toPath(Value(snapshot), *userPath) ||
          !AVPersistenceUtils::saveJSON_toPath(Value(Dictionary{{"class", user->userClassName()}}), *classPath)) {
        AVLogError("cannot save the current user");
      }
    } else if (!user && userPath) {
      std::error_code ec;
      fs::remove(*userPath, ec);
    }
  }
  // The client is updated even when save is false or nothing was written.
  Client()->setCurrentUser(user);
}

std::shared_ptr<AVUser> AVUser::restoreCurrentUser() {
  auto userPath = CurrentUserPath();
  std::error_code ec;
  // No file means no restored user; a file that is not a JSON dictionary logs a warning and also
  // yields none.
  if (!userPath || !fs::exists(*userPath, ec)) return nullptr;
  Value saved = AVPersistenceUtils::getJSONFromPath(*userPath);
  const Dictionary* fields = saved.dictionaryIf();
  if (!fields) {
    AVLogWarning("the saved current user cannot be read; starting logged out");
    return nullptr;
  }
  std::shared_ptr<AVUser> restored;
  if (auto classPath = CurrentUserClassPath()) {
    Value recorded = AVPersistenceUtils::getJSONFromPath(*classPath);
    // The class is chosen in this order: a registered factory with that name, then a plain AVUser
    // for "AVUser", then user() below for any other name or a missing record.
    if (auto name = recorded.isDictionary() ? recorded.asDictionary().get("class").toString() : std::nullopt) {
      auto state = AVUserState::Current();
      std::function<std::shared_ptr<AVUser>()> factory;
      {
        std::lock_guard lock(state->mu);
        if (auto it = state->factories.find(*name); it != state->factories.end()) factory = it->second;
      }
      if (factory) {
        restored = factory();
      } else if (*name == "AVUser") {
        restored = std::make_shared<AVUser>();
      }
    }
  }
  if (!restored) restored = user();
  Dictionary copy = *fields;
  // A password in the file is never copied back.
  copy.erase("password");
  AVObjectUtils::copyDictionary_toObject(copy, *restored);
  // Set after the copy, because the copied fields may carry another class name.
  restored->setClassName("_User");
  return restored;
}

std::shared_ptr<AVUser> AVUser::currentUser() {
  auto client = Client();
  // The client's user takes priority; the disk is read only when the client holds none.
  if (auto current = std::dynamic_pointer_cast<AVUser>(client->currentUser())) return current;
  if (auto restored = restoreCurrentUser()) {
    // Restored and automatic users are handed to the client without rewriting the file, and each
    // one gets the default ACL.
    changeCurrentUser_save(restored, false);
    applyDefaultACL(restored);
    return restored;
  }
  if (isAutomaticUserEnabled()) {
    auto made = user();
    changeCurrentUser_save(made, false);
    applyDefaultACL(made);
    return made;
  }
  return nullptr;
}

void AVUser::logOut() {
  auto client = Client();
  // Without a base URL, the client's URL for an empty path is used instead.
  std::string base = client->baseURL().value_or(client->absoluteStringFromPath_parameters("", Value()));
  auto cookies = platform::CookieStorage::shared();
  for (const auto& cookie : cookies->cookies()) {
    // A cookie is deleted when its non-empty domain appears anywhere in that base string.
    if (!cookie.domain.empty() && base.find(cookie.domain) != std::string::npos) {
      cookies->deleteCookie(cookie.name, cookie.domain, cookie.path);
    }
  }
  platform::UserDefaults::standardUserDefaults()->synchronize();
  // Clearing with save also removes the stored user file.
  changeCurrentUser_save(nullptr, true);
}

void AVUser::enableAutomaticUser() {
  auto state = AVUserState::Current();
  std::lock_guard lock(state->mu);
  state->automaticUser = true;
}
void AVUser::disableAutomaticUser() {
  auto state = AVUserState::Current();
  std::lock_guard lock(state->mu);
  state->automaticUser = false;
}
bool AVUser::isAutomaticUserEnabled() {
  auto state = AVUserState::Current();
  std::lock_guard lock(state->mu);
  return state->automaticUser;
}

// --- followers and followees ----------------------------------------------------------------------------

void AVUser::follow_andCallback(const std::string& userId, AVBooleanResultBlock callback) {
  follow_userDictionary_andCallback(userId, Dictionary{}, std::move(callback));
}

void AVUser::follow_userDictionary_andCallback(const std::string& userId, const Dictionary& attributes,
                                               AVBooleanResultBlock callback) {
  if (!isAuthenticated()) return Report(callback, NotAuthenticated());
  // The attributes are encoded as an object dictionary; if that fails or does not give a
  // dictionary, an empty body is sent.
  Value body = AVObjectUtils::dictionaryFromObject(Value(attributes)).value_or(Value(Dictionary{}));
  Post("users/self/friendship/" + userId, body.isDictionary() ? body.asDictionary() : Dictionary{},
       std::move(callback));
}

void AVUser::unfollow_andCallback(const std::string& userId, AVBooleanResultBlock callback) {
  if (!isAuthenticated()) return Report(callback, NotAuthenticated());
  Client()->deleteObject_withParameters_block(
      "users/self/friendship/" + userId, Value(),
      [callback](const Value&, const std::optional<platform::Error>& e) { Report(callback, e); });
}

void AVUser::getFollowersAndFollowees(AVDictionaryResultBlock callback) {
  Client()->getObject_withParameters_block(
      "users/" + objectId().value_or("") + "/followersAndFollowees", Dictionary{{"include", "follower,followee"}},
      [callback](const Value& json, const std::optional<platform::Error>& e) {
        if (!callback) return;
        if (e) return callback(Dictionary{}, e);
        const Dictionary* d = json.dictionaryIf();
        const Array* followers = d ? d->get("followers").arrayIf() : nullptr;
        const Array* followees = d ? d->get("followees").arrayIf() : nullptr;
        // Both arrays must be present, or the answer counts as malformed.
        if (!followers || !followees) {
          return callback(Dictionary{},
                          AVErrorUtils::errorWithCode_errorText(kAVErrorInternalServer, "wrong format return"));
        }
        auto users = [](const Array& records, const char* key) {
          Array out;
          for (const auto& record : records) {
            const Dictionary* r = record.dictionaryIf();
            const Dictionary* u = r ? r->get(key).dictionaryIf() : nullptr;
            // Records without a dictionary under the key are skipped.
            if (!u) continue;
            Dictionary fields = *u;
            // The class name makes avobjectFromDictionary build a user object; entries it cannot
            // build are dropped.
            fields.set("className", "_User");
            if (auto object = AVObjectUtils::avobjectFromDictionary(fields)) out.push_back(Value(object));
          }
          return out;
        };
        callback(Dictionary{{"followers", users(*followers, "follower")}, {"followees", users(*followees, "followee")}},
                 std::nullopt);
      });
}

void AVUser::getFollowers(AVArrayResultBlock callback) { followerQuery()->findObjectsInBackgroundWithBlock(std::move(callback)); }
void AVUser::getFollowees(AVArrayResultBlock callback) { followeeQuery()->findObjectsInBackgroundWithBlock(std::move(callback)); }

namespace {
std::shared_ptr<AVQuery> RecordQuery(const char* className, const std::string& userId, const char* include) {
  auto query = AVQuery::queryWithClassName(className);
  // Matches records whose user pointer has this id, and includes the related user in the results.
  query->whereKey_equalTo("user", Value(AVObject::objectWithoutDataWithClassName_objectId("_User", userId)));
  query->includeKey(include);
  return query;
}
}  // namespace

std::shared_ptr<AVQuery> AVUser::followerQuery(const std::string& userId) {
  return RecordQuery("_Follower", userId, "follower");
}
std::shared_ptr<AVQuery> AVUser::followeeQuery(const std::string& userId) {
  return RecordQuery("_Followee", userId, "followee");
}
// Uses an empty id when this user has no object id.
std::shared_ptr<AVQuery> AVUser::followerQuery() { return followerQuery(objectId().value_or("")); }
std::shared_ptr<AVQuery> AVUser::followeeQuery() { return followeeQuery(objectId().value_or("")); }

}  // namespace orvik
