// JSON to and from Value through nlohmann/json.
#ifndef ORVIK_PLATFORM_FOUNDATION_JSON_H_
#define ORVIK_PLATFORM_FOUNDATION_JSON_H_

#include <string>
#include <string_view>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

// Integers stay integers when they fit in 64 bits; other numbers are reals.
// Object member order is kept (a repeated member keeps its first place and
// its last value). Errors name the byte offset of the fault in the message
// and as the integer "NSJSONSerializationErrorIndex" of the user-info
// (kCocoaErrorDomain, kPropertyListReadCorruptError). Nesting deeper than 512
// levels is an error.
Result<Value> ParseJSON(std::string_view text);

struct JSONWriteOptions {
  bool pretty = false;
  // Data is written as Base64 text and dates as seconds since 1970 when set;
  // otherwise such values make writing fail, as the platform's writer does.
  bool lenient = false;
};

// Fails (kCocoaErrorDomain, kPropertyListWriteInvalidError) for data and
// dates unless lenient, and always for references, objects, non-finite reals
// and text that is not UTF-8. Reals always carry a '.' or an exponent ("1.0")
// so that they read back as reals. Pretty output indents by two spaces and
// separates names with " : ", as the platform's writer does.
Result<std::string> WriteJSON(const Value& value, JSONWriteOptions options = {});

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_JSON_H_
