// The main run loop: tasks, delayed tasks and repeating timers on device time.
//
// Under the manual clock the loop is deterministic: time only moves inside
// runFor/advance/runUntil, which step the clock to each due timer in turn and
// run everything that became due, in order of due time (ties in order of
// posting). Work that other threads post (dispatch queues, HTTP) runs on the
// loop's thread when the loop runs.
#ifndef ORVIK_PLATFORM_RUNTIME_RUN_LOOP_H_
#define ORVIK_PLATFORM_RUNTIME_RUN_LOOP_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/runtime/clock.h"

namespace platform {

using Task = std::function<void()>;
using TimerId = uint64_t;

class RunLoop {
 public:
  explicit RunLoop(std::shared_ptr<Clock> clock);
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The process's main loop (created on first use with the device clock).
  static RunLoop& main();
  // Replaces the main loop (hosts and test fixtures); the thread that calls
  // this becomes the loop's thread.
  static void ResetMain(std::shared_ptr<Clock> clock);

  Clock& clock() const { return *clock_; }
  double now() const { return clock_->now(); }

  // All thread-safe.
  void post(Task task);
  TimerId postDelayed(double delaySeconds, Task task);
  // A timer firing every `interval` seconds (first after one interval); it
  // keeps firing until cancelled. Returns an id for cancel().
  TimerId addRepeatingTimer(double interval, Task task);
  // Cancels a delayed task or timer; false when it already ran or is unknown.
  bool cancel(TimerId id);

  // True on the loop's thread.
  bool isLoopThread() const;

  // Runs every task that is due now (including tasks they post that are due
  // now). Returns how many ran. Never moves the clock.
  size_t runUntilIdle();
  // Runs until `done` returns true or `maxSeconds` of device time passed.
  // Under the manual clock the clock is moved to each next due timer; while
  // other threads hold outstanding work (see WorkScope) it waits for them
  // in wall time (at most `wallLimitSeconds`) before moving the clock.
  bool runUntil(const std::function<bool()>& done, double maxSeconds,
                double wallLimitSeconds = 30.0);
  // Runs for a span of device time: under the manual clock this advances the
  // clock by exactly `seconds`, firing timers in order on the way.
  void runFor(double seconds);

  // Outstanding work on other threads that will post back to this loop. While
  // any is outstanding, runUntil/runFor under the manual clock wait for it
  // before moving device time, so results arrive at the device time they
  // were started (as if the network were instant).
  void beginWork();
  void endWork();
  int outstandingWork() const;

  size_t pendingCount() const;

 private:
  struct Entry {
    double due;
    uint64_t seq;
    TimerId id;
    double interval;  // > 0 for repeating timers
    Task task;
  };
  bool runOneDue();
  std::optional<double> nextDue() const;

  std::shared_ptr<Clock> clock_;
  std::thread::id thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_.
  std::multimap<std::pair<double, uint64_t>, Entry> queue_;
  uint64_t nextSeq_ = 1;
  int outstanding_ = 0;
};

// Holds one unit of outstanding work on a loop for its lifetime.
class WorkScope {
 public:
  explicit WorkScope(RunLoop& loop) : loop_(&loop) { loop_->beginWork(); }
  ~WorkScope() {
    if (loop_) loop_->endWork();
  }
  WorkScope(WorkScope&& o) noexcept : loop_(o.loop_) { o.loop_ = nullptr; }
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  RunLoop* loop_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_RUN_LOOP_H_
