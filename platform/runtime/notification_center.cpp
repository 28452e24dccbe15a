/*
 * Keeps a mutex-guarded list of observer entries, each pointing at a shared Slot that holds the
 * callback and a removed flag. post copies the matching slots under the lock and calls them
 * outside it, checking each flag just before the call. Removal sets the flag, so a removal made
 * during a post stops any later call to that observer.
 */
#include "platform/runtime/notification_center.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers may be removed by objects that outlive
  // static destruction order.
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name,
                                                          Observer observer,
                                                          const void* object) {
  // Returns before issuing a token; since next_ starts at 1, token 0 never names a real observer.
  if (!observer) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  const Token token = next_++;
  entries_.push_back({token, name, object, std::make_shared<Slot>(std::move(observer))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  // Declared before the lock guard, so it is destroyed after the guard unlocks and the observer's
  // captures are released without mu_ held.
  std::shared_ptr<Slot> removed;  // released outside the lock
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.token == token; });
  if (it == entries_.end()) return;
  it->slot->removed = true;
  removed = std::move(it->slot);
  entries_.erase(it);
}

void NotificationCenter::post(const std::string& name, const void* object,
                              Dictionary userInfo) {
  std::vector<std::shared_ptr<Slot>> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Entry& e : entries_) {
      // Slots are copied as shared pointers, so an observer removed during this post stays alive
      // until the post ends.
      if (e.name == name && (e.object == nullptr || e.object == object)) targets.push_back(e.slot);
    }
  }
  const Notification note{name, object, std::move(userInfo)};
  for (const auto& slot : targets) {
    if (!slot->removed) slot->observer(note);
  }
}

void NotificationCenter::removeAll() {
  std::vector<Entry> removed;  // released outside the lock
  std::lock_guard<std::mutex> lock(mu_);
  for (Entry& e : entries_) e.slot->removed = true;
  removed.swap(entries_);
}

}  // namespace platform
