// The notification centre: observers by name, called synchronously on the
// posting thread in the order they were added.
#ifndef ORVIK_PLATFORM_RUNTIME_NOTIFICATION_CENTER_H_
#define ORVIK_PLATFORM_RUNTIME_NOTIFICATION_CENTER_H_

#include <cstdint>
#include <functional>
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

  // `object` null observes every sender. Returns a token for removal.
  Token addObserver(const std::string& name, Observer observer,
                    const void* object = nullptr);
  void removeObserver(Token token);
  // Observers added or removed while posting take effect for later posts.
  void post(const std::string& name, const void* object = nullptr,
            Dictionary userInfo = {});
  void removeAll();

 private:
  struct Entry {
    Token token;
    std::string name;
    const void* object;
    std::shared_ptr<Observer> observer;
  };
  std::mutex mu_;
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
