// The cloud client's logging: a bit mask of levels (1 error, 2 warning,
// 4 info, 16 verbose) and lines that start with the function and line they
// come from. Nothing secret (the client key above all) is ever passed here.
#ifndef ORVIK_CLOUD_AV_LOGGER_H_
#define ORVIK_CLOUD_AV_LOGGER_H_

#include <string>

#include "cloud/av_constants.h"

namespace orvik {

class AVLogger {
 public:
  static constexpr const char* kDomain = "avos.cloud.ios";
  // Set to any value to allow the verbose level (developer builds).
  static constexpr const char* kDeveloperVariable = "ORVIK_CLOUD_DEVELOPER";

  static int logLevel();
  // Levels of 16 or more need the developer variable; otherwise the level
  // falls back to the default with the line "unsupport log level".
  static void setLogLevel(int level);
  static bool isEnabled(int level);
  // Writes "<function> [Line <line>] <text>" when `level` is enabled.
  // `function` may be a full signature (__PRETTY_FUNCTION__): the line names
  // the enclosing function, so lines logged from callbacks say where they
  // were written rather than "operator()".
  static void log(int level, const char* function, int line, const std::string& text);
  // "void AVPaasClient::send(int)::<lambda(bool)>" -> "AVPaasClient::send".
  static std::string FunctionName(const char* signature);
};

// The text is built only when its level is enabled: an answer rendered for
// a verbose line nobody reads would cost every request its rendering.
#define ORVIK_AV_LOG(level, text)                                          \
  do {                                                                     \
    if (::orvik::AVLogger::isEnabled(level)) {                             \
      ::orvik::AVLogger::log((level), __PRETTY_FUNCTION__, __LINE__, (text)); \
    }                                                                      \
  } while (0)
#define AVLogError(text) ORVIK_AV_LOG(::orvik::kAVLogLevelError, text)
#define AVLogWarning(text) ORVIK_AV_LOG(::orvik::kAVLogLevelWarning, text)
#define AVLogInfo(text) ORVIK_AV_LOG(::orvik::kAVLogLevelInfo, text)
#define AVLogVerbose(text) ORVIK_AV_LOG(::orvik::kAVLogLevelVerbose, text)

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_LOGGER_H_
