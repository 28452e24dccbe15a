// The JSON form of platform values used by everything the command line
// prints (trace lines, `show json`, `pasteboard show --json`). JSON has no
// bytes, dates or references, so those become one-member objects:
//   data               {"$data": "<Base64>"}
//   date               {"$date": "2026-01-01T00:00:00Z"}  (UTC, ISO 8601;
//                       fractions of a second as .sss when present)
//   archive reference  {"$ref": <index>}
//   archived object    {"$class": "<class name>", ...its keys}
// Reals that are not finite print as null. Dictionaries keep their order.
#ifndef ORVIK_TOOLS_ORVIK_VALUE_JSON_H_
#define ORVIK_TOOLS_ORVIK_VALUE_JSON_H_

#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/value.h"

namespace orvik::cli {

using Json = nlohmann::ordered_json;

Json ValueToJson(const platform::Value& value);
Json DataToJson(const platform::Data& data);
// Texts from other processes may hold bytes that are not UTF-8; they print
// as U+FFFD instead of failing. indent < 0: one line.
std::string DumpJson(const Json& json, int indent = -1);
// "2026-01-01T00:00:00Z", or with ".250" before the Z for fractions.
std::string IsoDate(double secondsSince1970);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_VALUE_JSON_H_
