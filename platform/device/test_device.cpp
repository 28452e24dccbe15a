/*
 * Sets up a process-wide test environment. The constructor makes a manual clock the device clock
 * and the main run loop's clock, turns off log echo, and replaces all trace sinks with one that
 * records events into events_. It then creates a temporary device and makes it current. The
 * destructor clears the shared application and current device, removes its sink, resets the run
 * loop and restores the previous device clock. A setup failure prints the error and aborts.
 */
#include "platform/device/test_device.h"

#include <cstdio>
#include <cstdlib>

#include "platform/runtime/run_loop.h"

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& what, const Error& error) {
  std::fprintf(stderr, "TestDevice: %s: %s\n", what.c_str(), error.localizedDescription().c_str());
  std::abort();
}

}  // namespace

TestDevice::TestDevice() : TestDevice(Options{}) {}

// previousClock_ is captured in the initializer, before SetDeviceClock replaces it.
TestDevice::TestDevice(Options options)
    : clock_(std::make_shared<ManualClock>(options.startTime)), previousClock_(DeviceClockPtr()) {
  SetDeviceClock(clock_);
  RunLoop::ResetMain(clock_);
  SetLogEcho(false);
  // Sinks left by earlier code are removed, so only this object's sink receives events.
  Trace::shared().removeAllSinks();
  sink_ = Trace::shared().addSink([this](const TraceEvent& event) {
    std::lock_guard lock(mu_);
    events_.push_back(event);
  });
  auto device = Device::CreateTemporary();
  if (!device) Fail("cannot create the device", device.error());
  device_ = *device;
  // The version is set only when it differs from the one the new device already reports.
  if (options.systemVersion != device_->systemVersion()) {
    if (auto set = device_->setSystemVersion(options.systemVersion); !set.ok())
      Fail("cannot set the system version", set.error());
  }
  Device::setCurrent(device_);
}

TestDevice::~TestDevice() {
  Application::setShared(nullptr);
  Device::setCurrent(nullptr);
  Trace::shared().removeSink(sink_);
  // Work still queued may refer to the device; a fresh loop drops it.
  RunLoop::ResetMain(clock_);
  SetDeviceClock(previousClock_);
  device_.reset();
}

std::shared_ptr<Application> TestDevice::installApp(Dictionary info) {
  auto app = device_->installApp(std::move(info));
  if (!app) Fail("cannot install the app", app.error());
  auto application = std::make_shared<Application>(device_, *app);
  // Each install replaces the previous shared application.
  Application::setShared(application);
  return application;
}

std::shared_ptr<Application> TestDevice::installApp(const std::filesystem::path& bundleDirectory) {
  auto app = device_->installApp(bundleDirectory);
  if (!app) Fail("cannot install the app", app.error());
  auto application = std::make_shared<Application>(device_, *app);
  Application::setShared(application);
  return application;
}

Dictionary TestDevice::AppInfo(const std::string& bundleIdentifier,
                               const std::vector<std::string>& urlSchemes,
                               const std::string& displayName) {
  Array schemes;
  for (const auto& s : urlSchemes) schemes.emplace_back(s);
  Dictionary info{{kCFBundleIdentifierKey, Value(bundleIdentifier)}};
  // An empty display name or scheme list leaves its key out. With schemes {"a","b"}, the
  // dictionary gets one URL type that holds both.
  if (!displayName.empty()) info.set(kCFBundleDisplayNameKey, Value(displayName));
  if (!schemes.empty())
    info.set(kCFBundleURLTypesKey,
             Value(Array{Value(Dictionary{{kCFBundleURLSchemesKey, Value(std::move(schemes))}})}));
  return info;
}

size_t TestDevice::runUntilIdle() { return RunLoop::main().runUntilIdle(); }

void TestDevice::advance(double seconds) { RunLoop::main().runFor(seconds); }

std::vector<TraceEvent> TestDevice::events(const std::string& event) const {
  std::lock_guard lock(mu_);
  // An empty kind returns every event.
  if (event.empty()) return events_;
  std::vector<TraceEvent> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e);
  return out;
}

void TestDevice::clearEvents() {
  std::lock_guard lock(mu_);
  events_.clear();
}

}  // namespace platform
