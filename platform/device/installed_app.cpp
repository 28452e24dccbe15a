/*
 * Holds one installed app's bundle, matches its URL schemes case-insensitively, and routes opened
 * URLs to the host's handler; bundle_, handler_ and waiting_ are guarded by mu_. deliver either
 * calls the handler at once or queues the URL in waiting_. Setting a handler posts postWaitingURLs
 * to the main run loop, and that task drains the queue in arrival order.
 */
#include "platform/device/installed_app.h"

#include "platform/foundation/text.h"
#include "platform/runtime/run_loop.h"

namespace platform {

// identifier_ is declared before bundle_, so it is read from the bundle before the pointer is
// moved out.
InstalledApp::InstalledApp(std::shared_ptr<Bundle> bundle)
    : identifier_(bundle->bundleIdentifier()), bundle_(std::move(bundle)) {}

std::shared_ptr<Bundle> InstalledApp::bundle() const {
  std::lock_guard lock(mu_);
  return bundle_;
}

void InstalledApp::replaceBundle(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(mu_);
  bundle_ = std::move(bundle);
}

std::vector<std::string> InstalledApp::urlSchemes() const { return bundle()->urlSchemes(); }

bool InstalledApp::declaresURLScheme(std::string_view scheme) const {
  if (scheme.empty()) return false;
  std::string wanted = ToLower(scheme);
  for (const auto& s : urlSchemes())
    if (ToLower(s) == wanted) return true;
  return false;
}

void InstalledApp::setOpenURLHandler(OpenURLHandler handler) {
  {
    std::lock_guard lock(mu_);
    // An empty function is stored as null, so it counts as having no handler.
    handler_ = handler ? std::make_shared<OpenURLHandler>(std::move(handler)) : nullptr;
  }
  postWaitingURLs();
}

bool InstalledApp::hasOpenURLHandler() const {
  std::lock_guard lock(mu_);
  return handler_ != nullptr;
}

size_t InstalledApp::waitingURLCount() const {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

void InstalledApp::postWaitingURLs() {
  std::weak_ptr<InstalledApp> weak = weak_from_this();
  RunLoop::main().post([weak] {
    // The task holds only a weak pointer, so if the app is destroyed before the loop runs the
    // task, the task does nothing.
    auto self = weak.lock();
    if (!self) return;
    // Each URL is popped under the lock and handled outside it, so a handler that calls back into
    // this object does not block on mu_. The loop ends once the queue is empty or the handler has
    // been cleared.
    for (;;) {
      std::shared_ptr<OpenURLHandler> handler;
      std::pair<std::string, std::string> next;
      {
        std::lock_guard lock(self->mu_);
        if (!self->handler_ || self->waiting_.empty()) return;
        handler = self->handler_;
        next = std::move(self->waiting_.front());
        self->waiting_.pop_front();
      }
      (*handler)(next.first, next.second);
    }
  });
}

void InstalledApp::deliver(const std::string& url, const std::string& source) {
  std::shared_ptr<OpenURLHandler> handler;
  {
    std::lock_guard lock(mu_);
    // URLs that arrived earlier and still wait go first, keeping the order.
    if (!handler_ || !waiting_.empty()) {
      waiting_.emplace_back(url, source);
      // With a handler but earlier URLs still queued, control falls through to posting a drain, so
      // this URL runs after those URLs.
      if (!handler_) return;
    } else {
      handler = handler_;
    }
  }
  if (handler) {
    (*handler)(url, source);
    return;
  }
  postWaitingURLs();
}

}  // namespace platform
