// Numbers as WeChat's records and URLs carry them: decimal texts read the
// lenient way the phone's text-to-number conversion reads them.
#ifndef ORVIK_BRIDGES_WECHAT_NUMBER_TEXT_H_
#define ORVIK_BRIDGES_WECHAT_NUMBER_TEXT_H_

#include <cstdint>
#include <string_view>

#include "platform/foundation/value.h"

namespace orvik::wechat {

// The leading integer of the text after optional white space and sign; 0
// when there is none. Out-of-range values saturate instead of wrapping.
int64_t IntegerValueOfText(std::string_view text);
// A text reads as above, a number as its integer part, anything else as 0.
int64_t IntegerValue(const platform::Value& value);
// IntegerValue clamped to the 32-bit range, as a 32-bit field takes it.
int32_t Int32Value(const platform::Value& value);

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_NUMBER_TEXT_H_
