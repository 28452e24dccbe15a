/*
 * Builds and empties per-process service registries. Current() uses the running app's context,
 * otherwise the device's host context, otherwise a new detached one. clear() takes the registry
 * out under the lock but destroys the services only after releasing it.
 */
#include "platform/device/app_context.h"

#include "platform/device/application.h"
#include "platform/device/device.h"

namespace platform {

AppContext::AppContext(std::weak_ptr<Application> application)
    : application_(std::move(application)) {}

AppContext::~AppContext() { clear(); }

std::shared_ptr<AppContext> AppContext::Current() {
  if (auto app = Application::shared()) return app->context();
  if (auto device = Device::current()) return device->hostContext();
  return std::make_shared<AppContext>(std::weak_ptr<Application>());
}

void AppContext::clear() {
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> services;
  {
    std::lock_guard lock(mu_);
    // After the swap, services_ is empty, so get() calls made from a service's destructor build
    // new services. The taken vector is popped from the back, which releases the newest service
    // first.
    services.swap(services_);
  }
  // Outside the lock: a service's destructor may still look up the context.
  while (!services.empty()) services.pop_back();
}

// Linear scan by type_index, and the caller must hold mu_. Because get() stores a type only when
// this scan finds nothing, each type appears at most once.
std::shared_ptr<void> AppContext::findLocked(const std::type_info& type) const {
  std::type_index key(type);
  for (const auto& [index, service] : services_)
    if (index == key) return service;
  return nullptr;
}

}  // namespace platform
