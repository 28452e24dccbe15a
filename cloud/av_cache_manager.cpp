/*
 * Keeps dictionary and array values on disk as keyed-archive files, one per key, named by the MD5
 * hex of the key and placed under diskCachePath_. Every write and removal runs on the serial
 * cacheQueue_, and every read from the public lookups runs there too, so a lookup sees all saves
 * and clears requested before it. Freshness comes from each file's modification time, which
 * saveJSON_forKey sets from the device clock, and read compares it against that same clock. An
 * empty directory path turns every operation into a no-op or a miss. The static clearing helpers
 * work on sharedInstance and wait for its queue.
 */
#include "cloud/av_cache_manager.h"

#include <mutex>
#include <system_error>

#include "cloud/av_error_utils.h"
#include "cloud/av_logger.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/runtime/clock.h"

namespace orvik {

namespace fs = std::filesystem;

namespace {

using FileClock = fs::file_time_type::clock;

// Converts device seconds since the Unix epoch to a file timestamp through system_clock;
// duration_cast truncates to that clock's resolution, so 12.3456789 s loses any digits finer than
// one tick.
fs::file_time_type FileTimeFromDevice(double secondsSince1970) {
  auto sys = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double>(secondsSince1970)));
  return FileClock::from_sys(sys);
}

// Converts a file timestamp back to seconds since the epoch as a double, so file ages can be
// compared with DeviceClock values.
double DeviceSecondsFromFileTime(fs::file_time_type t) {
  auto sys = FileClock::to_sys(t);
  return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

}  // namespace

std::shared_ptr<AVCacheManager> AVCacheManager::sharedInstance() {
  return platform::AppContext::Current()->get<AVCacheManager>();
}

std::shared_ptr<AVCacheManager> AVCacheManager::CreateInContext(platform::AppContext& context) {
  auto app = context.application();
  return std::make_shared<AVCacheManager>(app ? app->directories().caches() / "AVPaasCache"
                                              : fs::path());
}

// Each instance gets its own serial queue, so work is serialised only within one cache and not
// across caches.
AVCacheManager::AVCacheManager(fs::path directory)
    : diskCachePath_(std::move(directory)),
      cacheQueue_(platform::DispatchQueue::CreateSerial("avos.paas.cacheQueue")) {
  // The folder is made up front, but saveJSON_forKey makes it again before each write in case it
  // has been removed since.
  if (!diskCachePath_.empty()) platform::CreateDirectories(diskCachePath_);
}

std::string AVCacheManager::md5Key(const std::string& key) { return platform::MD5Hex(key, true); }

fs::path AVCacheManager::pathForKey(const std::string& key) const {
  return diskCachePath_ / md5Key(key);
}

platform::Value AVCacheManager::read(const std::string& key, double maxCacheAge) const {
  // A zero or negative age limit is answered as a miss without touching the disk.
  if (maxCacheAge <= 0 || diskCachePath_.empty()) return {};
  fs::path path = pathForKey(key);
  std::error_code ec;
  auto modified = fs::last_write_time(path, ec);
  if (ec) return {};
  // The age is measured on the device clock because the save stamped the file's time from that
  // clock. A file saved at 1000 and read at 1060 has an age of 60, so it is a hit with a limit of
  // 60 and a miss with a limit of 59.
  double age = platform::DeviceClock().now() - DeviceSecondsFromFileTime(modified);
  if (age > maxCacheAge) return {};
  auto bytes = platform::ReadFileContents(path);
  if (!bytes) return {};
  auto value = platform::UnarchiveObjectWithData(*bytes);
  // Archives that decode to anything other than a dictionary or an array count as a miss, the same
  // as a missing or unreadable file.
  if (!value || !(value->isDictionary() || value->isArray())) return {};
  return *value;
}

void AVCacheManager::getWithKey_maxCacheAge_block(const std::string& key, double maxCacheAge,
                                                  Block block) {
  // The work scope is captured in both closures, so it lives until the main-queue answer has run.
  auto work = std::make_shared<platform::WorkScope>(platform::RunLoop::main());
  // The captured shared pointer keeps the cache alive while the read waits on the queue, even if
  // every other owner lets go.
  cacheQueue_->async([self = shared_from_this(), key, maxCacheAge, block = std::move(block), work] {
    platform::Value value = self->read(key, maxCacheAge);
    platform::DispatchQueue::main()->async([value = std::move(value), block, work] {
      if (!block) return;
      // read returns a null Value for every kind of miss, so null is what selects the code-120
      // error here.
      if (value.isNull()) {
        block(platform::Value(), AVErrorUtils::cacheMissError());
      } else {
        block(value, std::nullopt);
      }
    });
  });
}

