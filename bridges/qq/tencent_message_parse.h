// Reads the record a Tencent app message URL points at, taking it off the
// general pasteboard.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_PARSE_H_
#define ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_PARSE_H_

#include <memory>
#include <optional>

#include "bridges/qq/tencent_api_req.h"
#include "bridges/qq/tencent_api_resp.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

class TencentMessageParse {
 public:
  // The request or response; null when the URL names no readable record.
  static platform::ObjectRef parseTencentMessage(const std::optional<platform::URL>& url);
  static std::shared_ptr<TencentApiReq> getReqFromUrl(const std::optional<platform::URL>& url);
  static std::shared_ptr<TencentApiResp> getRespFromUrl(const std::optional<platform::URL>& url);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_PARSE_H_
