// Device time. Everything in the system reads time from the device clock: the
// demo and interactive runs use the system clock, tests and scripts the manual
// clock, which only moves when told to.
#ifndef ORVIK_PLATFORM_RUNTIME_CLOCK_H_
#define ORVIK_PLATFORM_RUNTIME_CLOCK_H_

#include <atomic>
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

class ManualClock final : public Clock {
 public:
  // Starts at 2026-01-01 00:00:00 UTC unless told otherwise, so that runs are
  // reproducible.
  static constexpr double kDefaultStart = 1767225600.0;
  explicit ManualClock(double start = kDefaultStart) : now_(start) {}
  double now() const override { return now_.load(); }
  bool isManual() const override { return true; }
  // Moving backwards is ignored: device time never runs back.
  void setNow(double t);
  void advance(double seconds) { setNow(now() + seconds); }

 private:
  std::atomic<double> now_;
};

// The process's device clock. Defaults to a SystemClock until a host (the
// command line, a test fixture) installs another.
Clock& DeviceClock();
void SetDeviceClock(std::shared_ptr<Clock> clock);
std::shared_ptr<Clock> DeviceClockPtr();

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_CLOCK_H_
