/*
 * Validates client writes to stored objects, applies them, and answers the object REST calls. A
 * body goes through ApplyOperations, which handles each key on a copy of the fields: plain values
 * pass CheckValue, and "__op" operations such as Increment, Add or AddRelation go through
 * ApplyOne. Write then turns "__children" into pointers, checks the rules of _User, _Role and
 * _Installation, and stores the result with CloudStore replace or create. CreateObject,
 * UpdateObject, DeleteObjects and BatchSave each open a CloudStore::Transaction and reach commit
 * only after every write has succeeded. ReadObject and ShapeObject trim an answer to the requested
 * keys and put pointed-to objects in place of their pointers.
 */
#include "tools/cloud/object_operations.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/foundation/civil_time.h"
#include "tools/cloud/user_credentials.h"

namespace orvik::cloud {

namespace {

using json = nlohmann::json;

// The code and message come first and the HTTP status comes last, defaulting to 400, while
// CloudError takes them in the order status, code, message.
CloudError Refuse(int code, std::string message, int status = 400) {
  return CloudError{status, code, std::move(message)};
}

// Always 404 with kCodeObjectNotFound. `what` is usually "Class/objectId", so the message reads
// like "Object not found: Post/abc".
CloudError NotFound(const std::string& what) {
  return Refuse(kCodeObjectNotFound, "Object not found: " + what, 404);
}

// Keys the client sends for bookkeeping, or that only the server sets: they
// never become fields.
bool IsBookkeeping(const std::string& key) {
  // ApplyOperations and ChangedFields skip these keys. "__children" is read separately by
  // ResolveChildren, and "__internalId" by BatchSave.
  return key == "objectId" || key == "createdAt" || key == "updatedAt" || key == "__internalId" ||
         key == "__children";
}

// A key has 1 to 128 characters, starts with a letter and holds only letters, digits and "_". So
// "a_1" passes, while "_secret" and "1a" fail.
bool ValidKey(const std::string& key) {
  if (key.empty() || key.size() > 128 || !std::isalpha(static_cast<unsigned char>(key[0]))) {
    return false;
  }
  // "className" would turn the object into a pointer when the client reads
  // it back.
  if (key == "className") return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// True for an empty string, so callers that need text must check emptiness first, as the
// deviceToken rule does.
bool IsHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Takes its argument by value and lowers it byte by byte, so "AB12" becomes "ab12". Device tokens
// are compared in this form.
std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Checks only the shape of the text and never decodes it. The length must be a multiple of 4, and
// "=" may appear only as trailing padding. "QQ==" passes. "Q=Q=" fails because the "=" at index 1
// is not in the last two places. An empty string passes.
bool ValidBase64(const std::string& text) {
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=') {
      ++padding;
      if (i + 2 < text.size()) return false;  // "=" only in the last two places
      continue;
    }
    // Any character after a "=" means the padding sat in the middle, as in "QQ=A".
    if (padding > 0) return false;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
  }
  return padding <= 2;
}

// Pointers and relations may name any class the cloud knows of, its own
// ("_File") included, while only some classes can be written through the
// object paths.
bool ValidTargetClass(const std::string& name) {
  // Unlike ValidClassName, a leading "_" is allowed here and only a leading digit is refused. So
  // "_File" and "_User" pass, and "9Post" fails.
  if (name.empty() || name.size() > 128) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
         }) &&
         !std::isdigit(static_cast<unsigned char>(name[0]));
}

// On success, `v` is rebuilt with exactly "__type", "className" and "objectId". Any other keys the
// client sent, such as the fields of an embedded object, are dropped.
std::optional<CloudError> CheckPointer(json& v) {
  if (!v.contains("className") || !v["className"].is_string() ||
      !ValidTargetClass(v["className"].get<std::string>()) || !v.contains("objectId") ||
      !v["objectId"].is_string() || !ValidObjectId(v["objectId"].get<std::string>())) {
    return Refuse(kCodeIncorrectType, "a Pointer needs a valid className and objectId");
  }
  v = {{"__type", "Pointer"}, {"className", v["className"]}, {"objectId", v["objectId"]}};
  return std::nullopt;
}

