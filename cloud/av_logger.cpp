#include "cloud/av_logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/device/app_context.h"
#include "platform/runtime/trace.h"

namespace orvik {

namespace {
// The level of one app process.
struct LogLevel {
  std::atomic<int> level{kAVLogLevelDefault};
};
std::shared_ptr<LogLevel> AppLogLevel() { return platform::AppContext::Current()->get<LogLevel>(); }
}  // namespace

int AVLogger::logLevel() { return AppLogLevel()->level.load(); }

void AVLogger::setLogLevel(int level) {
  if (level >= kAVLogLevelVerbose && std::getenv(kDeveloperVariable) == nullptr) {
    platform::Log("unsupport log level");
    AppLogLevel()->level = kAVLogLevelDefault;
    return;
  }
  AppLogLevel()->level = level;
}

bool AVLogger::isEnabled(int level) { return (logLevel() & level) != 0; }

std::string AVLogger::FunctionName(const char* signature) {
  std::string name = signature ? signature : "";
  if (size_t lambda = name.find("::<lambda"); lambda != std::string::npos) name.resize(lambda);
  // Parameters: the first parenthesis outside template arguments.
  int depth = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>' && depth > 0) --depth;
    if (name[i] == '(' && depth == 0) {
      name.resize(i);
      break;
    }
  }
  // The return type: whatever precedes the last blank outside template arguments.
  depth = 0;
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == '>') ++depth;
    if (name[i] == '<' && depth > 0) --depth;
    if (name[i] == ' ' && depth == 0) {
      name.erase(0, i + 1);
      break;
    }
  }
  // Anonymous namespaces add nothing a reader of the log can use, and the
  // project's own namespace would only prefix every line the same way.
  for (size_t at; (at = name.find("{anonymous}::")) != std::string::npos;) name.erase(at, 13);
  constexpr std::string_view kOwnNamespace = "orvik::";
  if (name.compare(0, kOwnNamespace.size(), kOwnNamespace) == 0) name.erase(0, kOwnNamespace.size());
  return name;
}

void AVLogger::log(int level, const char* function, int line, const std::string& text) {
  if (!isEnabled(level)) return;
  char prefix[512];
  std::snprintf(prefix, sizeof prefix, "%s [Line %d] ", FunctionName(function).c_str(), line);
  platform::Log(prefix + text);
}

}  // namespace orvik
