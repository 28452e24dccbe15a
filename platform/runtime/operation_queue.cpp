#include "platform/runtime/operation_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <list>
#include <unordered_set>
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
// Operations started inline on this thread and not yet returned from start():
// one finishing inside another's start() must not nest without bound.
thread_local int tInlineDepth = 0;
constexpr int kMaxInlineDepth = 4;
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
  // Those of `ready` that were cancelled while waiting (they start at once,
  // without a place); kept so that a long backlog is not scanned each time.
  std::unordered_set<const Operation*> waiting, cancelledWaiting;
  std::list<Tracked> unfinished;                 // in the order added
  std::vector<std::thread> threads;

  std::string where() const { return name.empty() ? "an operation queue" : name; }

  size_t placesLocked() const { return static_cast<size_t>(std::max(0, width - executing)); }

  // How many waiting operations a free thread could start right now.
  size_t startableLocked() const {
    const size_t cancelled = cancelledWaiting.size();
    return cancelled + std::min(ready.size() - cancelled, placesLocked());
  }

  // Takes the operation at `at` out of the waiting line; it takes a place
  // unless it was cancelled.
  std::pair<std::shared_ptr<Operation>, bool> takeLocked(
      std::deque<std::shared_ptr<Operation>>::iterator at) {
    std::shared_ptr<Operation> op = std::move(*at);
    ready.erase(at);
    waiting.erase(op.get());
    cancelledWaiting.erase(op.get());
    const bool tookPlace = !op->isCancelled();
    if (tookPlace) ++executing;
    return {std::move(op), tookPlace};
  }

  // The next operation to start inline on this thread, if any may.
  std::pair<std::shared_ptr<Operation>, bool> takeInlineLocked() {
    if (stopping || ready.empty() || placesLocked() == 0 || tInlineDepth >= kMaxInlineDepth) {
      return {nullptr, false};
    }
    if (!ready.front()->startsInline() || ready.front()->isCancelled()) return {nullptr, false};
    return takeLocked(ready.begin());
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
    if (s->idle > 0 && startable > 0) s->work.notify_all();
  }

  // Starts `op` (taken from the line, its place counted) on this thread.
  static void Start(const std::shared_ptr<State>& s, std::shared_ptr<Operation> op,
                    bool tookPlace) {
    const void* outer = tCurrentOperationQueue;
    tCurrentOperationQueue = s.get();
    ++tInlineDepth;
    Operation* raw = op.get();
    raw->start(OnFinished(s, raw, tookPlace));
    --tInlineDepth;
    tCurrentOperationQueue = outer;
  }

  static std::function<void()> OnFinished(std::shared_ptr<State> s, const Operation* op,
                                          bool tookPlace) {
    return [s = std::move(s), op, tookPlace] {
      std::list<Tracked> done;  // released (ending its WorkScope) outside the lock
      std::pair<std::shared_ptr<Operation>, bool> next;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        if (tookPlace) --s->executing;
        // Operations mostly finish in the order they were added: search from
        // the front.
        auto it = std::find_if(s->unfinished.begin(), s->unfinished.end(),
                               [&](const Tracked& t) { return t.op.get() == op; });
        if (it != s->unfinished.end()) done.splice(done.begin(), s->unfinished, it);
        if (s->unfinished.empty()) s->allDone.notify_all();
        next = s->takeInlineLocked();
        EnsureThreadsLocked(s);
      }
      if (next.first) Start(s, std::move(next.first), next.second);
    };
  }

  static void WorkerMain(std::shared_ptr<State> s) {
    std::unique_lock<std::mutex> lock(s->mu);
    while (!s->stopping) {
      // The first waiting operation that may start: a cancelled one always
      // may (it only finishes), another one when a place is free.
      auto pick = s->ready.end();
      if (!s->ready.empty() && s->placesLocked() > 0) {
        pick = s->ready.begin();
      } else if (!s->cancelledWaiting.empty()) {
        pick = std::find_if(s->ready.begin(), s->ready.end(), [&](const auto& op) {
          return s->cancelledWaiting.contains(op.get());
        });
      }
      if (pick == s->ready.end()) {
        ++s->idle;
        s->work.wait(lock);
        --s->idle;
        continue;
      }
      auto [op, tookPlace] = s->takeLocked(pick);
      lock.unlock();
      Start(s, std::move(op), tookPlace);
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
    state_->waiting.clear();
    state_->cancelledWaiting.clear();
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
    op->onCancel_ = [weak = std::weak_ptr<State>(state_), raw = op.get()] {
      if (auto s = weak.lock()) {
        std::lock_guard<std::mutex> lock(s->mu);
        if (s->waiting.contains(raw)) s->cancelledWaiting.insert(raw);
        State::EnsureThreadsLocked(s);
      }
    };
  }
  WorkScope scope(RunLoop::main());
  std::pair<std::shared_ptr<Operation>, bool> now;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->unfinished.push_back({op, std::move(scope)});
    state_->waiting.insert(op.get());
    if (op->isCancelled()) state_->cancelledWaiting.insert(op.get());
    state_->ready.push_back(std::move(op));
    // Behind others it waits its turn; otherwise it may start right here.
    if (state_->ready.size() == 1) now = state_->takeInlineLocked();
    State::EnsureThreadsLocked(state_);
  }
  if (now.first) State::Start(state_, std::move(now.first), now.second);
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
