// Field types shared by the WeChat model. Text and byte fields are absent
// unless set, which differs from empty: the record writes a key only for a
// present value, so the two must stay apart.
#ifndef ORVIK_BRIDGES_WECHAT_WX_TYPES_H_
#define ORVIK_BRIDGES_WECHAT_WX_TYPES_H_

#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace orvik::wechat {

using Text = std::optional<std::string>;
using Bytes = std::optional<platform::Data>;

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_TYPES_H_
