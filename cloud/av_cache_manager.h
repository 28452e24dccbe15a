// The on-disk response cache behind the cache policies and conditional GETs:
// one keyed-archive file per key, named by the key's upper-case MD5, in the
// app's Caches/AVPaasCache. Reads and writes are serialised on one queue;
// lookups answer on the main queue. An entry's age is measured on the device
// clock (its file's modification time is set from it).
#ifndef ORVIK_CLOUD_AV_CACHE_MANAGER_H_
#define ORVIK_CLOUD_AV_CACHE_MANAGER_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/runtime/dispatch_queue.h"

namespace platform {
class AppContext;
}

namespace orvik {

// Queued reads and writes keep the cache alive until they have run, so a
// write accepted before the app's process ends still reaches the disk.
class AVCacheManager : public std::enable_shared_from_this<AVCacheManager> {
 public:
  using Block = std::function<void(const platform::Value&, const std::optional<platform::Error>&)>;

  // The running app's cache, in its Caches/AVPaasCache.
  static std::shared_ptr<AVCacheManager> sharedInstance();
  // Without an app (a detached context) there is no cache folder: every
  // lookup misses and nothing is written.
  static std::shared_ptr<AVCacheManager> CreateInContext(platform::AppContext& context);

  // An empty path: no disk cache (see CreateInContext).
  explicit AVCacheManager(std::filesystem::path directory);

  const std::filesystem::path& diskCachePath() const { return diskCachePath_; }
  std::filesystem::path pathForKey(const std::string& key) const;
  static std::string md5Key(const std::string& key);

  // (value, none) on a hit, (null, 120) on a miss; on the main queue. An
  // age limit of 0 or less always misses; an entry strictly older misses.
  void getWithKey_maxCacheAge_block(const std::string& key, double maxCacheAge, Block block);
  // The same lookup, answered on the calling thread (waits for the queue).
  platform::Value getWithKeySync(const std::string& key, double maxCacheAge);
  // Asynchronous; only dictionaries and arrays are stored.
  void saveJSON_forKey(const platform::Value& json, const std::string& key);
  bool hasCacheForKey(const std::string& key) const;
  bool hasCacheForMD5Key(const std::string& md5) const;
  void clearCacheForKey(const std::string& key);
  void clearCacheForMD5Key(const std::string& md5);
  // Removes and recreates the directory; whether the removal worked.
  static bool clearAllCache();
  // Removes every entry at least `days` × 86400 seconds old.
  static void clearCacheMoreThanDays(int days);
  static void clearCacheMoreThanOneDay() { clearCacheMoreThanDays(1); }

  // Waits until every queued read and write is done (tests, shutdown).
  void drain() { cacheQueue_->drain(); }

 private:
  platform::Value read(const std::string& key, double maxCacheAge) const;
  bool removeAll();
  void removeOlderThan(double seconds);

  const std::filesystem::path diskCachePath_;
  const std::shared_ptr<platform::DispatchQueue> cacheQueue_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_CACHE_MANAGER_H_
