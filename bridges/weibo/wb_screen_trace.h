// What the bridge's own screens tell the trace: {"event": "screen", "what":
// "weibo-authorize-page" or "weibo-composer", "state", ...}. Secrets never
// reach it: user-info values under names that look secret (tokens, codes
// other than "error_code") are written as "<redacted>", and addresses go
// through the trace's URL redaction.
#ifndef ORVIK_BRIDGES_WEIBO_WB_SCREEN_TRACE_H_
#define ORVIK_BRIDGES_WEIBO_WB_SCREEN_TRACE_H_

#include <string>

#include "platform/foundation/value.h"

namespace orvik::weibo {

platform::Dictionary RedactedUserInfo(const platform::Dictionary& info);
void TraceWeiboScreen(const std::string& what, const std::string& state,
                      platform::Dictionary extra = {});

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_SCREEN_TRACE_H_
