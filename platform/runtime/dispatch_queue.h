// Dispatch queues: serial and concurrent queues on worker threads, the main
// queue (the main run loop), and global concurrent queues by priority.
// Delays (asyncAfter) are measured on the device clock through the main run
// loop, so they are deterministic under the manual clock.
#ifndef ORVIK_PLATFORM_RUNTIME_DISPATCH_QUEUE_H_
#define ORVIK_PLATFORM_RUNTIME_DISPATCH_QUEUE_H_

#include <memory>
#include <string>

#include "platform/runtime/run_loop.h"

namespace platform {

enum class QueuePriority { kHigh, kDefault, kLow, kBackground };

class DispatchQueue {
 public:
  enum class Kind { kSerial, kConcurrent, kMain };
  virtual ~DispatchQueue() = default;

  static std::shared_ptr<DispatchQueue> CreateSerial(std::string label);
  static std::shared_ptr<DispatchQueue> CreateConcurrent(std::string label);
  // The main queue posts to RunLoop::main().
  static std::shared_ptr<DispatchQueue> main();
  static std::shared_ptr<DispatchQueue> global(QueuePriority priority = QueuePriority::kDefault);

  virtual const std::string& label() const = 0;
  virtual Kind kind() const = 0;
  virtual void async(Task task) = 0;
  // Runs `task` on this queue after `delaySeconds` of device time.
  void asyncAfter(double delaySeconds, Task task);
  // Runs `task` on this queue and waits for it. On the main queue from the
  // main thread it runs inline (instead of deadlocking).
  virtual void sync(Task task) = 0;
  // Waits until every task submitted so far has finished (tests, shutdown).
  virtual void drain() = 0;
  // True when the calling thread is currently running a task of this queue.
  virtual bool isCurrent() const = 0;
};

// A group of tasks whose completion can be awaited or notified.
class DispatchGroup {
 public:
  DispatchGroup();
  void enter();
  void leave();
  void async(const std::shared_ptr<DispatchQueue>& queue, Task task);
  // Blocks until the group is empty or `wallSeconds` passed; true when empty.
  bool wait(double wallSeconds);
  void notify(const std::shared_ptr<DispatchQueue>& queue, Task task);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A counting semaphore (dispatch_semaphore).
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
  long value_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_DISPATCH_QUEUE_H_
