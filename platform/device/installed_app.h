// An app installed on the device: its bundle, the URL schemes it declares and
// the handler its host sets to receive URLs that other apps open in it.
#ifndef ORVIK_PLATFORM_DEVICE_INSTALLED_APP_H_
#define ORVIK_PLATFORM_DEVICE_INSTALLED_APP_H_

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/device/bundle.h"

namespace platform {

class InstalledApp : public std::enable_shared_from_this<InstalledApp> {
 public:
  // (url text, the opening app's bundle identifier) -> whether the app
  // handled it. Called on the main run loop.
  using OpenURLHandler =
      std::function<bool(const std::string& url, const std::string& sourceBundleIdentifier)>;

  explicit InstalledApp(std::shared_ptr<Bundle> bundle);

  const std::string& bundleIdentifier() const { return identifier_; }
  std::shared_ptr<Bundle> bundle() const;
  std::vector<std::string> urlSchemes() const;
  // Case-insensitive, as the phone matches schemes.
  bool declaresURLScheme(std::string_view scheme) const;

  // URLs opened while the app had no handler (it was not running) wait and
  // are handed over, in order and from the main run loop, once a handler is
  // set: the phone launches an app with the URL that opened it.
  void setOpenURLHandler(OpenURLHandler handler);
  bool hasOpenURLHandler() const;
  size_t waitingURLCount() const;

 private:
  friend class Device;
  void replaceBundle(std::shared_ptr<Bundle> bundle);
  // Runs on the main run loop: calls the handler or keeps the URL waiting.
  void deliver(const std::string& url, const std::string& source);
  void postWaitingURLs();

  const std::string identifier_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::shared_ptr<Bundle> bundle_;
  std::shared_ptr<OpenURLHandler> handler_;
  std::deque<std::pair<std::string, std::string>> waiting_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_INSTALLED_APP_H_
