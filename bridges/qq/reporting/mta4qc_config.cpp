/*
 * Keeps one settings record per app context behind a mutex: reads return a copy, and every change
 * runs as a callback while the same lock is held.
 */
#include "bridges/qq/reporting/mta4qc_config.h"

#include "platform/device/app_context.h"

namespace orvik::qq {

std::shared_ptr<MTA4QCConfig> MTA4QCConfig::getInstance() {
  return platform::AppContext::Current()->get<MTA4QCConfig>();
}

MTA4QCSettings MTA4QCConfig::settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

void MTA4QCConfig::update(const std::function<void(MTA4QCSettings&)>& change) {
  std::lock_guard lock(mu_);
  change(settings_);
}

}  // namespace orvik::qq
