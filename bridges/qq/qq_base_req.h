// Requests as the app and its delegate see them: what the app sends to QQ,
// and what QQ asks of the app.
#ifndef ORVIK_BRIDGES_QQ_QQ_BASE_REQ_H_
#define ORVIK_BRIDGES_QQ_QQ_BASE_REQ_H_

#include <memory>
#include <string>

#include "bridges/qq/qq_api_object.h"
#include "bridges/qq/qq_api_types.h"

namespace orvik::qq {

// Base of every request: only a numeric type plus the virtual className, which lets code holding a
// QQBaseReq pointer tell the concrete class.
class QQBaseReq {
 public:
  static constexpr const char* kClassName = "QQBaseReq";
  virtual ~QQBaseReq() = default;
  virtual std::string className() const { return kClassName; }

  QQApiReqType type() const { return type_; }
  void setType(QQApiReqType type) { type_ = type; }

 private:
  // A request made with make_shared directly keeps type 0 until setType is called; only the
  // factories set the matching constant.
  QQApiReqType type_ = 0;
};

// QQ asks the app to pick content.
class GetMessageFromQQReq : public QQBaseReq {
 public:
  static constexpr const char* kClassName = "GetMessageFromQQReq";
  std::string className() const override { return kClassName; }

  // Carries no content; only its type marks what QQ asks.
  static std::shared_ptr<GetMessageFromQQReq> req() {
    auto r = std::make_shared<GetMessageFromQQReq>();
    r->setType(QQApiReqTypeGetMessageFromQQ);
    return r;
  }
};

// The message is held by shared pointer, so the content object is shared with whoever made it.
class SendMessageToQQReq : public QQBaseReq {
 public:
  static constexpr const char* kClassName = "SendMessageToQQReq";
  std::string className() const override { return kClassName; }

  // Sets the type, then the message; a null message is stored as given.
  static std::shared_ptr<SendMessageToQQReq> reqWithContent(std::shared_ptr<QQApiObject> message) {
    auto r = std::make_shared<SendMessageToQQReq>();
    r->setType(QQApiReqTypeSendMessageToQQ);
    r->setMessage(std::move(message));
    return r;
  }

  const std::shared_ptr<QQApiObject>& message() const { return message_; }
  void setMessage(std::shared_ptr<QQApiObject> message) { message_ = std::move(message); }

 private:
  std::shared_ptr<QQApiObject> message_;
};

// QQ asks the app to show content.
class ShowMessageFromQQReq : public QQBaseReq {
 public:
  static constexpr const char* kClassName = "ShowMessageFromQQReq";
  std::string className() const override { return kClassName; }

  // Same layout as SendMessageToQQReq, but with its own message_ field and type; the two are not
  // related, so reading the message needs the concrete class.
  static std::shared_ptr<ShowMessageFromQQReq> reqWithContent(std::shared_ptr<QQApiObject> message) {
    auto r = std::make_shared<ShowMessageFromQQReq>();
    r->setType(QQApiReqTypeShowMessageFromQQ);
    r->setMessage(std::move(message));
    return r;
  }

  const std::shared_ptr<QQApiObject>& message() const { return message_; }
  void setMessage(std::shared_ptr<QQApiObject> message) { message_ = std::move(message); }

 private:
  std::shared_ptr<QQApiObject> message_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_BASE_REQ_H_
