// Users of the local backend: passwords, sessions, log-in, SMS codes, the
// account calls and friendship.
//
// Passwords are kept only as PBKDF2-HMAC-SHA256 hashes with a random salt
// and their iteration count ("_hashedPassword", "_salt", "_iterations";
// fields starting with "_" never leave the server and cannot be queried).
// A session is a "_Session" record holding the SHA-256 of its token, the
// user's id and its end (a year after log-in); the token itself is only
// ever in the answer that created it. Requests that carry
// "X-avoscloud-Session-Token" must carry a live one: any other token is
// refused with 211 before the request runs, so a client never acts on a
// session it believes it has.
//
// SMS codes (six digits, ten minutes, one use) are "_SmsCode" records; no
// message is sent, and the admin interface lists the pending codes
// (GET /__admin/smsCodes) so that tests and scripts can read them.
//
// Paths (after "/1.1/"):
//   POST login                      {username|mobilePhoneNumber, password} or
//                                   {mobilePhoneNumber, smsCode}: the user and
//                                   a new "sessionToken"
//   GET  users/me                   the session's user
//   POST requestLoginSmsCode, requestMobilePhoneVerify,
//        requestPasswordResetBySmsCode  {mobilePhoneNumber}
//   GET  verifyMobilePhone/CODE     sets the user's "mobilePhoneVerified"
//   PUT  resetPasswordBySmsCode/CODE {password}; ends the user's sessions
//   POST requestEmailVerify, requestPasswordReset  {email}
//   PUT  users/ID/updatePassword    {old_password, new_password}, by that
//                                   user; ends the user's other sessions
//   POST users/self/friendship/ID   the session's user follows ID (the body's
//                                   fields go on both records); again is a no-op
//   DELETE users/self/friendship/ID
//   GET  users/ID/followersAndFollowees  {"followers": [_Follower records with
//                                   "follower" included], "followees": [...]}
// Following writes a "_Follower" record {user: followed, follower: the
// session's user} and a "_Followee" record {user: the session's user,
// followee: followed}; both classes can be queried, not written, by clients.
// A user record can be changed or deleted only with that user's session.
#ifndef ORVIK_TOOLS_CLOUD_USER_OPERATIONS_H_
#define ORVIK_TOOLS_CLOUD_USER_OPERATIONS_H_

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "tools/cloud/cloud_store.h"
#include "tools/cloud/object_operations.h"

namespace orvik::cloud {

// Who sent a request, as its session token says.
struct Caller {
  std::optional<std::string> userId;
  std::string tokenHash;  // of the session the request came with
};

// An empty token is an anonymous caller; a token of no live session is
// refused (211).
std::variant<Caller, Answer> Authenticate(CloudStore& store, const std::string& token,
                                          int64_t nowMs);

// The user paths above; none for other paths.
std::optional<Answer> RouteUsers(CloudStore& store, const Caller& caller, const std::string& method,
                                 const std::string& path, const nlohmann::json& body, int64_t nowMs);

// Refuses (206) a change of a user record by anyone but that user, in a
// request and in the entries of "batch/save".
std::optional<Answer> GuardUserWrites(const Caller& caller, const std::string& method,
                                      const std::string& path, const nlohmann::json& body);

// The pending SMS codes: [{"mobilePhoneNumber", "purpose", "code"}].
nlohmann::json PendingSmsCodes(CloudStore& store, int64_t nowMs);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_USER_OPERATIONS_H_
