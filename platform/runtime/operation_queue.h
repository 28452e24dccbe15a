// An operation queue that runs at most `width` operations at once on worker
// threads. Operations can be synchronous (done when main() returns) or
// asynchronous (done when they call finish(), e.g. after a network answer).
//
// An asynchronous operation occupies one of the `width` places from the
// moment it starts until it calls finish(), even after its main() returned.
// While an operation is in the queue (waiting, running, or started and not yet
// finished) the queue holds a WorkScope on the main loop current when it was
// added, so a manual-clock runFor/runUntil waits for it; an asynchronous
// operation that waits for device time (a main-loop timer) before it finishes
// would therefore hold the loop up until its wall limit.
//
// An asynchronous operation whose main() only hands its work to another
// thread (a network load) may say so (startsInline): it then starts on the
// thread that adds it, or on the thread that finishes the operation before
// it, when a place is free, instead of waking a queue thread for a call that
// returns at once.
#ifndef ORVIK_PLATFORM_RUNTIME_OPERATION_QUEUE_H_
#define ORVIK_PLATFORM_RUNTIME_OPERATION_QUEUE_H_

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/run_loop.h"

namespace platform {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  virtual ~Operation() = default;

  bool isCancelled() const { return cancelled_.load(); }
  bool isExecuting() const { return executing_.load(); }
  bool isFinished() const { return finished_.load(); }
  // Marks the operation cancelled; an operation not yet started finishes
  // without running main() (as soon as one of its queue's threads is free,
  // even when all `width` places are taken); a running one sees isCancelled()
  // and may stop. An asynchronous operation must still call finish().
  // Overrides must call this.
  virtual void cancel();
  // Runs once after the operation finished (on the thread that finished it),
  // before the queue counts the operation as done. A block set after the
  // operation finished never runs.
  void setCompletionBlock(Task block);

 protected:
  // The work. Synchronous operations return when done. An exception thrown
  // from main() is reported on standard error and finishes the operation.
  virtual void main() = 0;
  // Asynchronous operations return true and call finish() later.
  virtual bool isAsynchronous() const { return false; }
  // True for an asynchronous operation whose main() returns at once and may
  // run on any thread (see the file comment).
  virtual bool startsInline() const { return false; }
  // Thread-safe; only the first call counts.
  void finish();

 private:
  friend class OperationQueue;
  void start(std::function<void()> onFinished);

  std::atomic<bool> cancelled_{false}, executing_{false}, finished_{false};
  std::mutex mu_;
  // Guarded by mu_.
  Task completion_;
  std::function<void()> onFinished_;  // the queue's bookkeeping
  std::function<void()> onCancel_;    // wakes the queue to let a waiting op go
  bool enqueued_ = false;             // an operation joins one queue, once
};

// An operation made from a function.
class BlockOperation : public Operation {
 public:
  explicit BlockOperation(Task task) : task_(std::move(task)) {}

 protected:
  void main() override {
    if (task_) task_();
  }

 private:
  Task task_;
};

class OperationQueue {
 public:
  // As a width: let the queue choose (kDefaultWidth operations at once).
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;
  static constexpr int kDefaultWidth = 8;

  // A width of 0 starts nothing (cancelled operations still finish) until it
  // is raised; any negative width means kDefaultMaxConcurrentOperationCount.
  explicit OperationQueue(int width = 1, std::string name = {});
  // Operations not yet started are cancelled (their completion blocks run on
  // the destroying thread); running ones are waited for until their main()
  // returns. Asynchronous operations that have not called finish() yet may
  // still do so later, safely.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void setMaxConcurrentOperationCount(int width);
  // The width as set (kDefaultMaxConcurrentOperationCount stays -1).
  int maxConcurrentOperationCount() const;
  // Null, or an operation that is (or was) in a queue already, is reported on
  // standard error and ignored.
  void addOperation(std::shared_ptr<Operation> op);
  void addOperationWithBlock(Task task);
  // Operations not yet finished, in the order they were added.
  std::vector<std::shared_ptr<Operation>> operations() const;
  size_t operationCount() const;
  void cancelAllOperations();
  // Blocks (wall time) until every operation finished. From one of this
  // queue's own operations it is reported and returns at once (it would wait
  // for itself).
  void waitUntilAllOperationsAreFinished();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_OPERATION_QUEUE_H_
