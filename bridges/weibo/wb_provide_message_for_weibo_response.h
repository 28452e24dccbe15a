// This app's answer to Weibo's request for a message.
#ifndef ORVIK_BRIDGES_WEIBO_WB_PROVIDE_MESSAGE_FOR_WEIBO_RESPONSE_H_
#define ORVIK_BRIDGES_WEIBO_WB_PROVIDE_MESSAGE_FOR_WEIBO_RESPONSE_H_

#include "bridges/weibo/wb_base_response.h"
#include "bridges/weibo/wb_message_object.h"

namespace orvik::weibo {

// Carries one message object besides what WBBaseResponse holds; transferClass() always reports
// kClass.
class WBProvideMessageForWeiboResponse : public WBBaseResponse {
 public:
  static const WBTransferClass kClass;

  const WBTransferClass& transferClass() const override { return kClass; }
  static std::shared_ptr<WBProvideMessageForWeiboResponse> response();
  static std::shared_ptr<WBProvideMessageForWeiboResponse> responseWithMessage(
      std::shared_ptr<WBMessageObject> message);

  std::optional<std::string> validate() const override;
  // Unconditionally true; content checks belong to validate().
  bool canBeSent() const override { return true; }
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  // Returns a reference to the stored pointer, which is null until a message is set.
  const std::shared_ptr<WBMessageObject>& message() const { return message_; }
  void setMessage(std::shared_ptr<WBMessageObject> message) { message_ = std::move(message); }

 private:
  // Shared, not copied: the caller's message object and this response point at the same instance.
  std::shared_ptr<WBMessageObject> message_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_PROVIDE_MESSAGE_FOR_WEIBO_RESPONSE_H_