// Checks a value and brings typed values to their stored form. Relations
// are fields of their own, never parts of another value.
std::optional<CloudError> CheckValue(json& v, bool topLevel, int depth = 0) {
  // Nesting deeper than 64 levels is refused, which bounds this recursion.
  if (depth > 64) return Refuse(kCodeInvalidJSON, "values nest too deeply");
  // Array elements are checked as inner values, so a Relation inside an array is refused.
  if (v.is_array()) {
    for (auto& element : v) {
      if (auto error = CheckValue(element, false, depth + 1)) return error;
    }
    return std::nullopt;
  }
  // Strings, numbers, booleans and null pass unchanged.
  if (!v.is_object()) return std::nullopt;
  // Operations are allowed only as the top-level value of a key, where ApplyOne handles them
  // before CheckValue runs.
  if (v.contains("__op")) return Refuse(kCodeIncorrectType, "an operation cannot be part of a value");
  // A dictionary without "__type" is plain data, and each of its members is checked in turn.
  if (!v.contains("__type")) {
    for (auto& [key, inner] : v.items()) {
      if (auto error = CheckValue(inner, false, depth + 1)) return error;
    }
    return std::nullopt;
  }
  if (!v["__type"].is_string()) return Refuse(kCodeIncorrectType, "__type must be a string");
  const std::string type = v["__type"];
  if (type == "Date") {
    // Accepts "iso" with or without fractional seconds. The value is stored as CloudDateString's
    // rendering, so every stored Date has one canonical text.
    auto ms = v.contains("iso") && v["iso"].is_string() ? platform::ParseISO8601(v["iso"].get<std::string>(), platform::ISO8601Fraction::kOptional) : std::nullopt;
    if (!ms) return Refuse(kCodeIncorrectType, "a Date needs \"iso\" as yyyy-MM-ddTHH:mm:ss.SSSZ");
    v = {{"__type", "Date"}, {"iso", CloudDateString(*ms)}};
  } else if (type == "Pointer") {
    return CheckPointer(v);
  } else if (type == "Bytes") {
    // Keeps only "base64"; any other key in the value is dropped.
    if (!v.contains("base64") || !v["base64"].is_string() || !ValidBase64(v["base64"])) {
      return Refuse(kCodeIncorrectType, "Bytes need standard base64 text");
    }
    v = {{"__type", "Bytes"}, {"base64", v["base64"]}};
  } else if (type == "GeoPoint") {
    if (!v.contains("latitude") || !v["latitude"].is_number() || !v.contains("longitude") ||
        !v["longitude"].is_number()) {
      return Refuse(kCodeIncorrectType, "a GeoPoint needs numeric latitude and longitude");
    }
    double lat = v["latitude"], lon = v["longitude"];
    // The negated form also refuses NaN. The bounds are inclusive, so a latitude of 90 passes and
    // 90.5 is refused.
    if (!(lat >= -90 && lat <= 90) || !(lon >= -180 && lon <= 180)) {
      return Refuse(kCodeIncorrectType, "GeoPoint out of range");
    }
    // Both coordinates are stored as doubles, so a latitude sent as the integer 10 is kept as
    // 10.0.
    v = {{"__type", "GeoPoint"}, {"latitude", lat}, {"longitude", lon}};
  } else if (type == "File") {
    // Unlike the other types, a File is kept exactly as sent, extra keys included, once "id",
    // "name" and "url" are text wherever they appear.
    for (const char* key : {"id", "name", "url"}) {
      if (v.contains(key) && !v[key].is_string()) {
        return Refuse(kCodeIncorrectType, std::string("a File's \"") + key + "\" must be text");
      }
    }
    if (!v.contains("id") && !v.contains("url")) {
      return Refuse(kCodeIncorrectType, "a File needs an id or a url");
    }
  } else if (type == "Relation") {
    // `topLevel` is true only when ApplyOne checks a key's whole value. Stored members start
    // empty, so any "objects" the client sent with the Relation are dropped.
    if (!topLevel) return Refuse(kCodeIncorrectType, "a Relation can only be a field of its own");
    if (!v.contains("className") || !v["className"].is_string() ||
        !ValidTargetClass(v["className"].get<std::string>())) {
      return Refuse(kCodeIncorrectType, "a Relation needs a valid className");
    }
    v = {{"__type", "Relation"}, {"className", v["className"]}, {"objects", json::array()}};
  } else {
    return Refuse(kCodeIncorrectType, "unknown __type " + type);
  }
  return std::nullopt;
}

// Each entry needs a non-empty key mapped to a dictionary holding only boolean "read" and "write".
// An empty rights dictionary {} passes.
std::optional<CloudError> CheckACL(const json& acl) {
  if (!acl.is_object()) return Refuse(kCodeInvalidACL, "ACL must be a dictionary");
  for (auto& [id, rights] : acl.items()) {
    if (id.empty() || !rights.is_object()) return Refuse(kCodeInvalidACL, "bad ACL entry " + id);
    for (auto& [right, allowed] : rights.items()) {
      if ((right != "read" && right != "write") || !allowed.is_boolean()) {
        return Refuse(kCodeInvalidACL, "ACL entries hold only boolean read and write");
      }
    }
  }
  return std::nullopt;
}

// Two dictionaries that both carry "objectId" match on objectId and className alone. So a Pointer
// and a full Object of the same id count as the same member. All other values need full JSON
// equality.
bool SameMember(const json& a, const json& b) {
  if (a.is_object() && b.is_object() && a.contains("objectId") && b.contains("objectId")) {
    return a["objectId"] == b["objectId"] && a.value("className", "") == b.value("className", "");
  }
  return a == b;
}

bool Contains(const json& array, const json& item) {
  return std::any_of(array.begin(), array.end(), [&](const json& x) { return SameMember(x, item); });
}

