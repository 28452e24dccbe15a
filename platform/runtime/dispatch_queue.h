// Dispatch queues: serial and concurrent queues on worker threads, the main
// queue (the main run loop), and global concurrent queues by priority.
// Delays (asyncAfter) are measured on the device clock through the main run
// loop, so they are deterministic under the manual clock.
//
// While a task of a worker queue is queued or running, the queue holds a
// WorkScope on the main loop (the one current when the task was submitted),
// so a manual-clock runFor/runUntil waits for it, and for what it posts back,
// before moving device time.
//
// Worker threads start on demand (up to the queue's width) and live as long
// as the queue. Destroying a queue lets the tasks already submitted run, then
// joins its threads; if the last reference goes away inside one of its own
// tasks, that thread finishes the remaining tasks on its own and exits,
// touching nothing but the queue's shared state. A task that throws is
// reported on standard error; the queue carries on.
#ifndef ORVIK_PLATFORM_RUNTIME_DISPATCH_QUEUE_H_
#define ORVIK_PLATFORM_RUNTIME_DISPATCH_QUEUE_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime/run_loop.h"

namespace platform {

enum class QueuePriority { kHigh, kDefault, kLow, kBackground };

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { kSerial, kConcurrent, kMain };
  // Tasks a concurrent queue runs at once unless told otherwise.
  static constexpr int kDefaultConcurrentWidth = 8;
  virtual ~DispatchQueue() = default;

  static std::shared_ptr<DispatchQueue> CreateSerial(std::string label);
  // `width` below 1 means kDefaultConcurrentWidth.
  static std::shared_ptr<DispatchQueue> CreateConcurrent(std::string label,
                                                         int width = kDefaultConcurrentWidth);
  // The main queue posts to RunLoop::main() (whichever loop is main at the
  // time of each call).
  static std::shared_ptr<DispatchQueue> main();
  // One shared concurrent queue per priority, for the life of the process.
  static std::shared_ptr<DispatchQueue> global(QueuePriority priority = QueuePriority::kDefault);

  virtual const std::string& label() const = 0;
  virtual Kind kind() const = 0;
  // Empty tasks are ignored.
  virtual void async(Task task) = 0;
  // Runs `task` on this queue after `delaySeconds` of device time. The delay
  // is a timer of the main loop, which holds no WorkScope while it waits.
  void asyncAfter(double delaySeconds, Task task);
  // Runs `task` on this queue and waits for it. On the main queue from the
  // main thread it runs inline (instead of deadlocking); likewise on a worker
  // queue from one of its own tasks.
  virtual void sync(Task task) = 0;
  // Waits until every task submitted so far has finished (tests, shutdown).
  // On the main queue from the main thread it runs the main loop's due tasks;
  // from one of a worker queue's own tasks it returns at once (it would wait
  // for itself).
  virtual void drain() = 0;
  // True when the calling thread is currently running a task of this queue
  // (for the main queue: when it is the main loop's thread).
  virtual bool isCurrent() const = 0;
};

// A group of tasks whose completion can be awaited or notified.
class DispatchGroup {
 public:
  DispatchGroup();
  void enter();
  // A leave() without a matching enter() is reported on standard error and
  // ignored.
  void leave();
  void async(const std::shared_ptr<DispatchQueue>& queue, Task task);
  // Blocks until the group is empty or `wallSeconds` passed (negative waits
  // forever); true when empty.
  bool wait(double wallSeconds);
  // Submits `task` to `queue` once the group is empty (at once if it is).
  void notify(const std::shared_ptr<DispatchQueue>& queue, Task task);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A counting semaphore (dispatch_semaphore). A negative start value takes that
// many extra signals before a wait succeeds.
class DispatchSemaphore {
 public:
  explicit DispatchSemaphore(long value = 0);
  void signal();
  // Blocks until signalled or `wallSeconds` passed (negative waits forever);
  // true when signalled.
  bool wait(double wallSeconds = -1);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long value_;  // guarded by mu_
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_DISPATCH_QUEUE_H_
