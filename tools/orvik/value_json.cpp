#include "tools/orvik/value_json.h"

#include <cmath>

#include "platform/foundation/civil_time.h"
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
  // Beyond a few hundred thousand years the milliseconds do not fit an
  // integer; no such date is a real one.
  if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 1e15) return "invalid date";
  double whole = std::floor(secondsSince1970);
  auto millis = static_cast<int64_t>(std::lround((secondsSince1970 - whole) * 1000));
  return platform::FormatISO8601(static_cast<int64_t>(whole) * 1000 + millis,
                                 platform::ISO8601Fraction::kOptional);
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
  return nullptr;
}

}  // namespace orvik::cli
