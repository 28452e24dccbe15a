// JSON to and from Value through nlohmann/json.
#ifndef ORVIK_PLATFORM_FOUNDATION_JSON_H_
#define ORVIK_PLATFORM_FOUNDATION_JSON_H_

#include <string>
#include <string_view>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

// Integers stay integers when they fit in 64 bits; other numbers are reals.
// Object member order is kept. Errors name the position of the fault
// (kCocoaErrorDomain, kPropertyListReadCorruptError).
Result<Value> ParseJSON(std::string_view text);

struct JSONWriteOptions {
  bool pretty = false;
  // Data is written as Base64 text and dates as seconds since 1970 when set;
  // otherwise such values make writing fail, as the platform's writer does.
  bool lenient = false;
};

// Fails (kCocoaErrorDomain) for data, dates, references and objects unless
// lenient, and for non-finite reals.
Result<std::string> WriteJSON(const Value& value, JSONWriteOptions options = {});

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_JSON_H_
