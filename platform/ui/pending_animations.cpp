#include "platform/ui/pending_animations.h"

#include <algorithm>

namespace platform {

PendingAnimations& PendingAnimations::shared() {
  static PendingAnimations* registry = new PendingAnimations;
  return *registry;
}

uint64_t PendingAnimations::add(double endTime) {
  uint64_t id = next_++;
  ends_.emplace(id, endTime);
  return id;
}

void PendingAnimations::remove(uint64_t id) { ends_.erase(id); }

std::optional<double> PendingAnimations::lastEndTime() const {
  if (ends_.empty()) return std::nullopt;
  return std::max_element(ends_.begin(), ends_.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->second;
}

std::optional<double> PendingAnimations::nextEndTime() const {
  if (ends_.empty()) return std::nullopt;
  return std::min_element(ends_.begin(), ends_.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->second;
}

}  // namespace platform
