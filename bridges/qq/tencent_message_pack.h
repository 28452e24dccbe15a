// Moves Tencent app message records through the general pasteboard: the item
// type is the MD5 of the app's bundle identifier, the item a keyed archive
// whose top object "object" is the request or response.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_PACK_H_
#define ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_PACK_H_

#include <optional>
#include <string>

#include "bridges/qq/tencent_api_req.h"
#include "bridges/qq/tencent_api_resp.h"
#include "platform/foundation/error.h"

namespace orvik::qq {

inline constexpr const char* kTecentReqContentHost = "kTecentReqContent";
inline constexpr const char* kTencentReqContentPath = "kTencentReqContent";
inline constexpr const char* kTencentRespContentPath = "kTencentRespContent";
inline constexpr const char* kTencentPastboardNameKey = "kPastboardName";
inline constexpr const char* kTencentPastboardTypeKey = "kPastboardType";
inline constexpr size_t kTencentMessageMaxArchiveSize = 10485760;

class TencentMessagePack {
 public:
  // The keyed archive of a request or response; absent for anything else.
  static std::optional<platform::Data> dataWithTencentReqMessage(const platform::ObjectRef& record);
  // The record under "object" of such an archive; an error for bytes that
  // are not one.
  static platform::Result<platform::ObjectRef> recordWithData(const platform::Data& bytes);
  // Every message of the record (a response's: those of the request it
  // answers) is within its kind's size rules.
  static bool messageVaild(const platform::ObjectRef& record);
  // The item type of the transfer slot: the lower-case hexadecimal MD5 of the
  // app's bundle identifier.
  static std::string pasteboardType();
  // Stores the request (as sent by `appId`) in the transfer slot.
  static bool packTencentReqMessage_appId(const std::shared_ptr<TencentApiReq>& req,
                                          const std::string& appId);
  // Stores the response and gives the URL that hands it to the Tencent app
  // of `platform`; absent when it could not be stored.
  static std::optional<std::string> packTencentRespMessage_platform(
      const std::shared_ptr<TencentApiResp>& resp, int64_t platform);
  // "<scheme>://kTecentReqContent/<path>?kPastboardName=...&kPastboardType=...".
  static std::string messageURL(const std::string& scheme, bool response);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_PACK_H_
