// How the local backend keeps objects: the checks and "__op" operations of
// a body, the rules of the classes the cloud itself owns ("_User",
// "_Role", "_Installation"), and "batch/save", where objects created in one
// request are named by the client's internal ids until the server gives
// them ids.
//
// batch/save takes {"requests": [{"method", "path", "body", "params"?,
// "new"?}...]}. Creations (POST) run before updates; a body's
// "__internalId" names its object, and an update of a collection path
// ("new": true) addresses the object created under that internal id.
// "__children" entries {"className", "cid", "key"} become pointers to the
// child (cid: an internal id of this request or an object id). The answer
// is one dictionary keyed by internal ids and by object ids, each holding
// "objectId" and "createdAt" and/or "updatedAt", plus the changed fields
// when "params" asks for "new". The whole request is one transaction: any
// refused entry leaves the store as it was.
//
// Every function here that writes does so inside a store transaction, so a
// refusal never leaves half an object behind.
#ifndef ORVIK_TOOLS_CLOUD_OBJECT_OPERATIONS_H_
#define ORVIK_TOOLS_CLOUD_OBJECT_OPERATIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/cloud/cloud_store.h"

namespace orvik::cloud {

// A refusal: the HTTP status and the cloud's {"code", "error"} pair.
struct CloudError {
  int status = 400;
  int code = 107;
  std::string message;
  nlohmann::json toJSON() const { return {{"code", code}, {"error", message}}; }
};

// Error codes the backend answers with (the client passes them through).
enum CloudCode : int {
  kCodeObjectNotFound = 101,
  kCodeInvalidClassName = 103,
  kCodeMissingObjectId = 104,
  kCodeInvalidKeyName = 105,
  kCodeInvalidJSON = 107,
  kCodeIncorrectType = 111,
  kCodeInvalidDeviceToken = 114,
  kCodeInvalidACL = 123,
  kCodeInvalidEmail = 125,
  kCodeMissingRequiredField = 135,
  kCodeDuplicateValue = 137,
  kCodeInvalidRoleName = 139,
  kCodeUsernameMissing = 200,
  kCodePasswordMissing = 201,
  kCodeUsernameTaken = 202,
  kCodeEmailTaken = 203,
  kCodePhoneTaken = 214,
};

// Applies an update body to `fields`: plain values are checked and set,
// operations ("Delete", "Increment", "Add", "AddUnique", "Remove",
// "AddRelation", "RemoveRelation") change the field. Typed values are kept
// in their JSON forms (dates normalised to milliseconds). On a refusal
// `fields` is left as it was.
std::optional<CloudError> ApplyOperations(nlohmann::json& fields, const nlohmann::json& body);

// A class name and an optional object id (or comma-separated ids) from a
// REST path, with or without the leading "/1.1/" ("classes/Post/x1",
// "installations"); none for other paths.
struct ObjectAddress {
  std::string className;
  std::optional<std::string> objectId;
};
std::optional<ObjectAddress> ParseObjectPath(const std::string& path);

bool ValidClassName(const std::string& name);
bool ValidObjectId(const std::string& id);
// "new" given as 1, "1", true or "true".
bool WantsNewFields(const nlohmann::json& params);

// What every path of the backend answers: a status and a JSON body (none
// for 304), written out in one place by the server.
struct Answer {
  int status = 200;
  nlohmann::json body;
  // An HTTP date, on answers a conditional GET can ask about again.
  std::string lastModified = {};
};
Answer ErrorAnswer(const CloudError& error);

// POST to a collection: 201 {"objectId", "createdAt"}. An installation
// whose device token or installation id is already stored updates that
// record instead (200, its own objectId and createdAt).
Answer CreateObject(CloudStore& store, const std::string& className,
                          const nlohmann::json& body, const nlohmann::json& params, int64_t nowMs);
// PUT to an object path: 200 {"objectId", "updatedAt"}.
Answer UpdateObject(CloudStore& store, const std::string& className,
                          const std::string& objectId, const nlohmann::json& body,
                          const nlohmann::json& params, int64_t nowMs);
// GET of an object path: the object, or {} when there is none. "keys"
// limits the fields; "include" (comma-separated, dotted for depth) puts the
// pointed-to objects in place of their pointers.
Answer ReadObject(CloudStore& store, const std::string& className,
                        const std::string& objectId, const nlohmann::json& params);
// Applies "keys" and "include" of the parameters to an object as answered.
void ShapeObject(CloudStore& store, nlohmann::json& answer, const nlohmann::json& params);
// DELETE of one or several (comma-separated) ids, all or none.
Answer DeleteObjects(CloudStore& store, const std::string& className,
                           const std::vector<std::string>& objectIds, int64_t nowMs);

Answer BatchSave(CloudStore& store, const nlohmann::json& body, int64_t nowMs);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_OBJECT_OPERATIONS_H_
