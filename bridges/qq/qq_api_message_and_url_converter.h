// The wire format between the app and QQ. A message becomes a URL that opens
// QQ ("mqqapi://share/to_fri?..." for shares, the wallet and chat URLs for
// pay and chat requests) with its texts in Base64; bulky content goes into
// the large-data record beside it. A URL QQ opens in the app becomes a
// message again. Every refusal returns nothing and logs its reason.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_AND_URL_CONVERTER_H_
#define ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_AND_URL_CONVERTER_H_

#include <memory>
#include <optional>
#include <string>

#include "bridges/qq/qq_api_common_content_object.h"
#include "bridges/qq/qq_api_context.h"
#include "bridges/qq/qq_api_message.h"
#include "bridges/qq/qq_api_url_decoder.h"
#include "bridges/qq/qq_api_url_object.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

class QQApiMessageAndUrlConverter {
 public:
  static std::optional<platform::URL> urlWithMessage(const std::shared_ptr<QQApiMessage>& message,
                                                     const QQApiContext& context);
  // Absent for URLs that are not QQ's requests or answers to this app.
  static std::shared_ptr<QQApiMessage> messageWithUrl(const std::optional<platform::URL>& url,
                                                      const QQApiContext& context);
  static std::optional<std::string> smartURLString(const std::optional<platform::URL>& url);

  // One builder per content class; each checks the class's limits first.
  static std::optional<platform::URL> urlWithTextObject_type(const QQApiTextObject& object,
                                                             QQApiMessageType type,
                                                             const QQApiContext& context);
  static std::optional<platform::URL> urlWithExtendObject_type(const QQApiExtendObject& object,
                                                               QQApiMessageType type,
                                                               const QQApiContext& context);
  static std::optional<platform::URL> urlWithImageObject_type(const QQApiImageObject& object,
                                                              QQApiMessageType type,
                                                              const QQApiContext& context);
  static std::optional<platform::URL> urlWithURLObject_type(const QQApiURLObject& object,
                                                            QQApiMessageType type,
                                                            const QQApiContext& context);
  static std::optional<platform::URL> urlWithCommonContentObject_type(
      const QQApiCommonContentObject& object, QQApiMessageType type, const QQApiContext& context);
  static std::optional<platform::URL> urlWithPayObject_type(const QQApiPayObject& object,
                                                            QQApiMessageType type,
                                                            const QQApiContext& context);
  static std::optional<platform::URL> urlWithWPAObject_type(const QQApiWPAObject& object,
                                                            QQApiMessageType type,
                                                            const QQApiContext& context);

  // Query item writers: each writes the Base64 of the UTF-8 text (or of
  // the URL's absolute text, or of the bytes) only when the value is given.
  static void setTitle_description_appName_toQueryItem(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& description,
                                                       const std::optional<std::string>& appName,
                                                       platform::Dictionary& queryItem);
  static void setTitle_description_toQueryItem(const std::optional<std::string>& title,
                                               const std::optional<std::string>& description,
                                               platform::Dictionary& queryItem);
  static void setString_forKey_toQueryItem(const std::optional<std::string>& string,
                                           const std::string& key, platform::Dictionary& queryItem);
  static void setURL_forKey_toQueryItem(const std::optional<platform::URL>& url,
                                        const std::string& key, platform::Dictionary& queryItem);
  static void setPreviewImageData_toQueryItem(const std::optional<platform::Data>& data,
                                              platform::Dictionary& queryItem);
  // Builds the large-data record ("previewimagedata", "file_data", each when
  // given) and stores it in the large-data slot.
  static platform::Status setPasteBoardPrevImageData_filedata(
      const std::optional<platform::Data>& previewImageData,
      const std::optional<platform::Data>& fileData, const QQApiContext& context);

  // The content of a "show" request from QQ.
  static std::shared_ptr<QQApiObject> getObjectByUrl(const QQApiURLDecoder& decoder);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_MESSAGE_AND_URL_CONVERTER_H_
