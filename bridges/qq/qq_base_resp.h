// Responses: QQ's result for a send, and the app's answers to QQ. The result
// is QQ's numeric code as text ("0"), not a number.
#ifndef ORVIK_BRIDGES_QQ_QQ_BASE_RESP_H_
#define ORVIK_BRIDGES_QQ_QQ_BASE_RESP_H_

#include <memory>
#include <optional>
#include <string>

#include "bridges/qq/qq_api_object.h"
#include "bridges/qq/qq_api_types.h"

namespace orvik::qq {

// Base of every response: a type plus three optional texts, which stay absent unless a factory or
// setter fills them.
class QQBaseResp {
 public:
  static constexpr const char* kClassName = "QQBaseResp";
  virtual ~QQBaseResp() = default;
  virtual std::string className() const { return kClassName; }

  QQApiRespType type() const { return type_; }
  void setType(QQApiRespType type) { type_ = type; }
  // Absent means no result was given, which is distinct from any code text.
  const std::optional<std::string>& result() const { return result_; }
  void setResult(std::optional<std::string> result) { result_ = std::move(result); }
  const std::optional<std::string>& errorDescription() const { return errorDescription_; }
  void setErrorDescription(std::optional<std::string> text) { errorDescription_ = std::move(text); }
  const std::optional<std::string>& extendInfo() const { return extendInfo_; }
  void setExtendInfo(std::optional<std::string> info) { extendInfo_ = std::move(info); }

 private:
  // Stays 0 until setType is called; ShowMessageFromQQResp relies on this default.
  QQApiRespType type_ = 0;
  std::optional<std::string> result_;
  std::optional<std::string> errorDescription_;
  std::optional<std::string> extendInfo_;
};

// An answer made of a result and an error description only; it carries no content.
class ShowMessageFromQQResp : public QQBaseResp {
 public:
  static constexpr const char* kClassName = "ShowMessageFromQQResp";
  std::string className() const override { return kClassName; }

  // The type stays 0, which is also "show message from QQ".
  static std::shared_ptr<ShowMessageFromQQResp> respWithResult_errorDescription(
      std::optional<std::string> result, std::optional<std::string> errorDescription) {
    auto r = std::make_shared<ShowMessageFromQQResp>();
    r->setResult(std::move(result));
    r->setErrorDescription(std::move(errorDescription));
    return r;
  }
};

// The answer that carries content, the message the app picked; its result and error description
// stay absent unless set later.
class GetMessageFromQQResp : public QQBaseResp {
 public:
  static constexpr const char* kClassName = "GetMessageFromQQResp";
  std::string className() const override { return kClassName; }

  // The message is shared, not rebuilt; a null message is kept as given.
  static std::shared_ptr<GetMessageFromQQResp> respWithContent(std::shared_ptr<QQApiObject> message) {
    auto r = std::make_shared<GetMessageFromQQResp>();
    r->setType(QQApiRespTypeGetMessageFromQQ);
    r->setMessage(std::move(message));
    return r;
  }

  const std::shared_ptr<QQApiObject>& message() const { return message_; }
  void setMessage(std::shared_ptr<QQApiObject> message) { message_ = std::move(message); }

 private:
  // A field of its own, unrelated to the request classes' message_ fields.
  std::shared_ptr<QQApiObject> message_;
};

// QQ's result for a send, and the only response whose factory fills extendInfo.
class SendMessageToQQResp : public QQBaseResp {
 public:
  static constexpr const char* kClassName = "SendMessageToQQResp";
  std::string className() const override { return kClassName; }

  // Fills the type and all three texts; each may be absent, e.g. result "0" with no error
  // description.
  static std::shared_ptr<SendMessageToQQResp> respWithResult_errorDescription_extendInfo(
      std::optional<std::string> result, std::optional<std::string> errorDescription,
      std::optional<std::string> extendInfo) {
    auto r = std::make_shared<SendMessageToQQResp>();
    r->setType(QQApiRespTypeSendMessageToQQ);
    r->setResult(std::move(result));
    r->setErrorDescription(std::move(errorDescription));
    r->setExtendInfo(std::move(extendInfo));
    return r;
  }
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_BASE_RESP_H_
