// An operation queue that runs at most `width` operations at once on worker
// threads. Operations can be synchronous (done when main() returns) or
// asynchronous (done when they call finish(), e.g. after a network answer).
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
  // without running main(); a running one sees isCancelled() and may stop.
  virtual void cancel();
  // Runs once after the operation finished (on the worker thread that
  // finished it).
  void setCompletionBlock(Task block);

 protected:
  // The work. Synchronous operations return when done.
  virtual void main() = 0;
  // Asynchronous operations return true and call finish() later.
  virtual bool isAsynchronous() const { return false; }
  void finish();

 private:
  friend class OperationQueue;
  void start(std::function<void()> onFinished);

  std::atomic<bool> cancelled_{false}, executing_{false}, finished_{false};
  std::mutex mu_;
  Task completion_;
  std::function<void()> onFinished_;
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
  explicit OperationQueue(int width = 1, std::string name = {});
  ~OperationQueue();

  void setMaxConcurrentOperationCount(int width);
  int maxConcurrentOperationCount() const;
  void addOperation(std::shared_ptr<Operation> op);
  void addOperationWithBlock(Task task);
  // Operations not yet finished, in the order they were added.
  std::vector<std::shared_ptr<Operation>> operations() const;
  size_t operationCount() const;
  void cancelAllOperations();
  // Blocks (wall time) until every operation finished.
  void waitUntilAllOperationsAreFinished();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_OPERATION_QUEUE_H_
