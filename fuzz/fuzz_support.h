// What the harnesses share: the input as the platform's bytes, a split of an
// input into a first line and the rest, a simulated phone kept for the whole
// run, and a way to stop the run with a message when a decoder breaks a
// promise that no sanitizer can see.
#ifndef ORVIK_FUZZ_FUZZ_SUPPORT_H_
#define ORVIK_FUZZ_FUZZ_SUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/device/test_device.h"
#include "platform/foundation/value.h"

namespace orvik::fuzz {

inline platform::Data Bytes(const uint8_t* data, size_t size) {
  return platform::Data(data, data + size);
}

// Inputs that carry a URL and a pasteboard payload hold the URL on the first
// line and the payload after it.
inline std::pair<std::string, platform::Data> FirstLineAndRest(const uint8_t* data, size_t size) {
  size_t end = 0;
  while (end < size && data[end] != '\n') ++end;
  std::string line(reinterpret_cast<const char*>(data), end);
  const size_t rest = end < size ? end + 1 : size;
  return {std::move(line), platform::Data(data + rest, data + size)};
}

[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}

// One simulated phone for the whole run: making a device directory per input
// would be most of the work. Trace events are dropped after every input so a
// long run does not grow.
class Phone {
 public:
  static Phone& shared(const std::string& bundleIdentifier, const std::string& urlScheme) {
    static Phone phone(platform::TestDevice::AppInfo(bundleIdentifier, {urlScheme}, "Orvik"));
    return phone;
  }
  // The same with the app's whole info dictionary (URL types with names,
  // say); `info` is read on the first call only.
  static Phone& shared(const platform::Dictionary& info) {
    static Phone phone(info);
    return phone;
  }
  platform::TestDevice& device() { return device_; }
  void settle() {
    device_.runUntilIdle();
    device_.clearEvents();
  }

 private:
  explicit Phone(const platform::Dictionary& info) { device_.installApp(info); }
  platform::TestDevice device_;
};

}  // namespace orvik::fuzz

#endif  // ORVIK_FUZZ_FUZZ_SUPPORT_H_
