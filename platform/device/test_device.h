// A device for tests of every layer: a temporary device directory, a manual
// clock as the device clock, a fresh main run loop on the calling thread, and
// a trace that is recorded instead of printed. While it lives it is
// Device::current(); on destruction it puts back an empty process (no current
// device or application, no trace sinks) and removes the directory.
//
//   platform::TestDevice td;
//   auto app = td.installApp(info);            // becomes Application::shared()
//   app->openURL("wx123://...");
//   td.advance(1.0);
//   EXPECT_EQ(td.events("open-url").size(), 1u);
#ifndef ORVIK_PLATFORM_DEVICE_TEST_DEVICE_H_
#define ORVIK_PLATFORM_DEVICE_TEST_DEVICE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/application.h"
#include "platform/device/device.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/trace.h"

namespace platform {

class TestDevice {
 public:
  struct Options {
    double startTime = ManualClock::kDefaultStart;
    std::string systemVersion = Device::kDefaultSystemVersion;
  };
  TestDevice();
  explicit TestDevice(Options options);
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  Device& device() const { return *device_; }
  const std::shared_ptr<Device>& devicePtr() const { return device_; }
  ManualClock& clock() const { return *clock_; }

  // Installs an app from an info dictionary (or a bundle directory) and makes
  // it Application::shared(). Aborts the test program when installation
  // fails, since nothing after it could mean anything.
  std::shared_ptr<Application> installApp(Dictionary info);
  std::shared_ptr<Application> installApp(const std::filesystem::path& bundleDirectory);
  // An info dictionary with the identifier and the URL schemes.
  static Dictionary AppInfo(const std::string& bundleIdentifier,
                            const std::vector<std::string>& urlSchemes = {},
                            const std::string& displayName = "");

  // Runs the main run loop: what is due now, or for `seconds` of device time.
  size_t runUntilIdle();
  void advance(double seconds);

  // Trace events recorded so far, all or of one kind.
  std::vector<TraceEvent> events(const std::string& event = "") const;
  void clearEvents();

 private:
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Clock> previousClock_;
  std::shared_ptr<Device> device_;
  int sink_ = 0;
  mutable std::mutex mu_;
  std::vector<TraceEvent> events_;  // guarded by mu_
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_TEST_DEVICE_H_
