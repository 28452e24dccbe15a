// The backend's user record (class "_User", REST collection "users"). Signs
// users up and in, keeps the logged-in user as the app's current user (in
// the REST client, whose requests then carry its session token, and in two
// files that survive restarts without the password), and carries the
// account calls and the follower/followee service.
//
// Classes derived from AVUser are registered with registerUserClass<T>(name):
// the name is what "/currentUserClass" records, and a restored current
// user is made as that class again.
#ifndef ORVIK_CLOUD_AV_USER_H_
#define ORVIK_CLOUD_AV_USER_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/av_object.h"
#include "cloud/av_query.h"
#include "cloud/av_session_user.h"

namespace platform {
class AppContext;
}

namespace orvik {

// Declared ahead of the class so that AVUserResultBlock can name AVUser before its definition; the
// callbacks get the user and an optional error.
class AVUser;
using AVUserResultBlock =
    std::function<void(const std::shared_ptr<AVUser>&, const std::optional<platform::Error>&)>;
using AVDictionaryResultBlock =
    std::function<void(const platform::Dictionary&, const std::optional<platform::Error>&)>;

// A user is both a backend object and a session user: it gets its storage and save pipeline from
// AVObject, and it answers sessionToken() for AVSessionUser.
class AVUser : public AVObject, public AVSessionUser {
 public:
  // A compile-time flag that is true for AVUser, and for derived classes unless they declare their
  // own.
  static constexpr bool kIsUserClass = true;

  AVUser();
  // parseClassName() and userTag() return the same class name, while endPoint() names the REST
  // collection used in the request paths.
  static std::string parseClassName() { return "_User"; }
  static std::string userTag() { return "_User"; }
  static std::string endPoint() { return "users"; }
  // A new user of the registered user class (AVUser when none is).
  static std::shared_ptr<AVUser> user();
  static std::shared_ptr<AVQuery> query();

  template <class T>
  static void registerUserClass(const std::string& name);
  // The name "/currentUserClass" records for this object.
  const std::string& userClassName() const { return userClassName_; }

  // --- properties ---------------------------------------------------------------
  std::optional<std::string> username();
  // The username, email and phone getters are non-const and return optionals, so an unset field
  // reads as std::nullopt.
  void setUsername(const std::string& username);
  // Kept in memory only: never in a snapshot, a file or a log.
  const std::optional<std::string>& password() const { return password_; }
  // The password goes into password_, apart from the other properties, and password() reads it
  // back from there.
  void setPassword(const std::string& password);
  std::optional<std::string> email();
  void setEmail(const std::string& email);
  std::optional<std::string> mobilePhoneNumber();
  void setMobilePhoneNumber(const std::string& number);
  bool mobilePhoneVerified();
  void setMobilePhoneVerified(bool verified);
  // Overrides AVSessionUser, returning the token held in sessionToken_ as it was last set by
  // setSessionToken().
  std::string sessionToken() const override { return sessionToken_; }
  void setSessionToken(std::string token) { sessionToken_ = std::move(token); }
  // False by default; it changes only through setIsNew().
  bool isNew() const { return isNew_; }
  void setIsNew(bool isNew) { isNew_ = isNew; }
  // The four third-party tokens are plain strings, stored by the setters as given, with no check.
  const std::string& facebookToken() const { return facebookToken_; }
  void setFacebookToken(std::string t) { facebookToken_ = std::move(t); }
  const std::string& twitterToken() const { return twitterToken_; }
  void setTwitterToken(std::string t) { twitterToken_ = std::move(t); }
  const std::string& sinaWeiboToken() const { return sinaWeiboToken_; }
  void setSinaWeiboToken(std::string t) { sinaWeiboToken_ = std::move(t); }
  const std::string& qqWeiboToken() const { return qqWeiboToken_; }
  void setQqWeiboToken(std::string t) { qqWeiboToken_ = std::move(t); }
  // {"username", "password", "email", "mobilePhoneNumber"}, those present.
  platform::Dictionary userDictionary();
  bool isAuthenticated();

