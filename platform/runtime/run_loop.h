// The main run loop: tasks, delayed tasks and repeating timers on device time.
//
// Under the manual clock the loop is deterministic: time only moves inside
// runFor/runUntil, which step the clock to each due timer in turn and run
// everything that became due, in order of due time (ties in order of
// posting; a repeating timer keeps the place it got when it was added), with
// the clock reading exactly the due time while each runs.
// Work that other threads post (dispatch queues, HTTP) runs on the loop's
// thread when the loop runs.
//
// Under the system clock runFor/runUntil wait in real time on a condition
// variable until the next timer is due or another thread posts.
//
// Times are kept in whole microseconds (see ManualClock), so delays that are
// decimal fractions of a second add up exactly.
#ifndef ORVIK_PLATFORM_RUNTIME_RUN_LOOP_H_
#define ORVIK_PLATFORM_RUNTIME_RUN_LOOP_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/runtime/clock.h"

namespace platform {

using Task = std::function<void()>;
using TimerId = uint64_t;

class RunLoop {
 public:
  explicit RunLoop(std::shared_ptr<Clock> clock);
  // Pending tasks are destroyed without running. Other threads must not use
  // a loop that is being destroyed (the main loop is never destroyed; see
  // ResetMain).
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The process's main loop (created on first use with the device clock; the
  // thread that first asks becomes its thread).
  static RunLoop& main();
  // Replaces the main loop (hosts and test fixtures); the thread that calls
  // this becomes the loop's thread. Null means the current device clock.
  //
  // The replaced loop is retired, not destroyed, because other threads may
  // still hold it (WorkScopes, references taken from main()): its pending
  // tasks are dropped at once, and tasks posted to it later are dropped on
  // the posting thread.
  static void ResetMain(std::shared_ptr<Clock> clock);

  Clock& clock() const { return *clock_; }
  double now() const { return clock_->now(); }

  // All thread-safe. Empty tasks are ignored (postDelayed then returns 0).
  void post(Task task);
  // Negative or NaN delays mean "now"; an infinite delay never comes due.
  TimerId postDelayed(double delaySeconds, Task task);
  // A timer firing every `interval` seconds (first after one interval); it
  // keeps firing until cancelled. Returns an id for cancel(), or 0 (nothing
  // scheduled) when `interval` is not at least one microsecond.
  //
  // Firing n is due at start + n * interval. Under the manual clock every
  // firing happens, each at its own due time when runFor/runUntil step the
  // clock (a jump of several intervals fires each one in turn). Under the
  // system clock firings missed while the loop was busy are skipped, as a
  // phone's timers do.
  TimerId addRepeatingTimer(double interval, Task task);
  // Cancels a delayed task or timer; false when it already ran or is unknown.
  // A timer may cancel itself from its own task.
  bool cancel(TimerId id);

  // True on the loop's thread.
  bool isLoopThread() const;

  // Runs every task that is due now (including tasks they post that are due
  // now). Returns how many ran. Never moves the clock.
  size_t runUntilIdle();
  // Runs until `done` returns true or `maxSeconds` of device time passed;
  // returns whether `done` holds. `done` (may be empty: never) is checked
  // before each task and whenever the loop wakes.
  // Under the manual clock the clock is moved to each next due timer; while
  // other threads hold outstanding work (see WorkScope) it waits for them
  // in wall time (at most `wallLimitSeconds`) before moving the clock. When
  // the wall limit passes, a line goes to standard error and the loop stops
  // waiting for that work for the rest of the call. If nothing is pending
  // at all and `maxSeconds` is infinite, it returns instead of moving the
  // clock to infinity.
  bool runUntil(const std::function<bool()>& done, double maxSeconds,
                double wallLimitSeconds = 30.0);
  // Runs for a span of device time: under the manual clock this advances the
  // clock by exactly `seconds`, firing timers in order on the way.
  void runFor(double seconds);

