// The numbers QQ and this bridge agree on: message, request and response
// kinds, what a send returns, and how large shared content may be.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_TYPES_H_
#define ORVIK_BRIDGES_QQ_QQ_API_TYPES_H_

#include <cstddef>
#include <cstdint>

namespace orvik::qq {

// What a URL object points at; it also picks the share URL's "file_type".
using QQApiURLTargetType = int32_t;
inline constexpr QQApiURLTargetType QQApiURLTargetTypeNotSpecified = 0;
inline constexpr QQApiURLTargetType QQApiURLTargetTypeAudio = 1;
inline constexpr QQApiURLTargetType QQApiURLTargetTypeVideo = 2;
inline constexpr QQApiURLTargetType QQApiURLTargetTypeNews = 3;

using QQApiMessageType = uint64_t;
inline constexpr QQApiMessageType QQApiMessageTypeShowMessageFromQQRequest = 1;
inline constexpr QQApiMessageType QQApiMessageTypeShowMessageFromQQResponse = 2;
inline constexpr QQApiMessageType QQApiMessageTypeGetMessageFromQQRequest = 3;
inline constexpr QQApiMessageType QQApiMessageTypeGetMessageFromQQResponse = 4;
inline constexpr QQApiMessageType QQApiMessageTypeSendMessageToQQRequest = 5;
inline constexpr QQApiMessageType QQApiMessageTypeSendMessageToQQResponse = 6;
inline constexpr QQApiMessageType QQApiMessageTypeSendMessageToQZoneRequest = 7;

using QQApiReqType = int32_t;
inline constexpr QQApiReqType QQApiReqTypeGetMessageFromQQ = 0;
inline constexpr QQApiReqType QQApiReqTypeSendMessageToQQ = 1;
inline constexpr QQApiReqType QQApiReqTypeShowMessageFromQQ = 2;

using QQApiRespType = int32_t;
inline constexpr QQApiRespType QQApiRespTypeShowMessageFromQQ = 0;
inline constexpr QQApiRespType QQApiRespTypeGetMessageFromQQ = 1;
inline constexpr QQApiRespType QQApiRespTypeSendMessageToQQ = 2;

using QQApiSendResultCode = int32_t;
inline constexpr QQApiSendResultCode QQApiSendSuccess = 0;
inline constexpr QQApiSendResultCode QQApiSendFailed = -1;
inline constexpr QQApiSendResultCode QQApiSendQQNotInstalled = 1;
inline constexpr QQApiSendResultCode QQApiSendQQNotSupportApi = 2;
inline constexpr QQApiSendResultCode QQApiSendMessageTypeInvalid = 3;
inline constexpr QQApiSendResultCode QQApiSendMessageContentNull = 4;
inline constexpr QQApiSendResultCode QQApiSendMessageContentInvalid = 5;
inline constexpr QQApiSendResultCode QQApiSendAppNotRegistered = 6;
inline constexpr QQApiSendResultCode QQApiSendAppShareAsync = 7;
inline constexpr QQApiSendResultCode QQApiSendQZoneNotSupportText = 10000;
inline constexpr QQApiSendResultCode QQApiSendQZoneNotSupportImage = 10001;

// Largest content QQ takes. Texts count UTF-16 code units, data counts bytes.
inline constexpr size_t kQQApiMaxTitleLength = 128;
inline constexpr size_t kQQApiMaxDescriptionLength = 512;
inline constexpr size_t kQQApiMaxPreviewImageDataSize = 1048576;
inline constexpr size_t kQQApiMaxURLLength = 1024;
inline constexpr size_t kQQApiMaxTextLength = 1536;
inline constexpr size_t kQQApiMaxDataSize = 5242880;
// Common content carries at most one text and one picture.
inline constexpr size_t kQQApiMaxCommonContentEntries = 1;

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_TYPES_H_