  // --- signing up and in ------------------------------------------------------------
  bool signUp(std::optional<platform::Error>* error = nullptr);
  // The background variants differ only in how the result is delivered: not at all, to a boolean
  // block, or to a target and a selector held weakly.
  void signUpInBackground();
  void signUpInBackgroundWithBlock(AVBooleanResultBlock block);
  void signUpInBackgroundWithTarget_selector(std::weak_ptr<AVTarget> target, std::string selector);

  // The synchronous login returns the user and writes any failure through error when a pointer is
  // given; nullptr skips the report.
  static std::shared_ptr<AVUser> logInWithUsername_password(const std::string& username,
                                                            const std::string& password,
                                                            std::optional<platform::Error>* error = nullptr);
  static void logInWithUsernameInBackground_password(const std::string& username, const std::string& password);
  static void logInWithUsernameInBackground_password_block(const std::string& username,
                                                           const std::string& password, AVUserResultBlock block);
  static void logInWithUsernameInBackground_password_target_selector(const std::string& username,
                                                                     const std::string& password,
                                                                     std::weak_ptr<AVTarget> target,
                                                                     std::string selector);
  // Logs in with a phone number instead of a username, using either a password or, below, an SMS
  // code.
  static std::shared_ptr<AVUser> logInWithMobilePhoneNumber_password(const std::string& number,
                                                                     const std::string& password,
                                                                     std::optional<platform::Error>* error = nullptr);
  static void logInWithMobilePhoneNumberInBackground_password_block(const std::string& number,
                                                                    const std::string& password,
                                                                    AVUserResultBlock block);
  static std::shared_ptr<AVUser> logInWithMobilePhoneNumber_smsCode(const std::string& number,
                                                                    const std::string& code,
                                                                    std::optional<platform::Error>* error = nullptr);
  static void logInWithMobilePhoneNumberInBackground_smsCode_block(const std::string& number,
                                                                   const std::string& code,
                                                                   AVUserResultBlock block);

  // --- account calls ------------------------------------------------------------------
  static void requestLoginSmsCode_withBlock(const std::string& number, AVBooleanResultBlock block);
  static void requestEmailVerify_withBlock(const std::string& email, AVBooleanResultBlock block);
  static void requestMobilePhoneVerify_withBlock(const std::string& number, AVBooleanResultBlock block);
  // Marks the current user verified on success and saves its files.
  static void verifyMobilePhone_withBlock(const std::string& code, AVBooleanResultBlock block);
  // Synchronous like signUp(): the bool is the answer, and the failure goes through the optional
  // error pointer.
  static bool requestPasswordResetForEmail(const std::string& email,
                                           std::optional<platform::Error>* error = nullptr);
  static void requestPasswordResetForEmailInBackground(const std::string& email);
  static void requestPasswordResetForEmailInBackground_block(const std::string& email, AVBooleanResultBlock block);
  static void requestPasswordResetForEmailInBackground_target_selector(const std::string& email,
                                                                       std::weak_ptr<AVTarget> target,
                                                                       std::string selector);
  static void requestPasswordResetWithPhoneNumber_block(const std::string& number, AVBooleanResultBlock block);
  static void resetPasswordWithSmsCode_newPassword_block(const std::string& code, const std::string& password,
                                                         AVBooleanResultBlock block);
  // 206 unless authenticated, 201 without both passwords; the target
  // receives (answer, error).
  void updatePassword_newPassword_withTarget_selector(const std::string& oldPassword,
                                                      const std::string& newPassword,
                                                      std::weak_ptr<AVTarget> target, std::string selector);

  // --- the current user ------------------------------------------------------------------
  static std::shared_ptr<AVUser> currentUser();
  // Makes user the current user; the save flag is passed along with the change.
  static void changeCurrentUser_save(const std::shared_ptr<AVUser>& user, bool save);
  static void logOut();
  // The three automatic-user calls share one switch: two set it and isAutomaticUserEnabled() reads
  // it.
  static void enableAutomaticUser();
  static void disableAutomaticUser();
  static bool isAutomaticUserEnabled();

