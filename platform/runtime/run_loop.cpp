#include "platform/runtime/run_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace platform {

namespace {

// A due time that never comes (infinite delays).
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// Real-time waits are cut into slices of at most an hour so that a huge
// device-time span never overflows the condition variable's time point.
constexpr int64_t kLongestWaitMicros = int64_t{3600} * 1000000;

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kNever : std::numeric_limits<int64_t>::min();
  return r;
}

int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return kNever;
  return r;
}

// Negative and NaN spans mean "no time at all".
int64_t SpanMicros(double seconds) {
  if (!(seconds > 0)) return 0;
  return SecondsToMicros(seconds);
}

struct MainLoopSlot {
  std::mutex mu;
  RunLoop* current = nullptr;
  // Replaced loops: kept (and reachable) for the life of the process because
  // other threads may still post to them or end work on them.
  std::vector<std::unique_ptr<RunLoop>> retired;
};

MainLoopSlot& MainSlot() {
  static MainLoopSlot* slot = new MainLoopSlot;
  return *slot;
}

}  // namespace

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : DeviceClockPtr()),
      manual_(dynamic_cast<ManualClock*>(clock_.get())),
      thread_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() {
  std::map<Key, Entry> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped.swap(queue_);
    timers_.clear();
  }
}

RunLoop& RunLoop::main() {
  MainLoopSlot& slot = MainSlot();
  std::lock_guard<std::mutex> lock(slot.mu);
  if (!slot.current) slot.current = new RunLoop(DeviceClockPtr());
  return *slot.current;
}

void RunLoop::ResetMain(std::shared_ptr<Clock> clock) {
  MainLoopSlot& slot = MainSlot();
  auto fresh = new RunLoop(clock ? std::move(clock) : DeviceClockPtr());
  RunLoop* old;
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    old = slot.current;
    slot.current = fresh;
    if (old) slot.retired.emplace_back(old);
  }
  // Dropping the old loop's tasks runs their destructors, which may use the
  // main loop: do it outside the slot's lock.
  if (old) old->retire();
}

void RunLoop::retire() {
  std::map<Key, Entry> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    retired_ = true;
    dropped.swap(queue_);
    timers_.clear();
    ++generation_;
    cv_.notify_all();
  }
}

int64_t RunLoop::nowMicros() const {
  return manual_ ? manual_->micros() : SecondsToMicros(clock_->now());
}

void RunLoop::insertLocked(int64_t due, Entry entry, uint64_t seq) {
  Key key{due, seq != 0 ? seq : nextSeq_++};
  if (entry.id != 0) timers_[entry.id] = key;
  queue_.emplace(key, std::move(entry));
  ++generation_;
}

void RunLoop::post(Task task) {
  if (!task) return;
  Entry entry;
  entry.task = std::make_shared<Task>(std::move(task));
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (retired_) return;  // `entry` (and the task) is destroyed here
    insertLocked(nowMicros(), std::move(entry));
  }
  // After the lock is released, so that the woken loop does not wait for it
  // (a posting thread is inside a member call, so the loop is still alive).
  cv_.notify_all();
}

TimerId RunLoop::postDelayed(double delaySeconds, Task task) {
  if (!task) return 0;
  Entry entry;
  entry.task = std::make_shared<Task>(std::move(task));
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = nextId_++;
    if (retired_) return id;
    entry.id = id;
    insertLocked(SaturatingAdd(nowMicros(), SpanMicros(delaySeconds)), std::move(entry));
    cv_.notify_all();
  }
  return id;
}

TimerId RunLoop::addRepeatingTimer(double interval, Task task) {
  if (!task || !std::isfinite(interval)) return 0;
  int64_t step = SecondsToMicros(interval);
  if (step < 1) return 0;
  Entry entry;
  entry.interval = step;
  entry.task = std::make_shared<Task>(std::move(task));
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = nextId_++;
    if (retired_) return id;
    entry.id = id;
    entry.start = nowMicros();
    insertLocked(SaturatingAdd(entry.start, step), std::move(entry));
    cv_.notify_all();
  }
  return id;
}

