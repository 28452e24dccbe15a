/*
 * Builds the command line's JSON from platform values. ValueToJson walks a value recursively:
 * bytes become a Base64 member, dates become an ISO string via IsoDate, references become an
 * index, and objects become a $class member. DumpJson prints the result and replaces invalid UTF-8
 * instead of throwing.
 */
#include "tools/orvik/value_json.h"

#include <cmath>
#include <ctime>

#include "platform/foundation/crypto.h"

namespace orvik::cli {

using platform::Value;

Json DataToJson(const platform::Data& data) {
  return Json{{"$data", platform::Base64Encode(data)}};
}

std::string DumpJson(const Json& json, int indent) {
  return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string IsoDate(double secondsSince1970) {
  // Dates from other apps can be any double; beyond some tens of millions of
  // years they fit neither time_t nor the calendar's year.
  if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 1e15) return "invalid date";
  double whole = std::floor(secondsSince1970);
  // The fraction is rounded to whole milliseconds. For 12.9996, whole is 12 and the fraction gives
  // 999.6, which rounds to 1000; the carry below makes it 13 with millis 0, so no fraction is
  // printed. For a negative time, floor counts forward from the earlier second: -0.25 gives whole
  // -1 and millis 750.
  int millis = static_cast<int>(std::lround((secondsSince1970 - whole) * 1000));
  if (millis == 1000) {
    whole += 1;
    millis = 0;
  }
  std::time_t t = static_cast<std::time_t>(whole);
  std::tm tm{};
  // A time that gmtime_r cannot convert also gives "invalid date".
  if (!gmtime_r(&t, &tm)) return "invalid date";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (millis != 0) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", millis);
    out += frac;
  }
  return out + "Z";
}

Json ValueToJson(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull: return nullptr;
    case Value::Type::kBoolean: return value.asBoolean();
    case Value::Type::kInteger: return value.asInteger();
    case Value::Type::kReal:
      return std::isfinite(value.asReal()) ? Json(value.asReal()) : Json(nullptr);
    case Value::Type::kString: return value.asString();
    case Value::Type::kData: return DataToJson(value.asData());
    case Value::Type::kDate: return Json{{"$date", IsoDate(value.asDate().secondsSince1970)}};
    case Value::Type::kArchiveRef: return Json{{"$ref", value.asArchiveRef().index}};
    case Value::Type::kObject:
      // A null object pointer gives an empty class name.
      return Json{{"$class", value.asObject() ? value.asObject()->archiveClassName() : ""}};
    case Value::Type::kArray: {
      Json out = Json::array();
      for (const auto& v : value.asArray()) out.push_back(ValueToJson(v));
      return out;
    }
    case Value::Type::kDictionary: {
      Json out = Json::object();
      for (const auto& [k, v] : value.asDictionary()) out[k] = ValueToJson(v);
      return out;
    }
  }
  // This line is reached only if type() returns a value outside the enumerators handled above.
  return nullptr;
}

}  // namespace orvik::cli
