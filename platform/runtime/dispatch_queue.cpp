/*
 * Runs tasks on worker threads, on the main run loop, or after a delay, and adds group and
 * semaphore primitives for waiting on them. A worker queue keeps its line of tasks, its threads
 * and its counters in a WorkerQueueState that it shares with each WorkerMain thread. async queues
 * a task together with a WorkScope on the main loop and starts a thread only when more tasks could
 * start than threads are idle. sync is async plus a semaphore that is signalled when the task's
 * wrapper is destroyed, and drain waits on the set of unfinished sequence numbers. Delays are
 * main-loop timers that call async when they fire, and a group submits its stored notifications
 * when its count returns to zero.
 */
#include "platform/runtime/dispatch_queue.h"

#include <array>
#include <chrono>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime/worker_support.h"

namespace platform {

namespace {

// Signals a semaphore when destroyed: a task that carries one signals whether
// it ran, threw or was dropped unrun (a retired main loop drops its tasks),
// so sync() never waits forever for a task that will not run.
struct SignalWhenDone {
  explicit SignalWhenDone(std::shared_ptr<DispatchSemaphore> s) : semaphore(std::move(s)) {}
  ~SignalWhenDone() { semaphore->signal(); }
  std::shared_ptr<DispatchSemaphore> semaphore;
};

// Held through a shared_ptr by the queue and by every worker thread, so a thread that outlives the
// last WorkerQueue reference still has the mutex and the line it needs to finish.
struct WorkerQueueState {
  WorkerQueueState(std::string l, int w) : label(std::move(l)), width(w) {}

  struct Item {
    uint64_t seq;
    Task task;
    WorkScope scope;
  };

  // Constant after construction.
  const std::string label;
  const int width;

  std::mutex mu;
  std::condition_variable work;     // a task was queued, or the queue is stopping
  std::condition_variable settled;  // a task finished
  // Guarded by mu.
  std::deque<Item> pending;
  // Kept ordered so that drain() only has to compare the smallest member with its own cutoff.
  std::set<uint64_t> unfinished;  // sequence numbers of queued and running tasks
  uint64_t nextSeq = 1;
  int running = 0;
  // Counts threads blocked in work.wait; async() compares it with the number of startable tasks to
  // decide whether to spawn a thread.
  int idle = 0;
  bool stopping = false;
  std::vector<std::thread> threads;
};

// The worker queue whose task the calling thread is running, if any.
thread_local const WorkerQueueState* tCurrentQueue = nullptr;

// Holds mu except while running a task and while ending its WorkScope. A task is taken only while
// fewer than width tasks run, so with width 1 tasks run one at a time in submission order.
void WorkerMain(std::shared_ptr<WorkerQueueState> s) {
  std::unique_lock<std::mutex> lock(s->mu);
  for (;;) {
    if (!s->pending.empty() && s->running < s->width) {
      WorkerQueueState::Item item = std::move(s->pending.front());
      s->pending.pop_front();
      ++s->running;
      lock.unlock();

      // Saved and restored rather than cleared, so isCurrent() on this thread reports the outer
      // queue again once the task returns.
      const WorkerQueueState* outer = tCurrentQueue;
      tCurrentQueue = s.get();
      internal::RunReportingFailures(item.task, s->label);
      tCurrentQueue = outer;
      // Captures go before the WorkScope ends, so that what they release is
      // gone by the time the main loop moves on.
      item.task = nullptr;

      lock.lock();
      --s->running;
      // Removing the sequence number before notifying settled lets drain() callers see this task
      // as finished.
      s->unfinished.erase(item.seq);
      s->settled.notify_all();
      lock.unlock();
      {
        // Moving the scope into a block-local ends it at the closing brace, outside the lock,
        // after the task has been counted finished and its captures released.
        WorkScope end = std::move(item.scope);
      }
      lock.lock();
      continue;
    }
    // Stopping alone does not end a thread: tasks already queued still run before it exits.
    if (s->stopping && s->pending.empty()) break;
    ++s->idle;
    s->work.wait(lock);
    --s->idle;
  }
}

class WorkerQueue final : public DispatchQueue {
 public:
  WorkerQueue(Kind kind, std::string label, int width)
      : kind_(kind), state_(std::make_shared<WorkerQueueState>(std::move(label), width)) {}

  // Threads are taken out under the lock and joined outside it, because each joined thread must
  // lock mu again to finish its remaining tasks.
  ~WorkerQueue() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->stopping = true;
      threads.swap(state_->threads);
    }
    state_->work.notify_all();
    internal::JoinAllButSelf(threads);
  }

