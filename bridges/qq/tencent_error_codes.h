// The Tencent request error codes (an APIResponse's detailRetCode) with
// their messages, and how the open platform's "ret" values map onto them.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_ERROR_CODES_H_
#define ORVIK_BRIDGES_QQ_TENCENT_ERROR_CODES_H_

#include <cstdint>
#include <optional>
#include <string>

namespace orvik::qq {

inline constexpr const char* kTencentErrorDomain = "tencentErrDomain";

inline constexpr int32_t kTencentErrorUnsupportedAPI = -2;
inline constexpr int32_t kTencentErrorSuccess = 0;
inline constexpr int32_t kTencentErrorUnknown = 1;
inline constexpr int32_t kTencentErrorUserCancel = 2;
inline constexpr int32_t kTencentErrorReLogin = 3;
inline constexpr int32_t kTencentErrorOperationDeny = 4;
inline constexpr int32_t kTencentErrorNetwork = 5;
inline constexpr int32_t kTencentErrorURL = 6;
inline constexpr int32_t kTencentErrorDataParse = 7;
inline constexpr int32_t kTencentErrorParam = 8;
inline constexpr int32_t kTencentErrorConnTimeout = 9;
inline constexpr int32_t kTencentErrorSecurity = 10;
inline constexpr int32_t kTencentErrorIO = 11;
inline constexpr int32_t kTencentErrorServer = 12;
inline constexpr int32_t kTencentErrorWebPage = 13;
inline constexpr int32_t kTencentErrorUserHeadPicLarge = 65536;

// The message of a code of the table; absent for other codes.
std::optional<std::string> TencentErrorMessage(int32_t code);
// The request error code for a server "ret": 0 stays 0, lost or expired
// sessions ask for a new login, a missing permission is "no permission",
// anything else is a parameter error.
int32_t TencentErrorCodeForRet(int64_t ret);

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_ERROR_CODES_H_
