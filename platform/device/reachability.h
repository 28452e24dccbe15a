// Network reachability as the platform reports it, read from the device's
// network state: not reachable (off), via Wi-Fi, or via mobile data.
#ifndef ORVIK_PLATFORM_DEVICE_REACHABILITY_H_
#define ORVIK_PLATFORM_DEVICE_REACHABILITY_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime/notification_center.h"

namespace platform {

class Device;

enum class ReachabilityStatus { kNotReachable, kReachableViaWiFi, kReachableViaWWAN };
const char* ReachabilityStatusName(ReachabilityStatus status);

// Posted with the Reachability object whenever the status it watches changes.
inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

class Reachability {
 public:
  using Callback = std::function<void(ReachabilityStatus)>;

  // For a host name or the internet at large: on the simulated device every
  // host is reachable exactly when the network is on. The device must outlive
  // the object (it is not owned).
  static std::unique_ptr<Reachability> reachabilityForInternetConnection(Device& device);
  static std::unique_ptr<Reachability> reachabilityWithHostName(Device& device,
                                                                const std::string& host);
  ~Reachability();

  const std::string& hostName() const { return host_; }
  ReachabilityStatus currentReachabilityStatus() const;
  bool isReachable() const {
    return currentReachabilityStatus() != ReachabilityStatus::kNotReachable;
  }

  // Starts watching: each change of status calls `callback` (if given) and
  // posts kReachabilityChangedNotification, on the thread that changed the
  // network state. Returns false when already started.
  bool startNotifier(Callback callback = {});
  void stopNotifier();

 private:
  Reachability(Device& device, std::string host);

  Device& device_;
  const std::string host_;
  std::mutex mu_;
  ScopedObserver observer_;            // guarded by mu_
  ReachabilityStatus lastStatus_;      // guarded by mu_
  std::shared_ptr<Callback> callback_; // guarded by mu_
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_REACHABILITY_H_