bool IsRelation(const json& field) {
  return field.is_object() && field.value("__type", "") == "Relation";
}

// Relations are stored as {"__type": "Relation", "className", "objects": [pointers]}.
std::optional<CloudError> ChangeRelation(json& field, const json& objects, bool add) {
  // A missing field starts as a relation without a className, and the first member's class becomes
  // the relation's class.
  if (field.is_null()) field = {{"__type", "Relation"}, {"objects", json::array()}};
  if (!IsRelation(field)) return Refuse(kCodeIncorrectType, "the field is not a relation");
  if (!field.contains("objects")) field["objects"] = json::array();
  json& members = field["objects"];
  for (json o : objects) {
    // A member without "__type" is treated as a Pointer. CheckPointer then validates it and
    // reduces it to its three keys.
    if (!o.is_object() || o.value("__type", "Pointer") != "Pointer") {
      return Refuse(kCodeIncorrectType, "relation members must be pointers");
    }
    if (auto error = CheckPointer(o)) return error;
    // Every member must be of the relation's class. A relation of "Post", for example, refuses a
    // "_User" pointer.
    if (field.contains("className") && field["className"] != o["className"]) {
      return Refuse(kCodeIncorrectType, "the relation holds " + field["className"].get<std::string>() +
                                            ", not " + o["className"].get<std::string>());
    }
    field["className"] = o["className"];
    // Adding skips members already present by SameMember. Removing drops every match. A refusal
    // partway through leaves `field` half changed, but ApplyOne only stores it after success, and
    // only in ApplyOperations' copy.
    if (add) {
      if (!Contains(members, o)) members.push_back(o);
    } else {
      json kept = json::array();
      for (const auto& m : members) {
        if (!SameMember(m, o)) kept.push_back(m);
      }
      members = kept;
    }
  }
  return std::nullopt;
}

std::optional<CloudError> ApplyOne(json& fields, const std::string& key, const json& value) {
  // Anything that is not a dictionary with "__op" is a plain value. It is copied, checked as a
  // top-level value, and checked again as an ACL when the key is "ACL".
  if (!value.is_object() || !value.contains("__op")) {
    json checked = value;
    if (auto error = CheckValue(checked, true)) return error;
    if (key == "ACL") {
      if (auto error = CheckACL(checked)) return error;
    }
    // Setting a relation again keeps what it holds.
    if (IsRelation(checked) && fields.contains(key) && IsRelation(fields[key]) &&
        fields[key].value("className", "") == checked["className"]) {
      return std::nullopt;
    }
    fields[key] = checked;
    return std::nullopt;
  }
  if (!value["__op"].is_string()) return Refuse(kCodeInvalidJSON, "__op must be a string");
  const std::string op = value["__op"];
  // "objects" may be absent, which leaves null here; the array operations below refuse that.
  json objects = value.contains("objects") ? value["objects"] : json();
  if (op == "Delete") {
    // Erasing a key that is not there does nothing, so Delete on an absent field succeeds.
    fields.erase(key);
  } else if (op == "Increment") {
    if (!value.contains("amount") || !value["amount"].is_number()) {
      return Refuse(kCodeInvalidJSON, "Increment needs a numeric amount");
    }
    // An absent field counts as 0, so Increment by 3 on a new field gives 3.
    const json current = fields.contains(key) ? fields[key] : json(0);
    if (!current.is_number()) {
      return Refuse(kCodeIncorrectType, "cannot increment the non-number field " + key);
    }
    // Integer plus integer stays an integer (5 + 2 = 7). If either side is a double, the result is
    // a double (5 + 0.5 = 5.5).
    if (current.is_number_integer() && value["amount"].is_number_integer()) {
      fields[key] = current.get<int64_t>() + value["amount"].get<int64_t>();
    } else {
      fields[key] = current.get<double>() + value["amount"].get<double>();
    }
  } else if (op == "Add" || op == "AddUnique" || op == "Remove") {
    if (!objects.is_array()) return Refuse(kCodeInvalidJSON, op + " needs an objects array");
    // The objects are checked as inner values, so typed values are brought to their stored form
    // and Relations are refused.
    if (auto error = CheckValue(objects, false)) return error;
    json array = fields.contains(key) ? fields[key] : json::array();
    if (!array.is_array()) return Refuse(kCodeIncorrectType, op + " on the non-array field " + key);
    for (const auto& o : objects) {
      // Add appends even duplicates, and AddUnique appends only values not present by SameMember.
      // Remove drops every match, so removing [1] from [1,2,1] leaves [2].
      if (op == "Add") {
        array.push_back(o);
      } else if (op == "AddUnique") {
        if (!Contains(array, o)) array.push_back(o);
      } else {
        json kept = json::array();
        for (const auto& x : array) {
          if (!SameMember(x, o)) kept.push_back(x);
        }
        array = kept;
      }
    }
    fields[key] = array;
  } else if (op == "AddRelation" || op == "RemoveRelation") {
    if (!objects.is_array()) return Refuse(kCodeInvalidJSON, op + " needs an objects array");
    // Works on a copy so that a refused member leaves the stored relation alone.
    json field = fields.contains(key) ? fields[key] : json();
    if (auto error = ChangeRelation(field, objects, op == "AddRelation")) return error;
    fields[key] = field;
  } else {
    return Refuse(kCodeInvalidJSON, "unknown operation " + op);
  }
  return std::nullopt;
}

