// Everything one running process of an app keeps "process-wide": the cloud
// client and its cache, scheduler and offline store, the bridges'
// registrations, the launch state, and whatever later subsystems add.
//
// On the phone that state dies with the process. Here one host process runs
// many app processes one after another (a test per device, `terminate` then
// `launch` in a script), so the state hangs off the running
// platform::Application instead of living in statics: a new context per app
// process, released when the app terminates or goes away. The class-level
// entry points of the libraries above (`sharedInstance`, `registerApp:`, ...)
// are look-ups into AppContext::Current().
//
// A service is any class; it is made on first use, by
// `static std::shared_ptr<T> CreateInContext(AppContext&)` when the class
// has one, otherwise by its default constructor. Services are released in the
// reverse order of their creation, so a service made while making another
// (a dependency) outlives it. Thread-safe.
#ifndef ORVIK_PLATFORM_DEVICE_APP_CONTEXT_H_
#define ORVIK_PLATFORM_DEVICE_APP_CONTEXT_H_

#include <concepts>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace platform {

class Application;

class AppContext {
 public:
  // `application` may be empty: a detached context, see Current().
  explicit AppContext(std::weak_ptr<Application> application);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // The context of the running app (Application::shared()). Without one,
  // the current device's host context (code running on the device outside
  // any app: a host, a test that installs no app), released with the
  // device. Without a device either, a fresh detached context that nobody
  // else sees: its services belong to the caller that holds them.
  static std::shared_ptr<AppContext> Current();

  // The app this context belongs to; null when detached or once the app is
  // gone.
  std::shared_ptr<Application> application() const { return application_.lock(); }

  template <typename T>
  std::shared_ptr<T> get() {
    std::lock_guard lock(mu_);
    if (auto found = findLocked(typeid(T))) return std::static_pointer_cast<T>(found);
    std::shared_ptr<T> made;
    if constexpr (requires(AppContext& c) {
                    { T::CreateInContext(c) } -> std::convertible_to<std::shared_ptr<T>>;
                  }) {
      made = T::CreateInContext(*this);
    } else {
      made = std::make_shared<T>();
    }
    // Making it may have made (and stored) it already, through a cycle of
    // look-ups; the first one stored wins.
    if (auto found = findLocked(typeid(T))) return std::static_pointer_cast<T>(found);
    services_.emplace_back(std::type_index(typeid(T)), made);
    return made;
  }

  // The service when it has been made; null otherwise. Never makes one.
  template <typename T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mu_);
    return std::static_pointer_cast<T>(findLocked(typeid(T)));
  }

  // Releases every service (newest first), as the end of the app's process
  // does. Later get() calls make new ones.
  void clear();

 private:
  std::shared_ptr<void> findLocked(const std::type_info& type) const;

  const std::weak_ptr<Application> application_;
  // Recursive: making a service looks up the services it depends on.
  mutable std::recursive_mutex mu_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> services_;  // guarded by mu_
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_APP_CONTEXT_H_