bool RunLoop::cancel(TimerId id) {
  std::shared_ptr<Task> dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(mu_);
  auto found = timers_.find(id);
  if (found == timers_.end()) return false;
  auto entry = queue_.find(found->second);
  if (entry != queue_.end()) {
    dropped = std::move(entry->second.task);
    queue_.erase(entry);
  }
  timers_.erase(found);
  return true;
}

bool RunLoop::isLoopThread() const { return std::this_thread::get_id() == thread_; }

std::optional<int64_t> RunLoop::nextDueLocked() const {
  if (queue_.empty()) return std::nullopt;
  int64_t due = queue_.begin()->first.first;
  if (due == kNever) return std::nullopt;
  return due;
}

bool RunLoop::runOneDue() {
  std::shared_ptr<Task> task;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return false;
    auto first = queue_.begin();
    const auto [due, seq] = first->first;
    int64_t now = nowMicros();
    if (due > now || due == kNever) return false;
    Entry entry = std::move(first->second);
    queue_.erase(first);
    task = entry.task;
    if (entry.interval > 0) {
      ++entry.fired;
      int64_t next = SaturatingAdd(entry.start, SaturatingMul(entry.fired + 1, entry.interval));
      if (!manual_ && next <= now && next != kNever) {
        // The loop fell behind in real time: skip to the first future firing.
        entry.fired = (now - entry.start) / entry.interval;
        next = SaturatingAdd(entry.start, SaturatingMul(entry.fired + 1, entry.interval));
      }
      insertLocked(next, std::move(entry), seq);
    } else if (entry.id != 0) {
      timers_.erase(entry.id);
    }
  }
  (*task)();
  return true;
}

size_t RunLoop::runUntilIdle() {
  size_t ran = 0;
  while (runOneDue()) ++ran;
  return ran;
}

bool RunLoop::runUntil(const std::function<bool()>& done, double maxSeconds,
                       double wallLimitSeconds) {
  if (manual_) return runUntilManual(*manual_, done, maxSeconds, wallLimitSeconds);
  return runUntilReal(done, maxSeconds);
}

void RunLoop::runFor(double seconds) { runUntil(nullptr, seconds); }

bool RunLoop::runUntilManual(ManualClock& clock, const std::function<bool()>& done,
                             double maxSeconds, double wallLimitSeconds) {
  const int64_t deadline = SaturatingAdd(clock.micros(), SpanMicros(maxSeconds));
  using Steady = std::chrono::steady_clock;
  const double wallLimit = std::clamp(std::isnan(wallLimitSeconds) ? 0.0 : wallLimitSeconds,
                                      0.0, 365.0 * 24 * 3600);
  const Steady::time_point wallDeadline =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(
                          std::chrono::duration<double>(wallLimit));
  bool waitForWork = true;

  for (;;) {
    if (done && done()) return true;
    if (runOneDue()) continue;

    std::unique_lock<std::mutex> lock(mu_);
    const int64_t now = clock.micros();
    std::optional<int64_t> next = nextDueLocked();
    if (next && *next <= now) continue;  // posted between runOneDue and here

    if (waitForWork && outstanding_ > 0) {
      // Let background work post its results before device time moves.
      const uint64_t seen = generation_;
      bool woke = cv_.wait_until(lock, wallDeadline, [&] {
        return generation_ != seen || outstanding_ == 0;
      });
      if (!woke) {
        waitForWork = false;
        std::fprintf(stderr,
                     "orvik: run loop stopped waiting for %d unit(s) of background work after "
                     "%g s of wall time; moving device time on\n",
                     outstanding_, wallLimit);
      }
      continue;
    }

    if (next && *next <= deadline) {
      lock.unlock();
      clock.setMicros(*next);
      continue;
    }
    // Nothing more comes due within the span: finish at its end.
    if (deadline == kNever || now >= deadline) {
      lock.unlock();
      return done && done();
    }
    lock.unlock();
    clock.setMicros(deadline);
  }
}

