// The web share page: when QQ cannot take a URL share, the page on the
// Tencent open-mobile site shares it instead, opened in a Tencent browser
// app or the system browser; the page returns to the app by its "tencent"
// scheme with the outcome in the address.
#ifndef ORVIK_BRIDGES_QQ_QQ_WEB_VIEW_KIT_H_
#define ORVIK_BRIDGES_QQ_QQ_WEB_VIEW_KIT_H_

#include <memory>
#include <string>

#include "bridges/qq/qq_api_message.h"
#include "bridges/qq/qq_api_types.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class QQWebViewKit {
 public:
  // 0 when a browser was opened; 1 when none could be (or the app cannot be
  // returned to); 5 for an object without title or address; -1 before the
  // app has an id. Only URL objects are shared this way (others: 1).
  static QQApiSendResultCode openWebQQShare(const std::shared_ptr<QQApiMessage>& message);
  // The page's address for the message; empty when openWebQQShare would
  // refuse it with 5 or -1 (`refusal` then says which).
  static std::string webShareAddress(const std::shared_ptr<QQApiMessage>& message,
                                     QQApiSendResultCode* refusal = nullptr);
  // The outcome carried by a URL the page opened in the app, as a type-6
  // message; null for any other URL.
  static std::shared_ptr<QQApiMessage> messageWithSafariUrl(const std::string& url);
  // Escapes a value as the page expects: UTF-8, with the reserved
  // characters escaped too.
  static std::string escapeValue(const std::string& value);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_WEB_VIEW_KIT_H_