platform::Value AVCacheManager::getWithKeySync(const std::string& key, double maxCacheAge) {
  platform::Value value;
  // Going through the queue makes the read wait behind saves and clears that are already queued.
  cacheQueue_->sync([&] { value = read(key, maxCacheAge); });
  return value;
}

void AVCacheManager::saveJSON_forKey(const platform::Value& json, const std::string& key) {
  if ((!json.isDictionary() && !json.isArray()) || diskCachePath_.empty()) return;
  // The time is taken when the call is made, so the entry's age counts from the request and not
  // from when the queued write runs.
  double now = platform::DeviceClock().now();
  cacheQueue_->async([self = shared_from_this(), json, key, now] {
    auto data = platform::ArchivedDataWithRootObject(json);
    if (!data) return;
    fs::path path = self->pathForKey(key);
    platform::CreateDirectories(self->diskCachePath_);
    // Mode 0600 leaves the file readable and writable by its owner alone.
    if (!platform::WriteFileAtomically(path, *data, 0600).ok()) {
      AVLogError("cache write failed");
      return;
    }
    std::error_code ec;
    // The modification time is overwritten with the device time captured above; read depends on
    // this stamp.
    fs::last_write_time(path, FileTimeFromDevice(now), ec);
  });
}

bool AVCacheManager::hasCacheForKey(const std::string& key) const {
  return hasCacheForMD5Key(md5Key(key));
}

bool AVCacheManager::hasCacheForMD5Key(const std::string& md5) const {
  std::error_code ec;
  // This checks only that the file exists, with no age test and without the queue, so a save that
  // is still queued is not seen yet.
  return !diskCachePath_.empty() && fs::is_regular_file(diskCachePath_ / md5, ec);
}

void AVCacheManager::clearCacheForKey(const std::string& key) { clearCacheForMD5Key(md5Key(key)); }

void AVCacheManager::clearCacheForMD5Key(const std::string& md5) {
  // Only names this cache makes (32 hex digits) are removed.
  if (md5.size() != 32 || md5.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
    return;
  }
  if (diskCachePath_.empty()) return;
  // The removal is queued behind any pending save for the same key, so that save cannot bring the
  // entry back after it has been cleared.
  cacheQueue_->async([self = shared_from_this(), md5] {
    std::error_code ec;
    fs::remove(self->diskCachePath_ / md5, ec);
  });
}

bool AVCacheManager::removeAll() {
  // Runs on the cache queue when called through clearAllCache. The result reports only the
  // removal; the directory is made again either way.
  if (diskCachePath_.empty()) return false;
  std::error_code ec;
  fs::remove_all(diskCachePath_, ec);
  bool ok = !ec;
  platform::CreateDirectories(diskCachePath_);
  return ok;
}

void AVCacheManager::removeOlderThan(double seconds) {
  if (diskCachePath_.empty()) return;
  std::error_code ec;
  double now = platform::DeviceClock().now();
  // An error from the iterator itself ends the loop and is logged once after it. Errors for single
  // entries are logged, and the loop goes on.
  for (fs::directory_iterator it(diskCachePath_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    auto modified = fs::last_write_time(it->path(), fileEc);
    if (fileEc) {
      AVLogError("remove error happened");
      continue;
    }
    // The test uses >=, so with 86400 seconds an entry exactly one day old is removed, whereas
    // read keeps an entry whose age equals its limit.
    if (now - DeviceSecondsFromFileTime(modified) >= seconds) {
      // A false result from remove, which happens when the file has already disappeared, is logged
      // as an error too.
      if (!fs::remove(it->path(), fileEc) || fileEc) AVLogError("remove error happened");
    }
  }
  if (ec) AVLogError("remove error happened");
}

bool AVCacheManager::clearAllCache() {
  auto cache = sharedInstance();
  bool ok = false;
  // Waiting on the queue means every write queued before this call lands first and is then
  // removed.
  cache->cacheQueue_->sync([&] { ok = cache->removeAll(); });
  return ok;
}

void AVCacheManager::clearCacheMoreThanDays(int days) {
  auto cache = sharedInstance();
  // The multiplication is done in double, so a large day count cannot overflow an int; for
  // example, 2 days gives 172800 seconds.
  cache->cacheQueue_->sync([&] { cache->removeOlderThan(days * 86400.0); });
}

}  // namespace orvik