  const std::string& label() const override { return state_->label; }
  Kind kind() const override { return kind_; }

  void async(Task task) override {
    if (!task) return;
    WorkScope scope(RunLoop::main());
    WorkerQueueState& s = *state_;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      const uint64_t seq = s.nextSeq++;
      s.unfinished.insert(seq);
      s.pending.push_back({seq, std::move(task), std::move(scope)});
      // Example: width 4, running 1, idle 1, and 5 pending after the push gives min(5, 3) = 3
      // startable, which is more than 1 idle, so one thread is added if fewer than 4 exist; each
      // call adds at most one.
      const size_t startable =
          std::min(s.pending.size(), static_cast<size_t>(s.width - s.running));
      if (startable > static_cast<size_t>(s.idle) &&
          s.threads.size() < static_cast<size_t>(s.width)) {
        s.threads.emplace_back(WorkerMain, state_);
      }
    }
    // Wakes one idle thread; a newly created thread finds the task on its first pass through the
    // loop.
    s.work.notify_one();
  }

  void sync(Task task) override {
    if (!task) return;
    // From one of this queue's own tasks the task runs inline, since waiting could block on the
    // very thread it needs (on a serial queue, the only one).
    if (isCurrent()) {
      task();
      return;
    }
    // SignalWhenDone lives in the wrapper's captures; WorkerMain clears item.task after running
    // it, so the semaphore is signalled once the task has returned or thrown.
    auto done = std::make_shared<DispatchSemaphore>();
    async([task = std::move(task), signal = std::make_shared<SignalWhenDone>(done)] { task(); });
    done->wait();
  }

  void drain() override {
    if (isCurrent()) return;
    std::unique_lock<std::mutex> lock(state_->mu);
    // Only tasks submitted before this call count, because later ones get larger numbers. Example:
    // nextSeq 8 gives last 7; with unfinished {6, 9} it waits, and with {9} it returns.
    const uint64_t last = state_->nextSeq - 1;
    state_->settled.wait(lock, [&] {
      return state_->unfinished.empty() || *state_->unfinished.begin() > last;
    });
  }

  bool isCurrent() const override { return tCurrentQueue == state_.get(); }

 private:
  const Kind kind_;
  const std::shared_ptr<WorkerQueueState> state_;
};

class MainQueue final : public DispatchQueue {
 public:
  const std::string& label() const override { return label_; }
  Kind kind() const override { return Kind::kMain; }

  void async(Task task) override { RunLoop::main().post(std::move(task)); }

  void sync(Task task) override {
    if (!task) return;
    RunLoop& loop = RunLoop::main();
    if (loop.isLoopThread()) {
      task();
      return;
    }
    auto done = std::make_shared<DispatchSemaphore>();
    loop.post([task = std::move(task), signal = std::make_shared<SignalWhenDone>(done)] { task(); });
    done->wait();
  }

  void drain() override {
    RunLoop& loop = RunLoop::main();
    // On the loop thread it runs the due tasks itself; elsewhere it blocks until an empty task
    // posted now has run or been dropped.
    if (loop.isLoopThread()) {
      loop.runUntilIdle();
    } else {
      sync([] {});
    }
  }

  bool isCurrent() const override { return RunLoop::main().isLoopThread(); }

 private:
  const std::string label_ = "main";
};

}  // namespace

// A serial queue is a worker queue of width 1.
std::shared_ptr<DispatchQueue> DispatchQueue::CreateSerial(std::string label) {
  return std::make_shared<WorkerQueue>(Kind::kSerial, std::move(label), 1);
}

std::shared_ptr<DispatchQueue> DispatchQueue::CreateConcurrent(std::string label, int width) {
  return std::make_shared<WorkerQueue>(Kind::kConcurrent, std::move(label),
                                       width < 1 ? kDefaultConcurrentWidth : width);
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  // Never destroyed, like the global queues.
  static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QueuePriority priority) {
  // Never destroyed: their threads may still be running at exit.
  static auto* queues = new std::array<std::shared_ptr<DispatchQueue>, 4>{
      CreateConcurrent("orvik.global.high"), CreateConcurrent("orvik.global.default"),
      CreateConcurrent("orvik.global.low"), CreateConcurrent("orvik.global.background")};
  switch (priority) {
    case QueuePriority::kHigh: return (*queues)[0];
    case QueuePriority::kDefault: return (*queues)[1];
    case QueuePriority::kLow: return (*queues)[2];
    case QueuePriority::kBackground: return (*queues)[3];
  }
  // Reached only for a value outside the enumerators; it falls back to the default-priority queue.
  return (*queues)[1];
}

