#include "tools/cloud/object_operations.h"

#include <algorithm>
#include <map>
#include <regex>

namespace orvik::cloud {

namespace {

using json = nlohmann::json;

json Error(int code, const std::string& text) { return {{"code", code}, {"error", text}}; }

bool SameMember(const json& a, const json& b) {
  if (a.is_object() && b.is_object() && a.contains("objectId") && b.contains("objectId")) {
    return a["objectId"] == b["objectId"] && a.value("className", "") == b.value("className", "");
  }
  return a == b;
}

bool Contains(const json& array, const json& item) {
  return std::any_of(array.begin(), array.end(), [&](const json& x) { return SameMember(x, item); });
}

// Relations are stored as {"__type": "Relation", "className", "objects": [pointers]}.
std::optional<std::string> ChangeRelation(json& field, const json& objects, bool add) {
  if (!field.is_object() || field.value("__type", "") != "Relation") {
    field = {{"__type", "Relation"}, {"objects", json::array()}};
  }
  json& members = field["objects"];
  for (const auto& o : objects) {
    if (!o.is_object() || !o.contains("objectId")) return "relation members need object ids";
    if (o.contains("className")) field["className"] = o["className"];
    if (add) {
      if (!Contains(members, o)) members.push_back({{"__type", "Pointer"},
                                                   {"className", o.value("className", "")},
                                                   {"objectId", o["objectId"]}});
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

std::optional<std::string> ApplyOne(json& fields, const std::string& key, const json& value) {
  if (!value.is_object() || !value.contains("__op")) {
    fields[key] = value;
    return std::nullopt;
  }
  const std::string op = value["__op"].is_string() ? value["__op"].get<std::string>() : "";
  const json objects = value.contains("objects") ? value["objects"] : json();
  if (op == "Delete") {
    fields.erase(key);
  } else if (op == "Increment") {
    if (!value.contains("amount") || !value["amount"].is_number()) return "Increment needs an amount";
    const json current = fields.contains(key) ? fields[key] : json(0);
    if (!current.is_number()) return "cannot increment a non-number field " + key;
    if (current.is_number_integer() && value["amount"].is_number_integer()) {
      fields[key] = current.get<int64_t>() + value["amount"].get<int64_t>();
    } else {
      fields[key] = current.get<double>() + value["amount"].get<double>();
    }
  } else if (op == "Add" || op == "AddUnique" || op == "Remove") {
    if (!objects.is_array()) return op + " needs an objects array";
    json array = fields.contains(key) ? fields[key] : json::array();
    if (!array.is_array()) return op + " on a non-array field " + key;
    for (const auto& o : objects) {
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
    if (!objects.is_array()) return op + " needs an objects array";
    json field = fields.contains(key) ? fields[key] : json();
    if (auto error = ChangeRelation(field, objects, op == "AddRelation")) return error;
    fields[key] = field;
  } else {
    return "unknown operation " + op;
  }
  return std::nullopt;
}

bool IsReserved(const std::string& key) {
  return key == "objectId" || key == "createdAt" || key == "updatedAt" || key == "__internalId" ||
         key == "__children";
}

struct Created {
  std::string className;
  std::string objectId;
};

}  // namespace

std::optional<std::string> ApplyOperations(json& fields, const json& body) {
  if (!body.is_object()) return "a JSON dictionary is expected";
  json changed = fields;
  for (auto& [key, value] : body.items()) {
    if (IsReserved(key)) continue;
    if (auto error = ApplyOne(changed, key, value)) return error;
  }
  fields = std::move(changed);
  return std::nullopt;
}

std::optional<ObjectAddress> ParseObjectPath(const std::string& rawPath) {
  static const std::regex kPath(
      "^/?(?:1\\.1/)?(classes/([A-Za-z_][A-Za-z0-9_]{0,127})|installations|users|roles)(?:/([A-Za-z0-9]{1,64}))?/?$");
  std::smatch m;
  if (!std::regex_match(rawPath, m, kPath)) return std::nullopt;
  ObjectAddress address;
  const std::string collection = m[1].str();
  if (collection == "installations") {
    address.className = "_Installation";
  } else if (collection == "users") {
    address.className = "_User";
  } else if (collection == "roles") {
    address.className = "_Role";
  } else {
    address.className = m[2].str();
  }
  if (m[3].matched) address.objectId = m[3].str();
  return address;
}

std::optional<StoredObject> UpdateWithOperations(CloudStore& store, const std::string& className,
                                                 const std::string& objectId, const json& body,
                                                 int64_t nowMs, std::string* error) {
  auto current = store.get(className, objectId);
  if (!current) return std::nullopt;
  json fields = current->data;
  if (auto failure = ApplyOperations(fields, body)) {
    if (error) *error = *failure;
    return std::nullopt;
  }
  // The store merges: keys the operations removed are written as null.
  json change = fields;
  for (auto& [key, value] : current->data.items()) {
    if (!fields.contains(key)) change[key] = nullptr;
  }
  auto updated = store.update(className, objectId, change, nowMs);
  if (updated) updated->data = fields;
  return updated;
}

BatchSaveAnswer BatchSave(CloudStore& store, const json& body, int64_t nowMs) {
  if (!body.is_object() || !body.contains("requests") || !body["requests"].is_array()) {
    return {400, Error(107, "batch/save needs a \"requests\" array")};
  }
  const json& requests = body["requests"];
  for (const auto& entry : requests) {
    if (!entry.is_object() || !entry.contains("method") || !entry["method"].is_string() ||
        !entry.contains("path") || !entry["path"].is_string() ||
        (entry.contains("body") && !entry["body"].is_object())) {
      return {400, Error(107, "bad batch entry")};
    }
    const std::string method = entry["method"];
    if ((method != "POST" && method != "PUT") || !ParseObjectPath(entry["path"])) {
      return {400, Error(107, "batch/save takes POST and PUT of objects only")};
    }
  }
  std::map<std::string, Created> created;  // internal id -> object made here
  json answer = json::object();
  auto internalIdOf = [](const json& entry) -> std::string {
    const json b = entry.value("body", json::object());
    return b.contains("__internalId") && b["__internalId"].is_string() ? b["__internalId"].get<std::string>()
                                                                       : "";
  };
  auto record = [&](const std::string& internalId, const std::string& objectId, const json& fields) {
    for (const auto& id : {internalId, objectId}) {
      if (id.empty()) continue;
      if (!answer.contains(id)) answer[id] = json::object();
      answer[id].update(fields);
    }
  };
  auto childrenToPointers = [&](const json& entryBody, json& fields) -> std::optional<std::string> {
    if (!entryBody.contains("__children")) return std::nullopt;
    if (!entryBody["__children"].is_array()) return "__children must be an array";
    for (const auto& child : entryBody["__children"]) {
      if (!child.is_object() || !child.contains("key") || !child["key"].is_string() ||
          !child.contains("cid") || !child["cid"].is_string()) {
        return "bad __children entry";
      }
      std::string cid = child["cid"];
      std::string className = child.value("className", "");
      if (auto it = created.find(cid); it != created.end()) {
        cid = it->second.objectId;
        className = it->second.className;
      }
      fields[child["key"].get<std::string>()] = {
          {"__type", "Pointer"}, {"className", className}, {"objectId", cid}};
    }
    return std::nullopt;
  };

  // Creations first, so that updates and pointers of this request can name
  // what they create.
  for (const auto& entry : requests) {
    if (entry["method"] != "POST") continue;
    auto address = *ParseObjectPath(entry["path"]);
    const json entryBody = entry.value("body", json::object());
    json fields = json::object();
    if (auto error = ApplyOperations(fields, entryBody)) return {400, Error(107, *error)};
    if (auto error = childrenToPointers(entryBody, fields)) return {400, Error(107, *error)};
    StoredObject o = store.create(address.className, fields, nowMs);
    std::string internalId = internalIdOf(entry);
    if (!internalId.empty()) created[internalId] = {address.className, o.objectId};
    record(internalId, o.objectId,
           {{"objectId", o.objectId}, {"createdAt", CloudDateString(o.createdAtMs)}});
  }
  for (const auto& entry : requests) {
    if (entry["method"] != "PUT") continue;
    auto address = *ParseObjectPath(entry["path"]);
    const json entryBody = entry.value("body", json::object());
    std::string internalId = internalIdOf(entry);
    std::string objectId;
    if (address.objectId) {
      objectId = *address.objectId;
    } else if (auto it = created.find(internalId); it != created.end()) {
      objectId = it->second.objectId;
    } else {
      return {404, Error(101, "Object not found for " + internalId)};
    }
    json withChildren = entryBody;
    json pointers = json::object();
    if (auto error = childrenToPointers(entryBody, pointers)) return {400, Error(107, *error)};
    withChildren.update(pointers);
    std::string error;
    auto updated = UpdateWithOperations(store, address.className, objectId, withChildren, nowMs, &error);
    if (!error.empty()) return {400, Error(107, error)};
    if (!updated) return {404, Error(101, "Object not found.")};
    const json& fields = updated->data;
    json result = {{"objectId", objectId}, {"updatedAt", CloudDateString(updated->updatedAtMs)}};
    const json params = entry.value("params", json::object());
    if (params.is_object() && params.contains("new") && params["new"] != 0 && params["new"] != "0") {
      for (auto& [key, value] : entryBody.items()) {
        if (!IsReserved(key) && fields.contains(key)) result[key] = fields[key];
      }
    }
    record(internalId, objectId, result);
  }
  return {200, answer};
}

}  // namespace orvik::cloud
