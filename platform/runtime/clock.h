// Device time. Everything in the system reads time from the device clock: the
// demo and interactive runs use the system clock, tests and scripts the manual
// clock, which only moves when told to.
#ifndef ORVIK_PLATFORM_RUNTIME_CLOCK_H_
#define ORVIK_PLATFORM_RUNTIME_CLOCK_H_

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC. Thread-safe.
  virtual double now() const = 0;
  virtual bool isManual() const = 0;
};

class SystemClock final : public Clock {
 public:
  double now() const override;
  bool isManual() const override { return false; }
};

// Manual time moves in whole microseconds. Seconds as doubles do not add up
// exactly (ten steps of 0.1 fall short of 1.0), so the clock and the run loop
// keep integer microseconds: a timer due after 1 s fires on the tenth
// runFor(0.1), and a timer at 3 x 0.1 s ties with a task delayed by 0.3 s.
class ManualClock final : public Clock {
 public:
  // Starts at 2026-01-01 00:00:00 UTC unless told otherwise, so that runs are
  // reproducible.
  static constexpr double kDefaultStart = 1767225600.0;
  explicit ManualClock(double start = kDefaultStart);
  double now() const override;
  bool isManual() const override { return true; }
  // Moving backwards is ignored: device time never runs back. Non-finite
  // times are ignored too.
  void setNow(double t);
  void advance(double seconds) { setNow(now() + seconds); }

  // The same time in whole microseconds, for code that must compare times
  // exactly (the run loop).
  int64_t micros() const { return micros_.load(); }
  void setMicros(int64_t micros);

 private:
  std::atomic<int64_t> micros_;
};

// Conversions between seconds and whole microseconds. Out-of-range and
// infinite values saturate; NaN becomes 0.
int64_t SecondsToMicros(double seconds);
double MicrosToSeconds(int64_t micros);

// The process's device clock. Defaults to a SystemClock until a host (the
// command line, a test fixture) installs another.
//
// DeviceClock() is a stable handle that always reads the clock installed at
// the moment of the call, so a reference kept across SetDeviceClock follows
// the new clock. DeviceClockPtr() is the installed clock itself (needed to
// move a manual clock or to give a run loop its clock). Installing null
// restores a SystemClock.
Clock& DeviceClock();
void SetDeviceClock(std::shared_ptr<Clock> clock);
std::shared_ptr<Clock> DeviceClockPtr();

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_CLOCK_H_
