// Queries of the local backend: a "where" document (and order, paging, keys,
// include, count) becomes one SQL statement over the stored objects, with
// every value a client sends bound, never spliced in. Sub-queries ($select,
// $inQuery and their negations) and $relatedTo are run first and enter the
// statement as bound lists.
//
// Operators: plain values and "$eq" (a value inside an array field also
// matches), "$ne", "$lt", "$lte", "$gt", "$gte" (numbers, texts and
// dates), "$in", "$nin", "$all", "$exists", "$size", "$regex" with
// "$options" (i, m, x, s; PCRE2), "$select", "$dontSelect", "$inQuery",
// "$notInQuery", "$nearSphere" with "$maxDistance" (radians),
// "$maxDistanceInRadians", "$maxDistanceInKilometers" and
// "$maxDistanceInMiles", "$within" {"$box": [south-west, north-east]}, and
// at the top "$or", "$and", "$nor" (none of) and "$relatedTo". Keys are letters, digits and
// "_" (dotted for nested fields) and start with a letter, so the server's
// own fields ("_hashedPassword") can be neither read nor probed. Anything
// else is refused with 102 (105 for a bad key), before any SQL runs.
//
// "cloudQuery" takes a statement of this subset (keywords in any case):
//   select * | select count(*) | select KEY, ... from CLASS
//     [where COND] [order by KEY [asc|desc], ...] [limit N | limit SKIP, N]
//   COND: KEY (= | != | <> | < | <= | > | >=) VALUE, KEY [not] in (VALUE, ...),
//     KEY is [not] null, KEY [not] like 'TEXT%' (prefix, suffix, contains),
//     combined with and, or, not and parentheses
//   VALUE: a number, 'text' or "text", true, false, null, or ? (the next of
//     the JSON array "pvalues")
// Anything else is refused with 102 naming what was not understood.
#ifndef ORVIK_TOOLS_CLOUD_QUERY_ENGINE_H_
#define ORVIK_TOOLS_CLOUD_QUERY_ENGINE_H_

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/cloud/cloud_store.h"
#include "tools/cloud/object_operations.h"

namespace orvik::cloud {

// GET of a collection with the REST query parameters ("where", "order",
// "limit" (default 100, at most 1000), "skip", "keys", "include", "count"):
// {"results": [...]} plus "count" when asked for.
Answer FindObjects(CloudStore& store, const std::string& className, const nlohmann::json& params);

// GET "cloudQuery" with "cql" and optional "pvalues":
// {"className", "results", "count"}.
Answer CloudQuery(CloudStore& store, const nlohmann::json& params);

// The query paths this file answers before the object paths: "cloudQuery",
// and the read-only follower classes ("classes/_Follower",
// "classes/_Followee"). None for other paths.
std::optional<Answer> RouteQueries(CloudStore& store, const std::string& method,
                                   const std::string& path, const nlohmann::json& params);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_QUERY_ENGINE_H_