bool RunLoop::runUntilReal(const std::function<bool()>& done, double maxSeconds) {
  const int64_t deadline = SaturatingAdd(nowMicros(), SpanMicros(maxSeconds));
  for (;;) {
    if (done && done()) return true;
    if (runOneDue()) continue;

    std::unique_lock<std::mutex> lock(mu_);
    const int64_t now = nowMicros();
    if (now >= deadline) {
      lock.unlock();
      return done && done();
    }
    int64_t wake = deadline;
    if (std::optional<int64_t> next = nextDueLocked(); next && *next < wake) wake = *next;
    if (wake <= now) continue;
    const uint64_t seen = generation_;
    cv_.wait_for(lock, std::chrono::microseconds(std::min(wake - now, kLongestWaitMicros)),
                 [&] { return generation_ != seen; });
  }
}

void RunLoop::beginWork() {
  std::lock_guard<std::mutex> lock(mu_);
  ++outstanding_;
}

void RunLoop::endWork() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (outstanding_ == 0) return;
    --outstanding_;
    ++generation_;
    // Under the lock: the thread ending work must not touch the loop once a
    // waiter may have moved on.
    cv_.notify_all();
  }
}

void RunLoop::beginPending() {
  std::lock_guard<std::mutex> lock(mu_);
  ++holds_;
}

void RunLoop::endPending() {
  std::lock_guard<std::mutex> lock(mu_);
  if (holds_ == 0) return;
  --holds_;
  ++generation_;
  cv_.notify_all();
}

int RunLoop::pendingHolds() const {
  std::lock_guard<std::mutex> lock(mu_);
  return holds_;
}

bool RunLoop::settle(double maxSeconds, double wallLimitSeconds) {
  const int64_t deadline = SaturatingAdd(nowMicros(), SpanMicros(maxSeconds));
  using Steady = std::chrono::steady_clock;
  const Steady::time_point wallDeadline =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(
                          std::clamp(wallLimitSeconds, 0.0, 365.0 * 24 * 3600)));
  bool waitForWork = true;
  for (;;) {
    if (runOneDue()) continue;
    std::unique_lock<std::mutex> lock(mu_);
    const int64_t now = nowMicros();
    std::optional<int64_t> next = nextDueLocked();
    if (next && *next <= now) continue;  // posted meanwhile
    if (waitForWork && outstanding_ > 0) {
      // Background work posts its results at the device time it started.
      const uint64_t seen = generation_;
      if (!cv_.wait_until(lock, wallDeadline,
                          [&] { return generation_ != seen || outstanding_ == 0; })) {
        waitForWork = false;
        std::fprintf(stderr,
                     "orvik: settle stopped waiting for %d unit(s) of background work after "
                     "%g s of wall time\n",
                     outstanding_, wallLimitSeconds);
      }
      continue;
    }
    if (holds_ == 0) return outstanding_ == 0;
    if (now >= deadline) return false;
    // Something ends on device time: go to the next due task (or the end of
    // the span) and run what it brings.
    const int64_t target = next ? std::min(*next, deadline) : deadline;
    if (manual_) {
      lock.unlock();
      manual_->setMicros(target);
      continue;
    }
    const uint64_t seen = generation_;
    cv_.wait_for(lock, std::chrono::microseconds(std::min(target - now, kLongestWaitMicros)),
                 [&] { return generation_ != seen; });
  }
}

int RunLoop::outstandingWork() const {
  std::lock_guard<std::mutex> lock(mu_);
  return outstanding_;
}

size_t RunLoop::pendingCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

std::shared_ptr<ManualClock> InstallManualClock(double start) {
  auto clock = std::make_shared<ManualClock>(start);
  SetDeviceClock(clock);
  RunLoop::ResetMain(clock);
  return clock;
}

}  // namespace platform
