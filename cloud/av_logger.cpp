#include "cloud/av_logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/runtime/trace.h"

namespace {
std::atomic<int> gLevel{kAVLogLevelDefault};
}

int AVLogger::logLevel() { return gLevel.load(); }

void AVLogger::setLogLevel(int level) {
  if (level >= kAVLogLevelVerbose && std::getenv(kDeveloperVariable) == nullptr) {
    platform::Log("unsupport log level");
    gLevel = kAVLogLevelDefault;
    return;
  }
  gLevel = level;
}

bool AVLogger::isEnabled(int level) { return (gLevel.load() & level) != 0; }

void AVLogger::log(int level, const char* function, int line, const std::string& text) {
  if (!isEnabled(level)) return;
  char prefix[256];
  std::snprintf(prefix, sizeof prefix, "%s [Line %d] ", function, line);
  platform::Log(prefix + text);
}
