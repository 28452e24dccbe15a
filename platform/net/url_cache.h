// A small in-memory cache of GET answers, keyed by the request's URL, used
// by the loader according to each request's cache policy.
#ifndef ORVIK_PLATFORM_NET_URL_CACHE_H_
#define ORVIK_PLATFORM_NET_URL_CACHE_H_

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/value.h"
#include "platform/net/http_url_response.h"

namespace platform {

struct CachedURLResponse {
  HTTPURLResponse response;
  Data body;
  // Device time the answer was stored.
  double storedAt = 0;
};

class URLCache {
 public:
  static constexpr size_t kDefaultMemoryCapacity = 4 * 1024 * 1024;

  explicit URLCache(size_t memoryCapacity = kDefaultMemoryCapacity);
  // The running app's cache (see platform::AppContext).
  static std::shared_ptr<URLCache> shared();

  // Thread-safe, as is every member.
  std::optional<CachedURLResponse> cachedResponse(std::string_view url) const;
  // Keeps the answer unless it alone is larger than a tenth of the capacity
  // (as a phone's cache declines large items); evicts the least recently
  // used entries to make room. Returns whether it was kept.
  bool storeCachedResponse(std::string url, CachedURLResponse entry);
  void removeCachedResponse(std::string_view url);
  void removeAllCachedResponses();

  size_t memoryCapacity() const { return capacity_; }
  size_t currentMemoryUsage() const;

  // The largest answer worth collecting for the cache.
  size_t maxEntrySize() const { return capacity_ / 10; }

 private:
  using Order = std::list<std::string>;
  struct Slot {
    CachedURLResponse entry;
    size_t cost;
    Order::iterator position;
  };
  const size_t capacity_;
  mutable std::mutex mu_;
  // Guarded by mu_. `order_` runs from most to least recently used.
  mutable Order order_;
  std::unordered_map<std::string, Slot> slots_;
  size_t usage_ = 0;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_URL_CACHE_H_
