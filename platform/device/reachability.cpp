/*
 * Maps the device's network state to a reachability status. While started, it watches
 * kDeviceNetworkDidChangeNotification posted by this device. The host name plays no part in the
 * status. The observer compares each new status with lastStatus_ under mu_. Only when the status
 * differs does it call the callback and post kReachabilityChangedNotification.
 */
#include "platform/device/reachability.h"

#include "platform/device/device.h"

namespace platform {

namespace {

ReachabilityStatus StatusOf(NetworkState state) {
  switch (state) {
    case NetworkState::kWifi: return ReachabilityStatus::kReachableViaWiFi;
    case NetworkState::kCellular: return ReachabilityStatus::kReachableViaWWAN;
    case NetworkState::kOff: return ReachabilityStatus::kNotReachable;
  }
  return ReachabilityStatus::kNotReachable;
}

}  // namespace

const char* ReachabilityStatusName(ReachabilityStatus status) {
  switch (status) {
    case ReachabilityStatus::kNotReachable: return "not reachable";
    case ReachabilityStatus::kReachableViaWiFi: return "reachable via Wi-Fi";
    case ReachabilityStatus::kReachableViaWWAN: return "reachable via mobile data";
  }
  return "not reachable";
}

Reachability::Reachability(Device& device, std::string host)
    : device_(device), host_(std::move(host)), lastStatus_(StatusOf(device.networkState())) {}

Reachability::~Reachability() { stopNotifier(); }

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection(Device& device) {
  return std::unique_ptr<Reachability>(new Reachability(device, ""));
}

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(Device& device,
                                                                     const std::string& host) {
  return std::unique_ptr<Reachability>(new Reachability(device, host));
}

ReachabilityStatus Reachability::currentReachabilityStatus() const {
  return StatusOf(device_.networkState());
}

bool Reachability::startNotifier(Callback callback) {
  std::lock_guard lock(mu_);
  if (callback_) return false;
  callback_ = std::make_shared<Callback>(std::move(callback));
  lastStatus_ = currentReachabilityStatus();
  auto& center = NotificationCenter::defaultCenter();
  auto token = center.addObserver(
      kDeviceNetworkDidChangeNotification,
      [this](const Notification&) {
        std::shared_ptr<Callback> cb;
        // The status is read before mu_ is taken, and the callback and post run after mu_ is
        // released, so a callback that calls stopNotifier does not block on mu_.
        ReachabilityStatus now = currentReachabilityStatus();
        {
          std::lock_guard lock(mu_);
          // A notification that leaves the status unchanged, such as Wi-Fi to Wi-Fi, is dropped.
          if (!callback_ || now == lastStatus_) return;
          lastStatus_ = now;
          cb = callback_;
        }
        // An empty Callback given to startNotifier is skipped, but the notification is still
        // posted.
        if (*cb) (*cb)(now);
        NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this);
      },
      &device_);
  observer_ = ScopedObserver(center, token);
  return true;
}

void Reachability::stopNotifier() {
  ScopedObserver observer;
  {
    std::lock_guard lock(mu_);
    observer = std::move(observer_);
    callback_.reset();
  }
  // Removing outside the lock: an observer running now may be waiting for it.
}

}  // namespace platform
