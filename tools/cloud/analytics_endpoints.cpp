/*
 * Validates and stores the analytics uploads an app sends, and serves the send policy the app
 * fetches. RouteAnalytics is the entry point: it matches the path, checks the method and the
 * body's shape, then does one of three things. It stores a crash record, merges a session upload
 * into that session's single record through Collect, or answers the policy chosen through
 * SetSendPolicy. Session, crash and policy records are all kept in the store under the three
 * analytics classes. SendPolicy reads back the policy set last, and falls back to a fixed default
 * when none was set.
 */
#include "tools/cloud/analytics_endpoints.h"

namespace orvik::cloud {

namespace {

using json = nlohmann::json;

// Every shape error answers 400 with the invalid-JSON code and the reason as its text.
Answer Bad(const std::string& text) {
  return Answer{400, json{{"code", kCodeInvalidJSON}, {"error", text}}, {}};
}

// Returns the first shape problem found, or nullopt. Collect indexes the terminate part's
// sessionId without checking it, so this must pass before Collect runs.
std::optional<std::string> CheckSession(const json& body) {
  if (!body.is_object()) return "a session record is a JSON object";
  if (!body.contains("events") || !body["events"].is_object()) return "\"events\" must be an object";
  const json& events = body["events"];
  for (const char* part : {"launch", "terminate"}) {
    if (!events.contains(part) || !events[part].is_object())
      return std::string("\"events\".\"") + part + "\" must be an object";
    if (!events[part].contains("sessionId") || !events[part]["sessionId"].is_string())
      return std::string("\"events\".\"") + part + "\".\"sessionId\" must be a text";
  }
  if (events.contains("event") && !events["event"].is_array()) return "\"events\".\"event\" must be an array";
  if (!body.contains("device") || !body["device"].is_object()) return "\"device\" must be an object";
  return std::nullopt;
}

// A crash record needs only three text fields; any other content is stored as sent.
std::optional<std::string> CheckCrash(const json& body) {
  if (!body.is_object()) return "a crash record is a JSON object";
  for (const char* key : {"type", "reason", "stack_trace"}) {
    if (!body.contains(key) || !body[key].is_string())
      return std::string("\"") + key + "\" must be a text";
  }
  return std::nullopt;
}

// The 201 body carries the new object's id and its creation time formatted by CloudDateString.
Answer Created(const StoredObject& o) {
  return Answer{201, json{{"objectId", o.objectId}, {"createdAt", CloudDateString(o.createdAtMs)}}, {}};
}

// A running session is uploaded again with every upload, each time whole but
// for the events already taken: one record per session, its latest state,
// with the events of every upload.
Answer Collect(CloudStore& store, const json& body, int64_t nowMs) {
  // The lookup and the write share one transaction, which is committed on both the update path and
  // the create path.
  CloudStore::Transaction t(store);
  const json& id = body["events"]["terminate"]["sessionId"];
  for (const auto& o : store.list(kAnalyticsSessionClass)) {
    // Records are matched on the terminate part's session id alone, and the first match is the one
    // updated.
    if (o.data["events"]["terminate"]["sessionId"] != id) continue;
    json merged = body;
    json events = o.data["events"].value("event", json::array());
    // Earlier events come first, then the upload's: stored [a, b] plus uploaded [c] gives [a, b,
    // c]. Every other field takes the upload's value.
    for (const auto& e : body["events"].value("event", json::array())) events.push_back(e);
    merged["events"]["event"] = events;
    store.replace(kAnalyticsSessionClass, o.objectId, merged, nowMs);
    t.commit();
    return Answer{200, json{{"objectId", o.objectId}, {"updatedAt", CloudDateString(nowMs)}}, {}};
  }
  // With no earlier record for this session, the upload is stored whole as a new record and
  // answered with 201.
  StoredObject created = store.create(kAnalyticsSessionClass, body, nowMs);
  t.commit();
  return Created(created);
}

}  // namespace

// Keys are checked one at a time, and any unknown key refuses the whole policy; an empty object
// passes. Each accepted policy is stored as a new record rather than written over the old one.
std::optional<std::string> SetSendPolicy(CloudStore& store, const json& policy, int64_t nowMs) {
  if (!policy.is_object()) return "a send policy is a JSON object";
  for (const auto& [key, value] : policy.items()) {
    if (key == "policy") {
      if (!value.is_number_integer()) return "\"policy\" must be an integer";
    } else if (key == "enable") {
      if (!value.is_boolean()) return "\"enable\" must be true or false";
    } else if (key == "parameters") {
      if (!value.is_object()) return "\"parameters\" must be an object";
    } else {
      return "unknown key \"" + key + "\" (policy, enable, parameters)";
    }
  }
  store.create(kAnalyticsPolicyClass, policy, nowMs);
  return std::nullopt;
}

json SendPolicy(CloudStore& store) {
  auto all = store.list(kAnalyticsPolicyClass);
  // With nothing set, the default policy is answered.
  if (all.empty()) return json{{"policy", 6}, {"enable", true}, {"parameters", json::object()}};
  // The last record in the store's list is taken as the policy in force.
  return all.back().data;
}

std::optional<Answer> RouteAnalytics(CloudStore& store, const std::string& appId,
                                     const std::string& method, const std::string& path,
                                     const json& body, int64_t nowMs) {
  if (path == "stats/collect" || path == "stats/crash") {
    // A wrong method answers 404, like an unknown path, rather than 405.
    if (method != "POST") return Answer{404, json{{"code", 404}, {"error", "POST only"}}, {}};
    bool session = path == "stats/collect";
    if (auto error = session ? CheckSession(body) : CheckCrash(body)) return Bad(*error);
    if (!session) return Created(store.create(kAnalyticsCrashClass, body, nowMs));
    return Collect(store, body, nowMs);
  }
  const std::string prefix = "statistics/apps/";
  const std::string suffix = "/sendPolicy";
  // The length check demands a non-empty id: "statistics/apps//sendPolicy" matches both ends but
  // is passed over, since its length equals prefix plus suffix.
  if (path.starts_with(prefix) && path.ends_with(suffix) && path.size() > prefix.size() + suffix.size()) {
    if (method != "GET") return Answer{404, json{{"code", 404}, {"error", "GET only"}}, {}};
    std::string id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // The signature already proved the caller holds this app's key.
    if (id != appId) return Answer{404, json{{"code", 404}, {"error", "unknown app " + id}}, {}};
    return Answer{200, SendPolicy(store), {}};
  }
  // nullopt lets the caller go on to its other routes.
  return std::nullopt;
}

}  // namespace orvik::cloud