  // Outstanding work on other threads that will post back to this loop. While
  // any is outstanding, runUntil/runFor under the manual clock wait for it
  // before moving device time, so results arrive at the device time they
  // were started (as if the network were instant).
  //
  // Work that itself waits for device time (a background task blocked on a
  // timer of this loop) must not hold a WorkScope while it waits: the loop
  // would wait for it instead of moving the clock, until the wall limit.
  void beginWork();
  // An endWork without a matching beginWork is ignored.
  void endWork();
  int outstandingWork() const;

  // Tasks, delayed tasks and timers waiting to run.
  size_t pendingCount() const;

  // Things that end on device time and that a settle waits for (a running
  // animation, a page load, a menu sequence), unlike a repeating timer that
  // never ends. Main-loop timers bring their end; settle() moves the clock to
  // them. An endPending without a matching beginPending is ignored.
  void beginPending();
  void endPending();
  int pendingHolds() const;

  // The one way to let everything in progress finish: runs until no task is
  // due, no background work is outstanding and no pending hold is left.
  // Background work is waited for first (at the device time it started, as
  // if the network were instant), bounded only by `wallLimitSeconds` as a
  // safety net; device time then moves (to each next timer in turn) only
  // while holds remain, at most `maxSeconds` of it: 0 lets what is due now
  // and all background work finish without moving the clock. Returns whether
  // everything settled.
  static constexpr double kDefaultSettleSeconds = 600;
  bool settle(double maxSeconds = kDefaultSettleSeconds, double wallLimitSeconds = 60);

 private:
  // Due time in microseconds, then posting order.
  using Key = std::pair<int64_t, uint64_t>;
  struct Entry {
    TimerId id = 0;           // 0 for plain posted tasks (not cancellable)
    int64_t start = 0;        // repeating timers: firing n is due at
    int64_t interval = 0;     //   start + n * interval (interval > 0)
    int64_t fired = 0;
    std::shared_ptr<Task> task;
  };

  // Takes the first due task (rescheduling a repeating timer before it runs,
  // so that it can cancel itself) and runs it. False when nothing is due.
  bool runOneDue();
  int64_t nowMicros() const;
  // Guarded by mu_ (the *Locked helpers expect it held).
  std::optional<int64_t> nextDueLocked() const;
  // `seq` 0 takes the next posting number.
  void insertLocked(int64_t due, Entry entry, uint64_t seq = 0);
  bool runUntilManual(ManualClock& clock, const std::function<bool()>& done,
                      double maxSeconds, double wallLimitSeconds);
  bool runUntilReal(const std::function<bool()>& done, double maxSeconds);
  void retire();

  // Constant after construction.
  std::shared_ptr<Clock> clock_;
  ManualClock* manual_;  // clock_ when it is a ManualClock, else null
  std::thread::id thread_;

  mutable std::mutex mu_;
  std::condition_variable cv_;  // signalled on post, timer and endWork
  // Guarded by mu_.
  std::map<Key, Entry> queue_;
  std::unordered_map<TimerId, Key> timers_;  // cancellable entries
  uint64_t nextSeq_ = 1;
  TimerId nextId_ = 1;
  uint64_t generation_ = 0;  // bumped by every insertion and endWork
  int outstanding_ = 0;
  int holds_ = 0;
  bool retired_ = false;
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

// Holds one pending thing on a loop for its lifetime (see beginPending).
class PendingScope {
 public:
  explicit PendingScope(RunLoop& loop) : loop_(&loop) { loop_->beginPending(); }
  ~PendingScope() {
    if (loop_) loop_->endPending();
  }
  PendingScope(PendingScope&& o) noexcept : loop_(o.loop_) { o.loop_ = nullptr; }
  PendingScope(const PendingScope&) = delete;
  PendingScope& operator=(const PendingScope&) = delete;

 private:
  RunLoop* loop_;
};

// Installs a fresh manual clock (at `start`) as the device clock and a fresh
// main loop on it, owned by the calling thread: the usual first step of a
// test or of a scripted run.
std::shared_ptr<ManualClock> InstallManualClock(double start = ManualClock::kDefaultStart);

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_RUN_LOOP_H_
