#include "platform/runtime/clock.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace platform {

namespace {

constexpr int64_t kMaxMicros = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinMicros = std::numeric_limits<int64_t>::min();

struct DeviceClockSlot {
  std::mutex mu;
  std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
};

DeviceClockSlot& Slot() {
  // Never destroyed: worker threads may still read the clock while the
  // process exits.
  static DeviceClockSlot* slot = new DeviceClockSlot;
  return *slot;
}

// What DeviceClock() hands out: forwards to whichever clock is installed now.
class InstalledClock final : public Clock {
 public:
  double now() const override { return DeviceClockPtr()->now(); }
  bool isManual() const override { return DeviceClockPtr()->isManual(); }
};

}  // namespace

int64_t SecondsToMicros(double seconds) {
  if (std::isnan(seconds)) return 0;
  double us = std::round(seconds * 1e6);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (us >= 9223372036854775808.0) return kMaxMicros;
  if (us <= -9223372036854775808.0) return kMinMicros;
  return static_cast<int64_t>(us);
}

double MicrosToSeconds(int64_t micros) { return static_cast<double>(micros) / 1e6; }

double SystemClock::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(double start) : micros_(SecondsToMicros(start)) {}

double ManualClock::now() const { return MicrosToSeconds(micros_.load()); }

void ManualClock::setNow(double t) {
  if (!std::isfinite(t)) return;
  setMicros(SecondsToMicros(t));
}

void ManualClock::setMicros(int64_t micros) {
  int64_t current = micros_.load();
  while (micros > current && !micros_.compare_exchange_weak(current, micros)) {
  }
}

Clock& DeviceClock() {
  static InstalledClock* installed = new InstalledClock;
  return *installed;
}

void SetDeviceClock(std::shared_ptr<Clock> clock) {
  if (!clock) clock = std::make_shared<SystemClock>();
  std::shared_ptr<Clock> old;
  {
    std::lock_guard<std::mutex> lock(Slot().mu);
    old = std::move(Slot().clock);
    Slot().clock = std::move(clock);
  }
  // `old` is released here, outside the lock.
}

std::shared_ptr<Clock> DeviceClockPtr() {
  std::lock_guard<std::mutex> lock(Slot().mu);
  return Slot().clock;
}

}  // namespace platform
