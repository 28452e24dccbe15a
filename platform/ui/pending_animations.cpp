/*
 * Keeps a map from id to end time, each paired with a PendingScope on the main run loop. Adding an
 * entry creates the scope and erasing it destroys the scope, so the hold lasts exactly as long as
 * the entry. Ids start at 1 and only count up, so 0 is never issued and callers can use it as
 * "none".
 */
#include "platform/ui/pending_animations.h"

#include <algorithm>

#include "platform/device/app_context.h"

namespace platform {

PendingAnimations& PendingAnimations::shared() {
  // The context keeps the registry for as long as the app's process runs.
  return *AppContext::Current()->get<PendingAnimations>();
}

uint64_t PendingAnimations::add(double endTime) {
  uint64_t id = next_++;
  ends_.emplace(id, End{endTime, PendingScope(RunLoop::main())});
  return id;
}

void PendingAnimations::remove(uint64_t id) { ends_.erase(id); }

std::optional<double> PendingAnimations::lastEndTime() const {
  if (ends_.empty()) return std::nullopt;
  return std::max_element(ends_.begin(), ends_.end(),
                          [](const auto& a, const auto& b) { return a.second.time < b.second.time; })
      ->second.time;
}

std::optional<double> PendingAnimations::nextEndTime() const {
  if (ends_.empty()) return std::nullopt;
  return std::min_element(ends_.begin(), ends_.end(),
                          [](const auto& a, const auto& b) { return a.second.time < b.second.time; })
      ->second.time;
}

}  // namespace platform