// ---- classes the cloud owns ----------------------------------------------

std::optional<CloudError> Unique(CloudStore& store, const std::string& className,
                                 const std::string& selfId, const json& fields,
                                 const std::string& key, int code) {
  // An absent key never conflicts. Comparing against `selfId` lets an object keep its own value on
  // update; `selfId` is empty for a creation, so any holder conflicts.
  if (!fields.contains(key)) return std::nullopt;
  // Text values, except "name", go through store.findBy. Other values, and "name" always, are
  // compared against every stored object of the class.
  if (fields[key].is_string() && key != "name") {
    auto other = store.findBy(className, key, fields[key].get<std::string>());
    if (other && other->objectId != selfId) {
      return Refuse(code, key + " " + fields[key].dump() + " is already taken");
    }
    return std::nullopt;
  }
  for (const auto& other : store.list(className)) {
    if (other.objectId != selfId && other.data.contains(key) && other.data[key] == fields[key]) {
      return Refuse(code, key + " " + fields[key].dump() + " is already taken");
    }
  }
  return std::nullopt;
}

// Non-empty, made of letters, digits, "_", "-" and spaces; "Admin team" passes and "ops/admin"
// fails.
bool ValidRoleName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ' ';
  });
}

// `previous` is none for a creation. May rewrite `fields` (a password
// becomes its hash, a device token lower case).
std::optional<CloudError> ApplyClassRules(CloudStore& store, const std::string& className,
                                          const std::string& selfId, const json* previous,
                                          json& fields) {
  // `fields` is the stored data merged with the body, so on an update these checks also see the
  // stored username and email, not only what the body sent.
  if (className == "_User") {
    if (!fields.contains("username") || !fields["username"].is_string() ||
        fields["username"].get<std::string>().empty()) {
      return Refuse(kCodeUsernameMissing, "Username is missing or empty");
    }
    // A given password must be non-empty text and is handed to SetPassword. Without a password,
    // only an update (`previous` set) passes.
    if (fields.contains("password")) {
      if (!fields["password"].is_string() || fields["password"].get<std::string>().empty()) {
        return Refuse(kCodePasswordMissing, "Password is missing or empty");
      }
      SetPassword(fields, fields["password"].get<std::string>());
    } else if (!previous) {
      return Refuse(kCodePasswordMissing, "Password is missing or empty");
    }
    if (fields.contains("email")) {
      // The only test is for "@", so "a@" passes.
      if (!fields["email"].is_string() ||
          fields["email"].get<std::string>().find('@') == std::string::npos) {
        return Refuse(kCodeInvalidEmail, "The email address is invalid");
      }
    }
    if (auto e = Unique(store, className, selfId, fields, "username", kCodeUsernameTaken)) return e;
    if (auto e = Unique(store, className, selfId, fields, "email", kCodeEmailTaken)) return e;
    if (fields.contains("mobilePhoneNumber") && !fields["mobilePhoneNumber"].is_string()) {
      return Refuse(kCodeIncorrectType, "mobilePhoneNumber must be text");
    }
    if (auto e = Unique(store, className, selfId, fields, "mobilePhoneNumber", kCodePhoneTaken)) return e;
  } else if (className == "_Role") {
    if (!fields.contains("name") || !fields["name"].is_string() ||
        !ValidRoleName(fields["name"].get<std::string>())) {
      return Refuse(kCodeInvalidRoleName,
                    "A role needs a name of letters, digits, \"_\", \"-\" and spaces");
    }
    // A role's name is fixed once stored. A previous record without a name may still receive one.
    if (previous && previous->contains("name") && (*previous)["name"] != fields["name"]) {
      return Refuse(kCodeInvalidRoleName, "A role's name cannot change");
    }
    if (auto e = Unique(store, className, selfId, fields, "name", kCodeDuplicateValue)) return e;
  } else if (className == "_Installation") {
    if (!fields.contains("deviceType") || !fields["deviceType"].is_string() ||
        fields["deviceType"].get<std::string>().empty()) {
      return Refuse(kCodeMissingRequiredField, "deviceType must be given");
    }
    if (fields.contains("deviceToken")) {
      const json& token = fields["deviceToken"];
      // The token must be non-empty, of even length and hexadecimal, so "abc" is refused for its
      // odd length. It is stored lower-cased, so "AB12" becomes "ab12".
      if (!token.is_string() || token.get<std::string>().empty() ||
          token.get<std::string>().size() % 2 != 0 || !IsHex(token)) {
        return Refuse(kCodeInvalidDeviceToken, "deviceToken must be hexadecimal text");
      }
      fields["deviceToken"] = Lower(token);
    }
    if (fields.contains("installationId") && !fields["installationId"].is_string()) {
      return Refuse(kCodeIncorrectType, "installationId must be text");
    }
    if (fields.contains("badge") && !fields["badge"].is_number_integer()) {
      return Refuse(kCodeIncorrectType, "badge must be an integer");
    }
    if (fields.contains("timeZone") && !fields["timeZone"].is_string()) {
      return Refuse(kCodeIncorrectType, "timeZone must be text");
    }
    if (fields.contains("channels")) {
      const json& channels = fields["channels"];
      if (!channels.is_array() ||
          !std::all_of(channels.begin(), channels.end(), [](const json& c) { return c.is_string(); })) {
        return Refuse(kCodeIncorrectType, "channels must be an array of text");
      }
    }
  }
  return std::nullopt;
}

