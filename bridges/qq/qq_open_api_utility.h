// The bridge's own Base64, the form every text and address takes in a QQ
// URL. Encoding is the standard alphabet with padding. Decoding is lenient
// the way QQ's is: characters outside the alphabet are skipped rather than
// refused, and the padding of the last group alone decides the length.
#ifndef ORVIK_BRIDGES_QQ_QQ_OPEN_API_UTILITY_H_
#define ORVIK_BRIDGES_QQ_QQ_OPEN_API_UTILITY_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace orvik::qq {

class QQOpenApiUtility {
 public:
  static std::string base64EncodedStringWithData(const platform::Data& data);
  // Base64 of the text's UTF-8 bytes; absent for no text.
  static std::optional<std::string> base64EncodedStringWithUTF8String(
      const std::optional<std::string>& text);
  // Absent when, after skipping foreign characters, nothing or a count of
  // characters that is not a multiple of four is left.
  static std::optional<platform::Data> dataWithBase64EncodedString(std::string_view text);
  // Absent when the text does not decode or the bytes are not UTF-8.
  static std::optional<std::string> UTF8StringWithBase64String(std::string_view text);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_OPEN_API_UTILITY_H_
