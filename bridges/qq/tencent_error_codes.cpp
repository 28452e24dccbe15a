/*
 * Maps the request error codes to their Chinese messages, and the server's "ret" values onto those
 * codes.
 */
#include "bridges/qq/tencent_error_codes.h"

namespace orvik::qq {

std::optional<std::string> TencentErrorMessage(int32_t code) {
  switch (code) {
    case kTencentErrorUnsupportedAPI: return "不支持的接口";
    case kTencentErrorSuccess: return "操作成功";
    case kTencentErrorUnknown: return "未知错误";
    case kTencentErrorUserCancel: return "用户取消";
    case kTencentErrorReLogin: return "请重新登录";
    case kTencentErrorOperationDeny: return "应用没有操作权限";
    case kTencentErrorNetwork: return "网络异常或没有网络";
    case kTencentErrorURL: return "URL格式或协议错误";
    case kTencentErrorDataParse: return "解析数据出错";
    case kTencentErrorParam: return "传入参数有误";
    case kTencentErrorConnTimeout: return "连接超时";
    case kTencentErrorSecurity: return "安全问题";
    case kTencentErrorIO: return "文件读写错误";
    case kTencentErrorServer: return "服务器端错误";
    case kTencentErrorWebPage: return "页面错误";
    case kTencentErrorUserHeadPicLarge: return "设置头像图片过大, 需要小于(3264 * 2448)";
    // Codes outside the table, such as 14, have no message.
    default: return std::nullopt;
  }
}

int32_t TencentErrorCodeForRet(int64_t ret) {
  if (ret == 0) return kTencentErrorSuccess;
  // A ret of 100026 falls in the range and asks for a new login; 100028 falls through to a
  // parameter error.
  if (ret == 100014 || ret == 100015 || (ret >= 100023 && ret <= 100027) || ret == 100030)
    return kTencentErrorReLogin;
  if (ret == 100031) return kTencentErrorOperationDeny;
  // Any other value, negative ones included, is reported as a parameter error.
  return kTencentErrorParam;
}

}  // namespace orvik::qq
