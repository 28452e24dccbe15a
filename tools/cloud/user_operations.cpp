/*
 * Serves the user paths of the local backend on top of CloudStore, whose "_User", "_Session",
 * "_SmsCode", "_Follower" and "_Followee" records are the only state. Authenticate turns a session
 * token into a Caller. RouteUsers splits the path and dispatches by method to the log-in,
 * SMS-code, password and friendship handlers, and GuardUserWrites uses the same Caller to stop
 * generic object writes to another user's record. PendingSmsCodes lists live codes for the admin
 * interface. Handlers that read and then write use a CloudStore::Transaction and commit it
 * explicitly, sometimes before an error answer so that a spent SMS code stays spent.
 */
#include "tools/cloud/user_operations.h"

#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

#include "tools/cloud/user_credentials.h"

namespace orvik::cloud {
namespace {

using json = nlohmann::json;

// Ten minutes, added to the issue time to give a code's expiresAt.
constexpr int64_t kSmsCodeLifetimeMs = 10 * 60 * 1000;

// Values of the "code" field of error answers; each Fail call pairs one with its own HTTP status.
constexpr int kCodeEmailNotFound = 205;
constexpr int kCodeSessionMissing = 206;
constexpr int kCodePasswordMismatch = 210;
constexpr int kCodeUserNotFound = 211;
constexpr int kCodePhoneMissing = 212;
constexpr int kCodePhoneNotFound = 213;
constexpr int kCodeInvalidSmsCode = 603;

Answer Fail(int status, int code, const std::string& message) {
  return ErrorAnswer(CloudError{status, code, message});
}

std::string Text(const json& body, const char* key) {
  // Empty when the body is not an object, lacks the key or holds a non-string, so {"password":
  // 123} counts as no password.
  return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
}

json Pointer(const std::string& className, const std::string& id) {
  // Built in the same shape as stored pointers so that whole JSON values can be compared with ==.
  return {{"__type", "Pointer"}, {"className", className}, {"objectId", id}};
}

json UserAnswer(const StoredObject& user, const std::string& token) {
  json j = ObjectToWireJSON(user);
  // users/me passes an empty token, so its answer has no "sessionToken".
  if (!token.empty()) j["sessionToken"] = token;
  return j;
}

void EndSessions(CloudStore& store, const std::string& userId, const std::string& keepTokenHash,
                 int64_t nowMs) {
  std::vector<std::string> ended;
  for (const auto& s : store.list("_Session")) {
    if (s.data.value("user", "") == userId && s.data.value("tokenHash", "") != keepTokenHash) {
      ended.push_back(s.objectId);
    }
  }
  if (!ended.empty()) store.remove("_Session", ended, nowMs);
}

// A new code for (phone, purpose), replacing an older one.
std::string IssueCode(CloudStore& store, const std::string& phone, const std::string& purpose,
                      int64_t nowMs) {
  std::vector<std::string> old;
  for (const auto& c : store.list("_SmsCode")) {
    if (c.data.value("mobilePhoneNumber", "") == phone && c.data.value("purpose", "") == purpose) {
      old.push_back(c.objectId);
    }
  }
  // At most one code per phone and purpose: older ones are removed before the new one is written.
  if (!old.empty()) store.remove("_SmsCode", old, nowMs);
  unsigned char b[4];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes");
  // Four random bytes form a 32-bit number reduced mod 1,000,000; 1234, for example, is printed as
  // "001234". Codes are therefore always six digits, which the eight-byte buffer holds with its
  // terminator.
  uint32_t n = (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]) % 1000000;
  char code[8];
  std::snprintf(code, sizeof code, "%06u", n);
  store.create("_SmsCode",
               {{"mobilePhoneNumber", phone}, {"purpose", purpose}, {"code", code},
                {"expiresAt", nowMs + kSmsCodeLifetimeMs}},
               nowMs);
  return code;
}

// Uses up a code: the phone number it was issued for, or none. `phone`
// empty: any phone.
std::optional<std::string> TakeCode(CloudStore& store, const std::string& phone,
                                    const std::string& purpose, const std::string& code,
                                    int64_t nowMs) {
  if (code.empty()) return std::nullopt;
  for (const auto& c : store.list("_SmsCode")) {
    // Codes are compared in constant time; the first record in list order with a matching purpose,
    // code and phone is used.
    if (c.data.value("purpose", "") != purpose || !SameSecret(c.data.value("code", ""), code)) continue;
    const std::string issuedFor = c.data.value("mobilePhoneNumber", "");
    if (!phone.empty() && issuedFor != phone) continue;
    // The record is removed before the expiry test, so an expired code is spent too and a retry
    // fails.
    store.remove("_SmsCode", {c.objectId}, nowMs);
    if (c.data.value("expiresAt", int64_t{0}) < nowMs) return std::nullopt;
    return issuedFor;
  }
  return std::nullopt;
}

Answer LogIn(CloudStore& store, const json& body, int64_t nowMs) {
  const std::string username = Text(body, "username");
  const std::string phone = Text(body, "mobilePhoneNumber");
  const std::string password = Text(body, "password");
  const std::string smsCode = Text(body, "smsCode");
  CloudStore::Transaction transaction(store);
  std::optional<StoredObject> user;
  // A username takes precedence: when one is given, the phone and any smsCode are ignored and the
  // password path runs.
  if (!username.empty()) {
    user = store.findBy("_User", "username", username);
  } else if (!phone.empty()) {
    user = store.findBy("_User", "mobilePhoneNumber", phone);
  } else {
    return Fail(400, kCodeUsernameMissing, "A username or a mobile phone number is needed.");
  }
  if (!smsCode.empty() && username.empty()) {
    // The code is spent whether or not the number has a user.
    auto taken = TakeCode(store, phone, "login", smsCode, nowMs);
    // Committed at once so that the spent code survives the error answers below.
    transaction.commit();
    if (!taken) return Fail(400, kCodeInvalidSmsCode, "Invalid SMS code.");
    if (!user) return Fail(404, kCodeUserNotFound, "Could not find user.");
    user = store.update("_User", user->objectId, {{"mobilePhoneVerified", true}}, nowMs);
  } else {
    // A missing password is refused before the lookup result is used, so it gives 400 even for an
    // unknown user.
    if (password.empty()) return Fail(400, kCodePasswordMissing, "Password is missing or empty.");
    if (!user) return Fail(404, kCodeUserNotFound, "Could not find user.");
    if (!CheckPassword(user->data, password)) {
      return Fail(400, kCodePasswordMismatch, "The username and password mismatch.");
    }
  }
  // Both branches end here with a new session, whose token is returned only in this answer.
  std::string token = NewSession(store, user->objectId, nowMs);
  transaction.commit();
  return {200, UserAnswer(*user, token)};
}

Answer RequestCode(CloudStore& store, const json& body, const std::string& purpose, int64_t nowMs) {
  const std::string phone = Text(body, "mobilePhoneNumber");
  if (phone.empty()) return Fail(400, kCodePhoneMissing, "A mobile phone number is needed.");
  CloudStore::Transaction transaction(store);
  // A code is issued only for a number some user holds; other numbers get 404 and nothing is
  // written.
  if (!store.findBy("_User", "mobilePhoneNumber", phone)) {
    return Fail(404, kCodePhoneNotFound, "Mobile phone number not found.");
  }
  IssueCode(store, phone, purpose, nowMs);
  transaction.commit();
  return {200, json::object()};
}

Answer ForEmail(CloudStore& store, const json& body) {
  const std::string email = Text(body, "email");
  // Only checks that some user has the email; nothing is stored.
  if (email.empty() || !store.findBy("_User", "email", email)) {
    return Fail(404, kCodeEmailNotFound, "No user found with that email.");
  }
  // A development server sends no mail.
  return {200, json::object()};
}

Answer NoSession() {
  return Fail(403, kCodeSessionMissing, "The user cannot be altered by a client without the session.");
}

Answer Follow(CloudStore& store, const Caller& caller, const std::string& targetId, const json& body,
              bool follow, int64_t nowMs) {
  if (!caller.userId) return NoSession();
  // An id of the wrong form is answered as an unknown user without touching the store.
  if (!ValidObjectId(targetId)) return Fail(404, kCodeUserNotFound, "Could not find user.");
  CloudStore::Transaction transaction(store);
  if (!store.get("_User", targetId)) return Fail(404, kCodeUserNotFound, "Could not find user.");
  // A user following itself is refused only after the target is known to exist, so an unknown id
  // still gives 404.
  if (targetId == *caller.userId) return Fail(400, kCodeInvalidJSON, "A user cannot follow itself.");
  const json me = Pointer("_User", *caller.userId), them = Pointer("_User", targetId);
  std::vector<std::string> followers, followees;
  // Collects the existing records of this exact pair in both classes; there can be more than one,
  // and unfollowing removes them all.
  for (const auto& r : store.list("_Follower")) {
    if (r.data.value("user", json()) == them && r.data.value("follower", json()) == me) followers.push_back(r.objectId);
  }
  for (const auto& r : store.list("_Followee")) {
    if (r.data.value("user", json()) == me && r.data.value("followee", json()) == them) followees.push_back(r.objectId);
  }
  if (!follow) {
    store.remove("_Follower", followers, nowMs);
    store.remove("_Followee", followees, nowMs);
  } else if (followers.empty()) {
    json attributes = json::object();
    // Body fields become attributes through ApplyOperations; an error there returns before the
    // commit, and nothing is written.
    if (body.is_object() && !body.empty()) {
      if (auto error = ApplyOperations(attributes, body)) return ErrorAnswer(*error);
    }
    json follower = attributes, followee = attributes;
    // Set after the copy, so body fields named user, follower or followee are overwritten by the
    // pair.
    follower["user"] = them;
    follower["follower"] = me;
    followee["user"] = me;
    followee["followee"] = them;
    store.create("_Follower", follower, nowMs);
    store.create("_Followee", followee, nowMs);
  }
  transaction.commit();
  return {200, json::object()};
}

json WithIncluded(CloudStore& store, const StoredObject& record, const std::string& key) {
  json j = ObjectToWireJSON(record);
  // Asks ShapeObject to include key ("follower" or "followee"), so the pointer in that field is
  // shaped by the same include rule as object queries.
  ShapeObject(store, j, {{"include", key}});
  return j;
}

// Needs no session and does not check that the user exists: an unknown but valid id gives two
// empty arrays.
Answer FollowersAndFollowees(CloudStore& store, const std::string& userId) {
  const json user = Pointer("_User", userId);
  json followers = json::array(), followees = json::array();
  for (const auto& r : store.list("_Follower")) {
    if (r.data.value("user", json()) == user) followers.push_back(WithIncluded(store, r, "follower"));
  }
  for (const auto& r : store.list("_Followee")) {
    if (r.data.value("user", json()) == user) followees.push_back(WithIncluded(store, r, "followee"));
  }
  return {200, {{"followers", followers}, {"followees", followees}}};
}

// Splits at every '/' and keeps empty pieces: "users/ab/updatePassword" gives three, "a/" gives
// ["a", ""] and "" gives [""].
std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = path.find('/', start);
    out.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

std::variant<Caller, Answer> Authenticate(CloudStore& store, const std::string& token, int64_t nowMs) {
  // No token means an anonymous caller with no userId, not a refusal.
  if (token.empty()) return Caller{};
  auto session = store.findBy("_Session", "tokenHash", Sha256(token));
  // An unknown hash, a past expiresAt and a deleted user all give the same 403 with code 211.
  if (!session || session->data.value("expiresAt", int64_t{0}) < nowMs ||
      !store.get("_User", session->data.value("user", ""))) {
    return Fail(403, kCodeUserNotFound, "Could not find user: the session token is not valid.");
  }
  // The token hash is kept so that updatePassword can spare this session.
  return Caller{session->data.value("user", ""), session->data.value("tokenHash", "")};
}

std::optional<Answer> RouteUsers(CloudStore& store, const Caller& caller, const std::string& method,
                                 const std::string& path, const json& body, int64_t nowMs) {
  // Split once; each branch checks the number of pieces before indexing.
  auto parts = Parts(path);
  if (method == "POST") {
    if (path == "login") return LogIn(store, body, nowMs);
    if (path == "requestLoginSmsCode") return RequestCode(store, body, "login", nowMs);
    if (path == "requestMobilePhoneVerify") return RequestCode(store, body, "verify", nowMs);
    if (path == "requestPasswordResetBySmsCode") return RequestCode(store, body, "reset", nowMs);
    // Other POST paths fall through to the checks below and finally to none.
    if (path == "requestEmailVerify" || path == "requestPasswordReset") return ForEmail(store, body);
  }
  if (method == "GET" && path == "users/me") {
    if (!caller.userId) return NoSession();
    auto user = store.get("_User", *caller.userId);
    if (!user) return Fail(404, kCodeUserNotFound, "Could not find user.");
    return Answer{200, UserAnswer(*user, "")};
  }
  if (method == "GET" && parts.size() == 2 && parts[0] == "verifyMobilePhone") {
    CloudStore::Transaction transaction(store);
    // An empty phone lets the code match whatever number it was issued for.
    auto phone = TakeCode(store, "", "verify", parts[1], nowMs);
    // Committed before the check so that a spent or expired code stays removed.
    transaction.commit();
    if (!phone) return Fail(400, kCodeInvalidSmsCode, "Invalid SMS code.");
    // A code whose number no longer belongs to a user still answers 200.
    if (auto user = store.findBy("_User", "mobilePhoneNumber", *phone)) {
      store.update("_User", user->objectId, {{"mobilePhoneVerified", true}}, nowMs);
    }
    return Answer{200, json::object()};
  }
  if (method == "PUT" && parts.size() == 2 && parts[0] == "resetPasswordBySmsCode") {
    const std::string password = Text(body, "password");
    // Checked before the code is taken, so a missing password leaves the code usable.
    if (password.empty()) return Fail(400, kCodePasswordMissing, "Password is missing or empty.");
    CloudStore::Transaction transaction(store);
    auto phone = TakeCode(store, "", "reset", parts[1], nowMs);
    if (!phone) {
      // Committed even here, because TakeCode may have removed an expired matching code.
      transaction.commit();
      return Fail(400, kCodeInvalidSmsCode, "Invalid SMS code.");
    }
    auto user = store.findBy("_User", "mobilePhoneNumber", *phone);
    if (user) {
      json fields = user->data;
      SetPassword(fields, password);
      store.replace("_User", user->objectId, fields, nowMs);
      // Nothing is kept: every session of the user ends after the reset.
      EndSessions(store, user->objectId, "", nowMs);
    }
    transaction.commit();
    return Answer{200, json::object()};
  }
  if (parts.size() == 3 && parts[0] == "users" && parts[2] == "updatePassword" && method == "PUT") {
    // Only the user named in the path, with a live session, may change its password.
    if (!caller.userId || *caller.userId != parts[1]) return NoSession();
    const std::string oldPassword = Text(body, "old_password");
    const std::string newPassword = Text(body, "new_password");
    if (oldPassword.empty() || newPassword.empty()) {
      return Fail(400, kCodePasswordMissing, "Both the old and the new password are needed.");
    }
    CloudStore::Transaction transaction(store);
    auto user = store.get("_User", parts[1]);
    if (!user) return Fail(404, kCodeUserNotFound, "Could not find user.");
    // The old password must verify before the new one replaces it.
    if (!CheckPassword(user->data, oldPassword)) {
      return Fail(400, kCodePasswordMismatch, "The old password is wrong.");
    }
    json fields = user->data;
    SetPassword(fields, newPassword);
    auto stored = store.replace("_User", user->objectId, fields, nowMs);
    // The user's other sessions end; the one this request came with stays valid.
    EndSessions(store, user->objectId, caller.tokenHash, nowMs);
    transaction.commit();
    return Answer{200, {{"objectId", user->objectId}, {"updatedAt", CloudDateString(stored->updatedAtMs)}}};
  }
  if (parts.size() == 4 && parts[0] == "users" && parts[1] == "self" && parts[2] == "friendship") {
    // Any other method on this path falls through to none.
    if (method == "POST") return Follow(store, caller, parts[3], body, true, nowMs);
    if (method == "DELETE") return Follow(store, caller, parts[3], body, false, nowMs);
  }
  if (method == "GET" && parts.size() == 3 && parts[0] == "users" && parts[2] == "followersAndFollowees") {
    // A badly formed id answers 404 here; a valid one is not looked up.
    if (!ValidObjectId(parts[1])) return Fail(404, kCodeUserNotFound, "Could not find user.");
    return FollowersAndFollowees(store, parts[1]);
  }
  return std::nullopt;
}

std::optional<Answer> GuardUserWrites(const Caller& caller, const std::string& method,
                                      const std::string& path, const json& body) {
  auto check = [&](const std::string& m, const std::string& p) -> std::optional<Answer> {
    // Only PUT and DELETE are guarded; a POST that creates a user passes.
    if (m != "PUT" && m != "DELETE") return std::nullopt;
    auto address = ParseObjectPath(p);
    // Paths that do not name a single _User object pass, as does the caller's own record.
    if (!address || address->className != "_User" || !address->objectId) return std::nullopt;
    if (caller.userId && *caller.userId == *address->objectId) return std::nullopt;
    return NoSession();
  };
  if (auto refused = check(method, path)) return refused;
  // Each batch/save entry is checked in turn, and the first refused entry refuses the whole
  // request.
  if (method == "POST" && path == "batch/save" && body.is_object() && body.contains("requests") &&
      body["requests"].is_array()) {
    for (const auto& entry : body["requests"]) {
      if (!entry.is_object() || !entry.contains("method") || !entry["method"].is_string() ||
          !entry.contains("path") || !entry["path"].is_string()) {
        continue;  // BatchSave refuses those itself.
      }
      if (auto refused = check(entry["method"], entry["path"])) return refused;
    }
  }
  return std::nullopt;
}

json PendingSmsCodes(CloudStore& store, int64_t nowMs) {
  json out = json::array();
  for (const auto& c : store.list("_SmsCode")) {
    // A code is skipped only once expiresAt is before nowMs; one expiring exactly at nowMs is
    // still listed.
    if (c.data.value("expiresAt", int64_t{0}) < nowMs) continue;
    out.push_back({{"mobilePhoneNumber", c.data.value("mobilePhoneNumber", "")},
                   {"purpose", c.data.value("purpose", "")},
                   {"code", c.data.value("code", "")}});
  }
  return out;
}

}  // namespace orvik::cloud
