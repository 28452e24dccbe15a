// The notification centre: observers by name, called synchronously on the
// posting thread in the order they were added. Observers are called without
// the centre's lock held, so they may post, add and remove freely.
#ifndef ORVIK_PLATFORM_RUNTIME_NOTIFICATION_CENTER_H_
#define ORVIK_PLATFORM_RUNTIME_NOTIFICATION_CENTER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

struct Notification {
  std::string name;
  // The posting object, identified by address only (may be null).
  const void* object = nullptr;
  Dictionary userInfo;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using Token = uint64_t;

  static NotificationCenter& defaultCenter();

  // `object` null observes every sender. Returns a token for removal (never
  // 0). An empty observer is ignored and gets token 0.
  Token addObserver(const std::string& name, Observer observer,
                    const void* object = nullptr);
  // Unknown tokens are ignored. An observer removed while a post is under way
  // (by an earlier observer of the same post, say the one that owns it) is
  // not called any more, so an owner can remove its observer and go away.
  // Removal does not wait for a call already running on another thread.
  void removeObserver(Token token);
  // Observers added while posting take effect for later posts.
  void post(const std::string& name, const void* object = nullptr,
            Dictionary userInfo = {});
  void removeAll();

 private:
  struct Slot {
    explicit Slot(Observer o) : observer(std::move(o)) {}
    Observer observer;
    std::atomic<bool> removed{false};
  };
  struct Entry {
    Token token;
    std::string name;
    const void* object;
    std::shared_ptr<Slot> slot;
  };
  std::mutex mu_;
  // Guarded by mu_.
  std::vector<Entry> entries_;
  Token next_ = 1;
};

// Removes its observer when destroyed.
class ScopedObserver {
 public:
  ScopedObserver() = default;
  ScopedObserver(NotificationCenter& center, NotificationCenter::Token token)
      : center_(&center), token_(token) {}
  ~ScopedObserver() { reset(); }
  ScopedObserver(ScopedObserver&& o) noexcept : center_(o.center_), token_(o.token_) {
    o.center_ = nullptr;
  }
  ScopedObserver& operator=(ScopedObserver&& o) noexcept {
    if (this != &o) {
      reset();
      center_ = o.center_;
      token_ = o.token_;
      o.center_ = nullptr;
    }
    return *this;
  }
  void reset() {
    if (center_) center_->removeObserver(token_);
    center_ = nullptr;
  }

 private:
  NotificationCenter* center_ = nullptr;
  NotificationCenter::Token token_ = 0;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_NOTIFICATION_CENTER_H_
