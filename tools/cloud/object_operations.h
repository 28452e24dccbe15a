// How the local backend changes stored objects: the "__op" operations of an
// update body, and "batch/save", where objects created in one request are
// named by the client's internal ids until the server gives them ids.
//
// batch/save takes {"requests": [{"method", "path", "body", "params"?,
// "new"?}...]}. Creations (POST) run before updates; a body's
// "__internalId" names its object, and an update of a collection path
// ("new": true) addresses the object created under that internal id.
// "__children" entries {"className", "cid", "key"} become pointers to the
// child (cid: an internal id of this request or an object id). The answer
// is one dictionary keyed by internal ids and by object ids, each holding
// "objectId" and "createdAt" and/or "updatedAt", plus the changed fields
// when "params" asks for "new".
#ifndef ORVIK_TOOLS_CLOUD_OBJECT_OPERATIONS_H_
#define ORVIK_TOOLS_CLOUD_OBJECT_OPERATIONS_H_

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/cloud/cloud_store.h"

namespace orvik::cloud {

// Applies an update body to `fields`: plain values are set, operations
// ("Delete", "Increment", "Add", "AddUnique", "Remove", "AddRelation",
// "RemoveRelation") change the field. Returns an error text for a malformed
// operation, leaving `fields` as it was.
std::optional<std::string> ApplyOperations(nlohmann::json& fields, const nlohmann::json& body);

// A class name and an optional object id from a REST path relative to
// "/1.1/" ("classes/Post/x1", "installations"); none for other paths.
struct ObjectAddress {
  std::string className;
  std::optional<std::string> objectId;
};
std::optional<ObjectAddress> ParseObjectPath(const std::string& path);

// Reads the object, applies the body's operations and writes it back; an
// error text for a malformed operation (nothing is written then), none for
// a missing object.
std::optional<StoredObject> UpdateWithOperations(CloudStore& store, const std::string& className,
                                                 const std::string& objectId,
                                                 const nlohmann::json& body, int64_t nowMs,
                                                 std::string* error);

struct BatchSaveAnswer {
  int status = 200;
  nlohmann::json body;
};
BatchSaveAnswer BatchSave(CloudStore& store, const nlohmann::json& body, int64_t nowMs);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_OBJECT_OPERATIONS_H_