// An installation is one per device: a creation that names a stored token
// or installation id is that record again.
std::optional<StoredObject> ExistingInstallation(CloudStore& store, const json& body) {
  // The token is lower-cased to match the form ApplyClassRules stores.
  std::string token = body.contains("deviceToken") && body["deviceToken"].is_string()
                          ? Lower(body["deviceToken"])
                          : "";
  std::string installationId = body.contains("installationId") && body["installationId"].is_string()
                                   ? body["installationId"].get<std::string>()
                                   : "";
  if (token.empty() && installationId.empty()) return std::nullopt;
  // Scans the whole class in list order and returns the first object that matches either the token
  // or the installation id.
  for (auto& o : store.list("_Installation")) {
    if ((!token.empty() && o.data.value("deviceToken", "") == token) ||
        (!installationId.empty() && o.data.value("installationId", "") == installationId)) {
      return o;
    }
  }
  return std::nullopt;
}

// ---- writing ----------------------------------------------------------------

struct Created {
  // An object created earlier in the same batch; CreatedMap keys these by their "__internalId".
  std::string className;
  std::string objectId;
};
using CreatedMap = std::map<std::string, Created>;

// "__children" entries become pointers in `fields`.
std::optional<CloudError> ResolveChildren(CloudStore& store, const json& body,
                                          const CreatedMap& created, json& fields) {
  // Each entry names a "key" and a "cid". The cid is first looked up among this batch's creations,
  // which supply the class. Otherwise it must be the id of a stored object of the entry's
  // "className". Anything else answers 404.
  if (!body.contains("__children")) return std::nullopt;
  if (!body["__children"].is_array()) return Refuse(kCodeInvalidJSON, "__children must be an array");
  for (const auto& child : body["__children"]) {
    if (!child.is_object() || !child.contains("key") || !child["key"].is_string() ||
        !child.contains("cid") || !child["cid"].is_string()) {
      return Refuse(kCodeInvalidJSON, "a __children entry needs \"cid\" and \"key\"");
    }
    const std::string key = child["key"], cid = child["cid"];
    if (!ValidKey(key)) return Refuse(kCodeInvalidKeyName, "Invalid key name: " + key);
    std::string className = child.value("className", "");
    std::string objectId;
    if (auto it = created.find(cid); it != created.end()) {
      className = it->second.className;
      objectId = it->second.objectId;
    } else if (ValidClassName(className) && ValidObjectId(cid) && store.get(className, cid)) {
      objectId = cid;
    } else {
      return NotFound("child " + cid + " of class " + className);
    }
    // Runs after ApplyOperations, so this pointer overwrites any value the body itself set for the
    // same key.
    fields[key] = {{"__type", "Pointer"}, {"className", className}, {"objectId", objectId}};
  }
  return std::nullopt;
}

// The fields a body touched, its children's keys included, as the client
// reads them ("new").
json ChangedFields(const json& body, const json& fields) {
  // Child entries are read without checks because Write has already run ResolveChildren on the
  // same body and refused malformed entries.
  std::vector<std::string> keys;
  for (auto& [key, value] : body.items()) {
    if (!IsBookkeeping(key)) keys.push_back(key);
  }
  if (body.contains("__children")) {
    for (const auto& child : body["__children"]) keys.push_back(child["key"]);
  }
  json out = json::object();
  for (const auto& key : keys) {
    // Keys starting with "_" and keys no longer in `fields`, such as one just deleted, are left
    // out. Values are converted with FieldToJSON.
    if (!key.starts_with("_") && fields.contains(key)) out[key] = FieldToJSON(fields[key]);
  }
  return out;
}

// `created` is false after a replace, including an _Installation creation that matched a stored
// record.
struct Written {
  StoredObject object;
  bool created = false;
};