  // --- followers and followees --------------------------------------------------------------
  void follow_andCallback(const std::string& userId, AVBooleanResultBlock callback);
  // Like follow_andCallback, but also sends attributes with the follow request.
  void follow_userDictionary_andCallback(const std::string& userId, const platform::Dictionary& attributes,
                                         AVBooleanResultBlock callback);
  void unfollow_andCallback(const std::string& userId, AVBooleanResultBlock callback);
  // {"followers": [users], "followees": [users]}.
  void getFollowersAndFollowees(AVDictionaryResultBlock callback);
  void getFollowers(AVArrayResultBlock callback);
  void getFollowees(AVArrayResultBlock callback);
  // The static queries take any user id, while the member overloads further down take no id.
  static std::shared_ptr<AVQuery> followerQuery(const std::string& userId);
  static std::shared_ptr<AVQuery> followeeQuery(const std::string& userId);
  std::shared_ptr<AVQuery> followerQuery();
  std::shared_ptr<AVQuery> followeeQuery();

  // --- save pipeline hooks -------------------------------------------------------------------
  std::optional<platform::Error> preSave() override;
  // postSave() runs after a save, following preSave(), which can stop the save by returning an
  // error.
  void postSave() override;
  // Gives the starting fields of a save request body, overriding AVObject.
  platform::Dictionary initialBodyData() override;
  std::vector<AVPropertyInfo> declaredProperties() const override;

 private:
  using Factory = std::function<std::shared_ptr<AVUser>()>;
  // Private, so the only way into the factory map from outside is registerUserClass<T>(), which
  // checks the type first.
  static void registerFactory(const std::string& name, Factory factory);
  // Shared login helper: body is the request payload, and the username and password come as
  // separate optionals, absent for the SMS-code route.
  static std::shared_ptr<AVUser> logIn(const platform::Dictionary& body,
                                       const std::optional<std::string>& username,
                                       const std::optional<std::string>& password,
                                       std::optional<platform::Error>* error);
  static void logInInBackground(const platform::Dictionary& body, const std::optional<std::string>& username,
                                const std::optional<std::string>& password, AVUserResultBlock block);
  // Takes the user as a shared pointer and puts the default ACL on it.
  static void applyDefaultACL(const std::shared_ptr<AVUser>& user);
  // Rebuilds the current user from the saved files.
  static std::shared_ptr<AVUser> restoreCurrentUser();

  // A plain AVUser records "AVUser", and a registered factory overwrites this with its own name.
  std::string userClassName_ = "AVUser";
  // Absent until setPassword() runs; copies made by the class's own serialization leave it out.
  std::optional<std::string> password_;
  std::string sessionToken_;
  bool isNew_ = false;
  // Each of the four tokens starts empty and is held independently of the others.
  std::string facebookToken_, twitterToken_, sinaWeiboToken_, qqWeiboToken_;
};

// Defined in the header because it is a template: each registered T gets its own factory lambda.
template <class T>
void AVUser::registerUserClass(const std::string& name) {
  // Rejects at compile time any T that does not derive from AVUser, which makes the static casts
  // below valid.
  static_assert(std::is_base_of_v<AVUser, T>, "only user classes can be registered as users");
  // name is captured by value, so the factory keeps its own copy after the caller's string is
  // gone.
  registerFactory(name, [name] {
    // Makes the object through AVObject's factory, so a T built this way is set up like any other
    // object.
    auto made = AVObject::object<T>();
    // The lambda lies inside an AVUser member, so it can write the private field; later,
    // userClassName() returns name, and a restored user is made again as T.
    std::static_pointer_cast<AVUser>(made)->userClassName_ = name;
    return std::static_pointer_cast<AVUser>(made);
  });
}

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_USER_H_