void DispatchQueue::asyncAfter(double delaySeconds, Task task) {
  if (!task) return;
  // A main-queue task goes straight onto the loop's timer. Any other queue keeps itself alive
  // through shared_from_this until the timer fires and calls async; every queue here is created by
  // make_shared, so that call is valid.
  if (kind() == Kind::kMain) {
    RunLoop::main().postDelayed(delaySeconds, std::move(task));
    return;
  }
  RunLoop::main().postDelayed(delaySeconds, [self = shared_from_this(),
                                             task = std::move(task)]() mutable {
    self->async(std::move(task));
  });
}

// --- DispatchGroup ---------------------------------------------------------

struct DispatchGroup::State {
  std::mutex mu;
  std::condition_variable empty;
  // Guarded by mu.
  long count = 0;
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, Task>> notifications;

  // Notifications are moved out under the lock and submitted after it is released. Example: with
  // count 2, the first leave makes it 1 and returns; the second makes it 0, wakes waiters and
  // submits every stored notification.
  void leave() {
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, Task>> due;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (count == 0) {
        internal::ReportMisuse("DispatchGroup::leave() without a matching enter(); ignored");
        return;
      }
      if (--count > 0) return;
      due.swap(notifications);
      empty.notify_all();
    }
    for (auto& [queue, task] : due) queue->async(std::move(task));
  }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
  std::lock_guard<std::mutex> lock(state_->mu);
  ++state_->count;
}

void DispatchGroup::leave() {
  // A waiter may destroy the group as soon as it sees it empty; the state
  // must outlive this call.
  std::shared_ptr<State> state = state_;
  state->leave();
}

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, Task task) {
  if (!queue) {
    internal::ReportMisuse("DispatchGroup::async() without a queue; task dropped");
    return;
  }
  if (!task) return;
  // leave() runs when the wrapper lambda is destroyed, so the group empties even if the task
  // throws. It holds the State rather than the group, so the group itself may already be gone by
  // then.
  struct LeaveWhenDone {
    explicit LeaveWhenDone(std::shared_ptr<State> s) : state(std::move(s)) {}
    ~LeaveWhenDone() { state->leave(); }
    std::shared_ptr<State> state;
  };
  // Entering before submission keeps the count from reaching zero before the task is queued.
  enter();
  queue->async([task = std::move(task), leave = std::make_shared<LeaveWhenDone>(state_)] {
    task();
  });
}

bool DispatchGroup::wait(double wallSeconds) {
  std::unique_lock<std::mutex> lock(state_->mu);
  auto isEmpty = [&] { return state_->count == 0; };
  if (wallSeconds < 0) {
    state_->empty.wait(lock, isEmpty);
    return true;
  }
  // wait_for returns the predicate's final value, so a timeout that finds the group empty still
  // reports true.
  return state_->empty.wait_for(lock, std::chrono::duration<double>(wallSeconds), isEmpty);
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, Task task) {
  if (!queue) {
    internal::ReportMisuse("DispatchGroup::notify() without a queue; task dropped");
    return;
  }
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // The check and the store share the lock with leave(), so a notification is either stored
    // before the last leave swaps the list out or submitted right here.
    if (state_->count > 0) {
      state_->notifications.emplace_back(queue, std::move(task));
      return;
    }
  }
  queue->async(std::move(task));
}

// --- DispatchSemaphore -----------------------------------------------------

DispatchSemaphore::DispatchSemaphore(long value) : value_(value) {}

void DispatchSemaphore::signal() {
  // Notified under the lock: a waiter may destroy the semaphore as soon as
  // it returns.
  std::lock_guard<std::mutex> lock(mu_);
  ++value_;
  cv_.notify_one();
}

bool DispatchSemaphore::wait(double wallSeconds) {
  std::unique_lock<std::mutex> lock(mu_);
  // Example: starting at 0, two signals make 2; two waits then succeed at once and a third blocks.
  auto available = [&] { return value_ > 0; };
  if (wallSeconds < 0) {
    cv_.wait(lock, available);
  } else if (!cv_.wait_for(lock, std::chrono::duration<double>(wallSeconds), available)) {
    return false;
  }
  --value_;
  return true;
}

}  // namespace platform