// Both write paths: apply the body to the current fields, resolve children,
// check the class's rules, store. The caller holds a transaction.
std::optional<CloudError> Write(CloudStore& store, const std::string& className,
                                const std::optional<std::string>& objectId, const json& body,
                                const CreatedMap& created, int64_t nowMs, Written* out) {
  if (!ValidClassName(className)) return Refuse(kCodeInvalidClassName, "Invalid class name: " + className);
  if (!body.is_object()) return Refuse(kCodeInvalidJSON, "A json dictionary is expected");
  std::optional<StoredObject> current;
  // An update needs the object to exist. A creation of an _Installation whose token or
  // installation id is already stored becomes an update of that record.
  if (objectId) {
    current = store.get(className, *objectId);
    if (!current) return NotFound(className + "/" + *objectId);
  } else if (className == "_Installation") {
    current = ExistingInstallation(store, body);
  }
  json fields = current ? current->data : json::object();
  if (auto error = ApplyOperations(fields, body)) return error;
  if (auto error = ResolveChildren(store, body, created, fields)) return error;
  // A creation passes an empty id and no previous data, so Unique compares against every stored
  // object and the password becomes mandatory.
  if (auto error = ApplyClassRules(store, className, current ? current->objectId : "",
                                   current ? &current->data : nullptr, fields)) {
    return error;
  }
  if (current) {
    // The object can still be missing at replace time, which also answers 404.
    auto stored = store.replace(className, current->objectId, fields, nowMs);
    if (!stored) return NotFound(className + "/" + current->objectId);
    *out = {*stored, false};
  } else {
    *out = {store.create(className, fields, nowMs), true};
  }
  return std::nullopt;
}

// A creation answers objectId and createdAt. An update answers objectId and updatedAt. A creation
// that matched a stored installation answers all three.
json WriteAnswer(const Written& w, bool asCreation) {
  json answer = {{"objectId", w.object.objectId}};
  if (asCreation) answer["createdAt"] = CloudDateString(w.object.createdAtMs);
  if (!w.created) answer["updatedAt"] = CloudDateString(w.object.updatedAtMs);
  return answer;
}

// Always returns at least one piece and keeps empty ones. "a,,b" gives ["a","","b"], "" gives
// [""], and "a," gives ["a",""].
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Puts the objects that pointers name in their place, following dotted
// paths ("post.author").
void Include(CloudStore& store, json& object, const std::vector<std::string>& path, size_t at) {
  // Stops quietly on a missing key or a non-object, so an unknown include path changes nothing.
  if (at >= path.size() || !object.is_object() || !object.contains(path[at])) return;
  json& value = object[path[at]];
  // A Pointer whose target is gone stays a Pointer. Otherwise it becomes the target's wire form,
  // marked "__type":"Object" with its className.
  if (value.is_object() && value.value("__type", "") == "Pointer") {
    auto target = store.get(value.value("className", ""), value.value("objectId", ""));
    if (!target) return;
    json full = ObjectToWireJSON(*target);
    full["__type"] = "Object";
    full["className"] = target->className;
    value = std::move(full);
  }
  // For "post.author", "post" is put in place first and then "author" inside it. A value that is
  // already an Object is descended into without being loaded again.
  if (value.is_object() && value.value("__type", "") == "Object") Include(store, value, path, at + 1);
}

}  // namespace

// The three system classes are named explicitly because other names must start with a letter. So
// "_File" is refused here, while ValidTargetClass accepts it.
bool ValidClassName(const std::string& name) {
  if (name == "_User" || name == "_Role" || name == "_Installation") return true;
  if (name.empty() || name.size() > 128 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// One to 64 letters or digits; "abc-1" fails.
bool ValidObjectId(const std::string& id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c));
  });
}

// Only 1, true, "1" and "true" count. 0, "yes" or an absent "new" give false.
bool WantsNewFields(const json& params) {
  if (!params.is_object() || !params.contains("new")) return false;
  const json& v = params["new"];
  return v == 1 || v == true || v == "1" || v == "true";
}

Answer ErrorAnswer(const CloudError& error) { return {error.status, error.toJSON()}; }

// Works on a copy and replaces `fields` only after every key succeeded, so a refused body leaves
// `fields` unchanged. Keys are applied in the JSON object's iteration order.
std::optional<CloudError> ApplyOperations(json& fields, const json& body) {
  if (!body.is_object()) return Refuse(kCodeInvalidJSON, "A json dictionary is expected");
  json changed = fields;
  for (auto& [key, value] : body.items()) {
    if (IsBookkeeping(key)) continue;
    if (!ValidKey(key)) return Refuse(kCodeInvalidKeyName, "Invalid key name: " + key);
    if (auto error = ApplyOne(changed, key, value)) return error;
  }
  fields = std::move(changed);
  return std::nullopt;
}

