#include "platform/runtime/operation_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <list>
#include <thread>

#include "platform/runtime/worker_support.h"

namespace platform {

// --- Operation -------------------------------------------------------------

void Operation::cancel() {
  cancelled_ = true;
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mu_);
    wake = onCancel_;
  }
  if (wake) wake();
}

void Operation::setCompletionBlock(Task block) {
  std::lock_guard<std::mutex> lock(mu_);
  completion_ = std::move(block);
}

void Operation::start(std::function<void()> onFinished) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (finished_) {
      // It finished itself before the queue got to it.
      lock.unlock();
      if (onFinished) onFinished();
      return;
    }
    onFinished_ = std::move(onFinished);
  }
  if (isCancelled()) {
    finish();
    return;
  }
  executing_ = true;
  bool failed = false;
  try {
    main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvik: an operation threw: %s\n", e.what());
    failed = true;
  } catch (...) {
    std::fprintf(stderr, "orvik: an operation threw a non-standard exception\n");
    failed = true;
  }
  if (failed || !isAsynchronous()) finish();
}

void Operation::finish() {
  if (finished_.exchange(true)) return;
  // The queue may hold the last reference and drop it in its bookkeeping
  // below, while this call is still running on the operation.
  std::shared_ptr<Operation> keepAlive = weak_from_this().lock();
  executing_ = false;
  Task completion;
  std::function<void()> onFinished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    completion = std::move(completion_);
    onFinished = std::move(onFinished_);
    onCancel_ = nullptr;
  }
  if (completion) internal::RunReportingFailures(completion, "an operation's completion block");
  if (onFinished) onFinished();
}

// --- OperationQueue --------------------------------------------------------

namespace {
// The operation queue whose operation the calling thread is running, if any.
thread_local const void* tCurrentOperationQueue = nullptr;
}  // namespace

struct OperationQueue::State {
  struct Tracked {
    std::shared_ptr<Operation> op;
    WorkScope scope;
  };

  explicit State(std::string n) : name(std::move(n)) {}

  const std::string name;  // constant after construction

  mutable std::mutex mu;
  std::condition_variable work;     // something may be startable, or stopping
  std::condition_variable allDone;  // the last unfinished operation finished
  // Guarded by mu.
  int requestedWidth = 1;
  int width = 1;
  int executing = 0;  // started, not finished (takes a place of `width`)
  int idle = 0;       // threads waiting for work
  bool stopping = false;
  std::deque<std::shared_ptr<Operation>> ready;  // added, not started
  std::list<Tracked> unfinished;                 // in the order added
  std::vector<std::thread> threads;

  std::string where() const { return name.empty() ? "an operation queue" : name; }

  // How many waiting operations a free thread could start right now.
  size_t startableLocked() const {
    size_t cancelled = 0, other = 0;
    for (const auto& op : ready) (op->isCancelled() ? cancelled : other)++;
    const size_t places = static_cast<size_t>(std::max(0, width - executing));
    return cancelled + std::min(other, places);
  }

  static void EnsureThreadsLocked(const std::shared_ptr<State>& s) {
    if (s->stopping) return;
    // One thread more than the width: a cancelled operation only finishes, and
    // must be able to do so while every place is taken by a long main().
    const size_t maxThreads = static_cast<size_t>(std::max(0, s->width)) + 1;
    const size_t startable = s->startableLocked();
    size_t idle = static_cast<size_t>(s->idle);
    while (startable > idle && s->threads.size() < maxThreads) {
      s->threads.emplace_back(WorkerMain, s);
      ++idle;
    }
  }

  static std::function<void()> OnFinished(std::shared_ptr<State> s, const Operation* op,
                                          bool tookPlace) {
    return [s = std::move(s), op, tookPlace] {
      std::list<Tracked> done;  // released (ending its WorkScope) outside the lock
      std::lock_guard<std::mutex> lock(s->mu);
      if (tookPlace) --s->executing;
      auto it = std::find_if(s->unfinished.begin(), s->unfinished.end(),
                             [&](const Tracked& t) { return t.op.get() == op; });
      if (it != s->unfinished.end()) done.splice(done.begin(), s->unfinished, it);
      if (s->unfinished.empty()) s->allDone.notify_all();
      EnsureThreadsLocked(s);
      s->work.notify_all();
    };
  }

