// One app-communication record: the flat dictionary of texts and bytes in
// which a request or response travels between this app and WeChat through a
// pasteboard. Building it from a request or response applies the field
// limits; reading it back rebuilds the request or response WeChat sent.
//
// Record keys, command codes and the text forms of numbers are WeChat's wire
// format and must not change.
#ifndef ORVIK_BRIDGES_WECHAT_APP_COMMUNICATE_DATA_H_
#define ORVIK_BRIDGES_WECHAT_APP_COMMUNICATE_DATA_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "bridges/wechat/base_req.h"
#include "bridges/wechat/base_resp.h"
#include "bridges/wechat/wx_auth_internal.h"
#include "bridges/wechat/wx_media_internal_message.h"
#include "bridges/wechat/wx_media_message.h"
#include "bridges/wechat/wx_types.h"
#include "platform/foundation/value.h"

namespace orvik::wechat {

// Command codes of the record's "command" key.
namespace command {
inline constexpr uint64_t kMediaMessage = 1010;
inline constexpr uint64_t kTextMessage = 1020;
inline constexpr uint64_t kAuthRequest = 1030;
inline constexpr uint64_t kShowMessageResponse = 1070;
inline constexpr uint64_t kGetMessageRequest = 2000;
inline constexpr uint64_t kSendMessageResponseWithLanguage = 2010;
inline constexpr uint64_t kSendMessageResponse = 2020;
inline constexpr uint64_t kAuthResponse = 2030;
inline constexpr uint64_t kLaunchRequest = 2040;
}  // namespace command

// Written as "sdkver" into every record this app packs.
inline constexpr const char* kRecordSDKVersion = "1.4.3";

class AppCommunicateData {
 public:
  // A record for sending: result 1, returnFromApp false, scene 0, no
  // dictionary until a packer runs.
  AppCommunicateData();
  // A record read from a pasteboard entry. Values of the wrong type are
  // treated as absent, so any entry WeChat (or anyone) left there reads
  // without harm.
  static std::shared_ptr<AppCommunicateData> initWithPropertList(const platform::Dictionary& entry);

  // Packers: false when the class has no record form or a field breaks its
  // limit. A failed packing may leave a partial dictionary behind; callers
  // store only records whose packing succeeded.
  bool ReqToData(const std::shared_ptr<BaseReq>& req);
  bool ReqToData_withMediaInternalMessage(const std::shared_ptr<BaseReq>& req,
                                          const std::shared_ptr<WXMediaInternalMessage>& message);
  bool RespToData(const std::shared_ptr<BaseResp>& resp);

  // Unpackers: the request or response the record carries, or null.
  std::shared_ptr<BaseReq> DataToReq() const;
  std::shared_ptr<BaseResp> DataToResp() const;

  // The dictionary to store; absent before packing and for a record read
  // without a "command".
  const std::optional<platform::Dictionary>& propertList() const { return dictionary_; }

  // The media message of a 1010 or 2040 record; no limits applied.
  std::shared_ptr<WXMediaMessage> mediaMessage() const;
  // The text of a 1020 record; absent if missing or over its limit.
  Text textMessage() const;
  // The scope and state of a 1030 record, with their limits.
  std::shared_ptr<WXAuthInternal> authRequest() const;
  // The flattened media message of a 1010 record, with every field limit.
  std::shared_ptr<WXMediaInternalMessage> mediaInternalMessage() const;

  uint64_t command() const { return command_; }
  void setCommand(uint64_t command) { command_ = command; }
  const Bytes& fileData() const { return fileData_; }
  void setFileData(Bytes fileData) { fileData_ = std::move(fileData); }
  bool returnFromApp() const { return returnFromApp_; }
  void setReturnFromApp(bool returnFromApp) { returnFromApp_ = returnFromApp; }
  int32_t result() const { return result_; }
  void setResult(int32_t result) { result_ = result; }
  int32_t scene() const { return scene_; }
  void setScene(int32_t scene) { scene_ = scene; }
  const Text& conversationAccount() const { return conversationAccount_; }
  void setConversationAccount(Text account) { conversationAccount_ = std::move(account); }
  const Text& openID() const { return openID_; }
  void setOpenID(Text openID) { openID_ = std::move(openID); }
  const Text& sdkVer() const { return sdkVer_; }
  void setSdkVer(Text sdkVer) { sdkVer_ = std::move(sdkVer); }
  const Text& lang() const { return lang_; }
  void setLang(Text lang) { lang_ = std::move(lang); }
  const Text& country() const { return country_; }
  void setCountry(Text country) { country_ = std::move(country); }

 private:
  struct ReadTag {};
  explicit AppCommunicateData(ReadTag);

  void writeHeader(uint64_t command);
  void writeText(const char* key, const Text& value);
  void writeBytes(const char* key, const Bytes& value);
  bool packText(const Text& text);
  bool packMediaMessage(const std::shared_ptr<WXMediaMessage>& message);
  bool packMediaObject(const std::shared_ptr<WXMediaObject>& object);
  void packInternalMessage(const std::shared_ptr<WXMediaInternalMessage>& message);
  void packObjectData(const Bytes& data);
  void writeRequesterKeys(const Text& openID, const Text& lang, const Text& country);

  Text textForKey(const char* key) const;
  Bytes bytesForKey(const char* key) const;

  uint64_t command_ = 0;
  std::optional<platform::Dictionary> dictionary_;
  Bytes fileData_;
  bool returnFromApp_ = false;
  int32_t result_ = 1;
  int32_t scene_ = 0;
  Text conversationAccount_;
  Text openID_;
  Text sdkVer_;
  Text lang_;
  Text country_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_APP_COMMUNICATE_DATA_H_
