// The short way between messages and URLs, for callers that only convert.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_UTIL_H_
#define ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_UTIL_H_

#include "bridges/qq/qq_api_message_and_url_converter.h"

namespace orvik::qq {

class QQApiMessageUtil {
 public:
  // Forwards unchanged to the converter, so an empty result, and the reason logged for it, come
  // from there; only the capitalized name differs.
  static std::optional<platform::URL> URLWithMessage(const std::shared_ptr<QQApiMessage>& message,
                                                     const QQApiContext& context) {
    return QQApiMessageAndUrlConverter::urlWithMessage(message, context);
  }
  // The same forwarding for the reverse way: a null message is the converter's answer for a URL it
  // does not take.
  static std::shared_ptr<QQApiMessage> messageWithURL(const std::optional<platform::URL>& url,
                                                      const QQApiContext& context) {
    return QQApiMessageAndUrlConverter::messageWithUrl(url, context);
  }
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_UTIL_H_