// Drops a leading "/", a leading "1.1/" and trailing slashes, then splits. "/1.1/classes/Post/abc"
// gives Post and abc, and "users" gives _User without an id. "classes" alone and "users/x/y" give
// none. The class name is not validated here.
std::optional<ObjectAddress> ParseObjectPath(const std::string& rawPath) {
  std::string path = rawPath;
  if (path.starts_with("/")) path.erase(0, 1);
  if (path.starts_with("1.1/")) path.erase(0, 4);
  while (!path.empty() && path.back() == '/') path.pop_back();
  auto parts = Split(path, '/');
  ObjectAddress address;
  size_t idIndex = 1;
  // The object id follows the class name for "classes" paths and comes right after the prefix for
  // the others.
  if (parts[0] == "classes" && parts.size() >= 2) {
    address.className = parts[1];
    idIndex = 2;
  } else if (parts[0] == "users") {
    address.className = "_User";
  } else if (parts[0] == "installations") {
    address.className = "_Installation";
  } else if (parts[0] == "roles") {
    address.className = "_Role";
  } else {
    return std::nullopt;
  }
  if (parts.size() > idIndex + 1) return std::nullopt;
  if (parts.size() == idIndex + 1) address.objectId = parts[idIndex];
  return address;
}

Answer CreateObject(CloudStore& store, const std::string& className, const json& body,
                          const json& params, int64_t nowMs) {
  CloudStore::Transaction transaction(store);
  Written written;
  if (auto error = Write(store, className, std::nullopt, body, {}, nowMs, &written)) {
    return ErrorAnswer(*error);
  }
  json answer = WriteAnswer(written, true);
  // A new _User also receives a session, created inside the same transaction.
  if (className == "_User" && written.created) {
    answer["sessionToken"] = NewSession(store, written.object.objectId, nowMs);
  }
  transaction.commit();
  // The fields are added after commit and come from the object as stored.
  if (WantsNewFields(params)) answer.update(ChangedFields(body, written.object.data));
  // 201 for a new object; 200 when an _Installation creation matched a stored record.
  return {written.created ? 201 : 200, answer};
}

Answer UpdateObject(CloudStore& store, const std::string& className,
                          const std::string& objectId, const json& body, const json& params,
                          int64_t nowMs) {
  // An id of the wrong shape answers 404 before any transaction opens. The class name is checked
  // inside Write.
  if (!ValidObjectId(objectId)) return ErrorAnswer(NotFound(className + "/" + objectId));
  CloudStore::Transaction transaction(store);
  Written written;
  if (auto error = Write(store, className, objectId, body, {}, nowMs, &written)) {
    return ErrorAnswer(*error);
  }
  transaction.commit();
  json answer = WriteAnswer(written, false);
  if (WantsNewFields(params)) answer.update(ChangedFields(body, written.object.data));
  return {200, answer};
}

void ShapeObject(CloudStore& store, json& answer, const json& params) {
  // objectId, createdAt and updatedAt are always kept, along with the first segment of each listed
  // key: "title,author.name" keeps "title" and "author".
  if (params.contains("keys") && params["keys"].is_string()) {
    std::set<std::string> keep = {"objectId", "createdAt", "updatedAt"};
    for (const auto& k : Split(params["keys"], ',')) keep.insert(Split(k, '.')[0]);
    json limited = json::object();
    for (auto& [key, value] : answer.items()) {
      if (keep.count(key)) limited[key] = value;
    }
    answer = std::move(limited);
  }
  // Includes run after key trimming, so an include path whose field "keys" removed has nothing to
  // put in place.
  if (params.contains("include") && params["include"].is_string()) {
    for (const auto& path : Split(params["include"], ',')) {
      if (!path.empty()) Include(store, answer, Split(path, '.'), 0);
    }
  }
}

// Refuses bad class names with 400, answers 404 for ids of the wrong shape, and returns an empty
// 200 for a well-formed id that is not stored.
Answer ReadObject(CloudStore& store, const std::string& className,
                        const std::string& objectId, const json& params) {
  if (!ValidClassName(className)) {
    return ErrorAnswer(Refuse(kCodeInvalidClassName, "Invalid class name: " + className));
  }
  // No object can have an id of that shape.
  if (!ValidObjectId(objectId)) return ErrorAnswer(NotFound(className + "/" + objectId));
  auto object = store.get(className, objectId);
  // A missing object is an empty answer; the client turns it into its "no
  // results" error.
  if (!object) return {200, json::object()};
  json answer = ObjectToWireJSON(*object);
  ShapeObject(store, answer, params);
  return {200, answer};
}

Answer DeleteObjects(CloudStore& store, const std::string& className,
                           const std::vector<std::string>& objectIds, int64_t nowMs) {
  if (!ValidClassName(className)) {
    return ErrorAnswer(Refuse(kCodeInvalidClassName, "Invalid class name: " + className));
  }
  // Every id is checked before anything is removed. One bad id refuses the whole request with
  // kCodeMissingObjectId.
  for (const auto& id : objectIds) {
    if (!ValidObjectId(id)) return ErrorAnswer(Refuse(kCodeMissingObjectId, "Invalid objectId: " + id));
  }
  CloudStore::Transaction transaction(store);
  store.remove(className, objectIds, nowMs);
  transaction.commit();
  return {200, json::object()};
}