  static void WorkerMain(std::shared_ptr<State> s) {
    std::unique_lock<std::mutex> lock(s->mu);
    while (!s->stopping) {
      // The first waiting operation that may start: a cancelled one always
      // may (it only finishes), another one when a place is free.
      const bool placeFree = s->executing < s->width;
      auto pick = s->ready.end();
      for (auto it = s->ready.begin(); it != s->ready.end(); ++it) {
        if ((*it)->isCancelled() || placeFree) {
          pick = it;
          break;
        }
      }
      if (pick == s->ready.end()) {
        ++s->idle;
        s->work.wait(lock);
        --s->idle;
        continue;
      }
      std::shared_ptr<Operation> op = std::move(*pick);
      s->ready.erase(pick);
      const bool tookPlace = !op->isCancelled();
      if (tookPlace) ++s->executing;
      lock.unlock();

      const void* outer = tCurrentOperationQueue;
      tCurrentOperationQueue = s.get();
      op->start(OnFinished(s, op.get(), tookPlace));
      tCurrentOperationQueue = outer;
      op.reset();

      lock.lock();
    }
  }
};

OperationQueue::OperationQueue(int width, std::string name)
    : state_(std::make_shared<State>(std::move(name))) {
  setMaxConcurrentOperationCount(width);
}

OperationQueue::~OperationQueue() {
  std::deque<std::shared_ptr<Operation>> waiting;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopping = true;
    waiting.swap(state_->ready);
    threads.swap(state_->threads);
    state_->work.notify_all();
  }
  for (auto& op : waiting) {
    op->cancel();
    op->start(State::OnFinished(state_, op.get(), false));
  }
  internal::JoinAllButSelf(threads);
}

void OperationQueue::setMaxConcurrentOperationCount(int width) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->requestedWidth = width < 0 ? kDefaultMaxConcurrentOperationCount : width;
  state_->width = width < 0 ? kDefaultWidth : width;
  State::EnsureThreadsLocked(state_);
  state_->work.notify_all();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requestedWidth;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
  if (!op) {
    internal::ReportMisuse("OperationQueue::addOperation() with no operation; ignored");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(op->mu_);
    if (op->enqueued_ || op->finished_) {
      internal::ReportMisuse("an operation was added to " + state_->where() +
                             " while already in a queue or finished; ignored");
      return;
    }
    op->enqueued_ = true;
    op->onCancel_ = [weak = std::weak_ptr<State>(state_)] {
      if (auto s = weak.lock()) {
        std::lock_guard<std::mutex> lock(s->mu);
        State::EnsureThreadsLocked(s);
        s->work.notify_all();
      }
    };
  }
  WorkScope scope(RunLoop::main());
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->unfinished.push_back({op, std::move(scope)});
  state_->ready.push_back(std::move(op));
  State::EnsureThreadsLocked(state_);
  state_->work.notify_all();
}

void OperationQueue::addOperationWithBlock(Task task) {
  addOperation(std::make_shared<BlockOperation>(std::move(task)));
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::vector<std::shared_ptr<Operation>> ops;
  ops.reserve(state_->unfinished.size());
  for (const auto& t : state_->unfinished) ops.push_back(t.op);
  return ops;
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->unfinished.size();
}

void OperationQueue::cancelAllOperations() {
  for (const auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  if (tCurrentOperationQueue == state_.get()) {
    internal::ReportMisuse("waitUntilAllOperationsAreFinished() called from an operation of " +
                           state_->where() + "; it would wait for itself, so it returns");
    return;
  }
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->allDone.wait(lock, [&] { return state_->unfinished.empty(); });
}

}  // namespace platform
