// The analytics module of the local backend: the session records and crash
// records apps upload, kept as objects of the server's own classes (which no
// client can read or write through the object paths), and the send policy
// apps fetch at start, which the person running the backend chooses.
//
//   POST /1.1/stats/collect                         a session record -> 201, or
//                                                   200 when it updates the
//                                                   session's earlier record
//   POST /1.1/stats/crash                           a crash record   -> 201
//   GET  /1.1/statistics/apps/APP_ID/sendPolicy     the send policy
#ifndef ORVIK_TOOLS_CLOUD_ANALYTICS_ENDPOINTS_H_
#define ORVIK_TOOLS_CLOUD_ANALYTICS_ENDPOINTS_H_

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/cloud/cloud_store.h"
#include "tools/cloud/object_operations.h"

namespace orvik::cloud {

inline constexpr const char* kAnalyticsSessionClass = "_AnalyticsSession";
inline constexpr const char* kAnalyticsCrashClass = "_AnalyticsCrash";
inline constexpr const char* kAnalyticsPolicyClass = "_AnalyticsPolicy";

// The answer for an analytics path (`path` without the "/1.1/" prefix);
// nullopt for any other path.
std::optional<Answer> RouteAnalytics(CloudStore& store, const std::string& appId,
                                     const std::string& method, const std::string& path,
                                     const nlohmann::json& body, int64_t nowMs);

// The policy served from now on: {"policy": N, "enable": B, "parameters": {}}
// with every key optional. Refused (with the reason) when it is not of that
// shape.
std::optional<std::string> SetSendPolicy(CloudStore& store, const nlohmann::json& policy,
                                         int64_t nowMs);
// The policy in force: the one set last, else reporting on with policy 6.
nlohmann::json SendPolicy(CloudStore& store);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_ANALYTICS_ENDPOINTS_H_