// Every entry is checked first, so a malformed entry anywhere refuses the batch before anything is
// written. Only POST to a collection path and PUT of objects are accepted.
Answer BatchSave(CloudStore& store, const json& body, int64_t nowMs) {
  if (!body.is_object() || !body.contains("requests") || !body["requests"].is_array()) {
    return ErrorAnswer(Refuse(kCodeInvalidJSON, "batch/save needs a \"requests\" array"));
  }
  const json& requests = body["requests"];
  for (const auto& entry : requests) {
    if (!entry.is_object() || !entry.contains("method") || !entry["method"].is_string() ||
        !entry.contains("path") || !entry["path"].is_string() ||
        (entry.contains("body") && !entry["body"].is_object()) ||
        (entry.contains("params") && !entry["params"].is_object())) {
      return ErrorAnswer(Refuse(kCodeInvalidJSON, "bad batch entry " + entry.dump()));
    }
    const std::string method = entry["method"];
    auto address = ParseObjectPath(entry["path"]);
    if ((method != "POST" && method != "PUT") || !address) {
      return ErrorAnswer(Refuse(kCodeInvalidJSON, "batch/save takes POST and PUT of objects only"));
    }
    if (method == "POST" && address->objectId) {
      return ErrorAnswer(Refuse(kCodeInvalidJSON, "a creation goes to a collection path"));
    }
  }
  // Gives "" when the body has no "__internalId" or it is not text.
  auto internalIdOf = [](const json& entry) -> std::string {
    const json b = entry.value("body", json::object());
    return b.contains("__internalId") && b["__internalId"].is_string()
               ? b["__internalId"].get<std::string>()
               : "";
  };

  CloudStore::Transaction transaction(store);
  CreatedMap created;  // internal id -> object made here
  json answer = json::object();
  // Each result is filed under both the internal id and the objectId. When an id recurs, later
  // results are merged in, so a creation followed by an update of the same object shows both
  // createdAt and updatedAt.
  auto record = [&](const std::string& internalId, const std::string& objectId, const json& fields) {
    for (const auto& id : {internalId, objectId}) {
      if (id.empty()) continue;
      if (!answer.contains(id)) answer[id] = json::object();
      answer[id].update(fields);
    }
  };
  // Creations first, so that updates and pointers of this request can name
  // what they create.
  for (const auto& entry : requests) {
    // Creations run in array order, so a creation's "__children" can name only objects created by
    // earlier entries, or objects already stored.
    if (entry["method"] != "POST") continue;
    auto address = *ParseObjectPath(entry["path"]);
    const json entryBody = entry.value("body", json::object());
    const std::string internalId = internalIdOf(entry);
    // A repeated internal id would make later references ambiguous, so it refuses the batch.
    if (!internalId.empty() && created.count(internalId)) {
      return ErrorAnswer(Refuse(kCodeInvalidJSON, "two creations with __internalId " + internalId));
    }
    Written written;
    if (auto error = Write(store, address.className, std::nullopt, entryBody, created, nowMs, &written)) {
      return ErrorAnswer(*error);
    }
    if (!internalId.empty()) created[internalId] = {address.className, written.object.objectId};
    json result = WriteAnswer(written, true);
    if (address.className == "_User" && written.created) {
      result["sessionToken"] = NewSession(store, written.object.objectId, nowMs);
    }
    if (WantsNewFields(entry.value("params", json::object()))) {
      result.update(ChangedFields(entryBody, written.object.data));
    }
    record(internalId, written.object.objectId, result);
  }
  // An update names its object by path id, or by the internal id of a creation of the same class
  // in this batch. Otherwise it answers 404.
  for (const auto& entry : requests) {
    if (entry["method"] != "PUT") continue;
    auto address = *ParseObjectPath(entry["path"]);
    const json entryBody = entry.value("body", json::object());
    const std::string internalId = internalIdOf(entry);
    std::string objectId;
    if (address.objectId) {
      objectId = *address.objectId;
      if (!ValidObjectId(objectId)) return ErrorAnswer(NotFound(address.className + "/" + objectId));
    } else if (auto it = created.find(internalId);
               it != created.end() && it->second.className == address.className) {
      objectId = it->second.objectId;
    } else {
      return ErrorAnswer(NotFound("no object created under __internalId \"" + internalId + "\""));
    }
    Written written;
    if (auto error = Write(store, address.className, objectId, entryBody, created, nowMs, &written)) {
      return ErrorAnswer(*error);
    }
    json result = WriteAnswer(written, false);
    if (WantsNewFields(entry.value("params", json::object()))) {
      result.update(ChangedFields(entryBody, written.object.data));
    }
    record(internalId, objectId, result);
  }
  // Reached only when every creation and update has succeeded. Each early error return above skips
  // this commit.
  transaction.commit();
  return {200, answer};
}

}  // namespace orvik::cloud
