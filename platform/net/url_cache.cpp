/*
 * Keeps answers in memory with least-recently-used eviction. slots_ maps each URL to its entry,
 * its cost and its node in order_. order_ lists URLs from most to least recent, and usage_ is the
 * sum of the stored costs.
 */
#include "platform/net/url_cache.h"

#include "platform/device/app_context.h"

namespace platform {
namespace {

size_t Cost(const std::string& url, const CachedURLResponse& entry) {
  size_t cost = url.size() + entry.body.size() + entry.response.url.size();
  for (const auto& [name, value] : entry.response.headers.fields()) cost += name.size() + value.size();
  return cost;
}

}  // namespace

URLCache::URLCache(size_t memoryCapacity) : capacity_(memoryCapacity) {}

std::shared_ptr<URLCache> URLCache::shared() {
  return AppContext::Current()->get<URLCache>();
}

std::optional<CachedURLResponse> URLCache::cachedResponse(std::string_view url) const {
  std::lock_guard lock(mu_);
  auto it = slots_.find(std::string(url));
  if (it == slots_.end()) return std::nullopt;
  // splice moves the node without invalidating iterators, so each Slot::position stays valid.
  order_.splice(order_.begin(), order_, it->second.position);
  return it->second.entry;
}

bool URLCache::storeCachedResponse(std::string url, CachedURLResponse entry) {
  size_t cost = Cost(url, entry);
  std::lock_guard lock(mu_);
  // The old entry goes first, so an oversized replacement leaves no entry at all.
  if (auto it = slots_.find(url); it != slots_.end()) {
    usage_ -= it->second.cost;
    order_.erase(it->second.position);
    slots_.erase(it);
  }
  // With the default 4 MiB capacity, answers over 419430 bytes are refused.
  if (cost > maxEntrySize()) return false;
  // Ends because cost is at most a tenth of the capacity.
  while (usage_ + cost > capacity_ && !order_.empty()) {
    auto victim = slots_.find(order_.back());
    usage_ -= victim->second.cost;
    slots_.erase(victim);
    order_.pop_back();
  }
  order_.push_front(url);
  slots_.emplace(std::move(url), Slot{std::move(entry), cost, order_.begin()});
  usage_ += cost;
  return true;
}

void URLCache::removeCachedResponse(std::string_view url) {
  std::lock_guard lock(mu_);
  auto it = slots_.find(std::string(url));
  if (it == slots_.end()) return;
  usage_ -= it->second.cost;
  order_.erase(it->second.position);
  slots_.erase(it);
}

void URLCache::removeAllCachedResponses() {
  std::lock_guard lock(mu_);
  slots_.clear();
  order_.clear();
  usage_ = 0;
}

size_t URLCache::currentMemoryUsage() const {
  std::lock_guard lock(mu_);
  return usage_;
}

}  // namespace platform
