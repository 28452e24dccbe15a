// What turning messages into URLs and back needs to know about the app: its
// registration with QQ, what the installed QQ supports, the object being
// sent and where to log. The owner of the app's QQ state (the registration
// and the sending engine) fills one in and passes it down; nothing here is
// kept between calls.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_CONTEXT_H_
#define ORVIK_BRIDGES_QQ_QQ_API_CONTEXT_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridges/qq/qq_api_log.h"
#include "bridges/qq/qq_api_object.h"

namespace orvik::qq {

class QQApiMessage;

struct QQApiContext {
  // The app's callback scheme, "QQ" and the application id in eight
  // upper-case hexadecimal digits; absent until the app is registered.
  std::optional<std::string> scheme;
  // The app's display name taken at registration.
  std::optional<std::string> appName;
  // The logged-in user's open id.
  std::optional<std::string> openId;
  // QQ reads the general pasteboard: the large-data record goes there.
  bool generalPasteboardSupported = false;
  // The object being sent while a send builds its URL; its cflag travels
  // in the share URL.
  std::shared_ptr<const QQApiObject> currentSendingObject;
  // Where refusals are logged. Keep the context (or the log) for the app's
  // whole run: each new log starts its file with a banner.
  std::shared_ptr<QQApiLog> log = std::make_shared<QQApiLog>();
  // Recognises and reads the answer of the web share page (the URL the page
  // opens when it returns to the app); null when no web share is set up.
  std::function<std::shared_ptr<QQApiMessage>(const std::string& url)> webShareReturn;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_CONTEXT_H_
