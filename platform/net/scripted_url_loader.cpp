/*
 * Answers loads for tests from scripted rules instead of the network. startExchange records each
 * request, takes the first matching rule or the fallback, and hands the answer to an exchange
 * whose onHead, onBody and onDone calls run on one worker thread in queue order. Delayed answers
 * wait on a timer of the main run loop, with a PendingScope holding that loop until the timer
 * fires or the load is cancelled. An atomic flag lets just one of delivery and cancel report
 * onDone.
 */
#include "platform/net/scripted_url_loader.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/net/url_parts.h"
#include "platform/runtime/run_loop.h"

namespace platform {

using net_internal::EqualsIgnoreCase;

ScriptedAnswer ScriptedAnswer::Text(int status, std::string body, std::string contentType) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers.set("Content-Type", std::move(contentType));
  answer.body = DataFromString(body);
  return answer;
}

ScriptedAnswer ScriptedAnswer::JSON(int status, std::string json) {
  return Text(status, std::move(json), "application/json; charset=utf-8");
}

ScriptedAnswer ScriptedAnswer::Failure(int64_t urlErrorCode) {
  ScriptedAnswer answer;
  // A failure answer carries no status or body; deliver() passes only its error to onDone.
  answer.error = MakeURLError(urlErrorCode, "");
  return answer;
}

// The loader's worker thread: one queue of tasks run in order. Shared with
// the thread so the loader may be released from one of its own callbacks.
class ScriptedURLLoader::Worker {
 public:
  Worker() : state_(std::make_shared<State>()) {
    // The thread captures the shared State rather than this, so it can outlive the Worker once
    // detached.
    thread_ = std::thread([state = state_] { state->run(); });
  }
  ~Worker() {
    {
      std::lock_guard lock(state_->mu);
      state_->stopping = true;
    }
    state_->cv.notify_all();
    // Destroyed on its own thread (the last loader reference dropped inside a task), the worker
    // cannot join itself, so it detaches; the thread then runs what is queued and exits holding
    // its own State.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(state_->mu);
      state_->tasks.push_back(std::move(task));
    }
    state_->cv.notify_all();
  }
  void drain() {
    std::unique_lock lock(state_->mu);
    // On the worker thread the wait would never end, since busy stays true while the caller's task
    // runs, so it returns at once.
    if (std::this_thread::get_id() == thread_.get_id()) return;
    // Tasks posted by running tasks keep the queue non-empty, so they are waited for too.
    state_->cv.wait(lock, [&] { return state_->tasks.empty() && !state_->busy; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    // Guarded by mu.
    std::deque<std::function<void()>> tasks;
    bool busy = false;
    bool stopping = false;

    void run() {
      std::unique_lock lock(mu);
      while (true) {
        cv.wait(lock, [&] { return stopping || !tasks.empty(); });
        // Whatever was queued still runs, so every load gets its onComplete.
        if (tasks.empty()) break;
        auto task = std::move(tasks.front());
        tasks.pop_front();
        busy = true;
        lock.unlock();
        task();
        // Destroying the task before retaking mu lets a capture's destructor post again without
        // blocking on the same, non-recursive mutex.
        task = nullptr;
        lock.lock();
        busy = false;
        // Wakes drain(), which waits on the same condition variable for an empty queue and an idle
        // worker.
        cv.notify_all();
      }
    }
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

class ScriptedURLLoader::ScriptedExchange final
    : public URLLoader::Exchange,
      public std::enable_shared_from_this<ScriptedExchange> {
 public:
  ScriptedExchange(std::shared_ptr<ScriptedURLLoader> loader, std::shared_ptr<ExchangeSink> sink,
                   ScriptedAnswer answer)
      : loader_(std::move(loader)), sink_(std::move(sink)), answer_(std::move(answer)) {}

  void begin(double timeoutInterval) {
    double delay = answer_.delay;
    // An answer slower than the request allows is a time-out, at the
    // moment the request gives up.
    if (delay > timeoutInterval) {
      // With delay 5 and timeoutInterval 2, the answer is replaced by a time-out error that fires
      // after 2.
      delay = timeoutInterval;
      answer_.error = MakeURLError(kURLErrorTimedOut, "");
    }
    // The negated test also sends a NaN, zero or negative delay straight to the worker.
    if (!(delay > 0)) {
      loader_->worker_->post([self = shared_from_this()] { self->deliver(); });
      return;
    }
    // The sink's work is released while the timer waits and held again before delivery, or before
    // cancel queues onDone.
    sink_->releaseWork();
    std::lock_guard lock(mu_);
    loop_ = &RunLoop::main();
    // The answer is due on device time: a settle moves the clock to it.
    hold_.emplace(*loop_);
    timer_ = loop_->postDelayed(delay, [self = shared_from_this()] {
      self->sink_->holdWork();
      {
        std::lock_guard lock(self->mu_);
        self->hold_.reset();
      }
      self->loader_->worker_->post([self] { self->deliver(); });
    });
  }

  void cancel() override {
    // Only the first of cancel and deliver to set claimed_ reports; a cancel after delivery began
    // does nothing.
    if (claimed_.exchange(true)) return;
    {
      std::lock_guard lock(mu_);
      // If the timer already fired, its queued deliver() finds claimed_ set and returns without
      // reporting.
      if (loop_) loop_->cancel(timer_);
      hold_.reset();
    }
    sink_->holdWork();
    // Cancellation goes through the worker, so this onDone, like the ones from deliver(), runs on
    // the worker thread.
    loader_->worker_->post(
        [sink = sink_] { sink->onDone(MakeURLError(kURLErrorCancelled, "")); });
  }

 private:
  void deliver() {
    if (claimed_.exchange(true)) return;
    if (answer_.error) return sink_->onDone(answer_.error);
    HTTPURLResponse head;
    head.statusCode = answer_.status;
    head.headers = answer_.headers;
    // A sink refusing the head or the body ends the load as cancelled; an empty body skips onBody.
    if (!sink_->onHead(std::move(head)) || (!answer_.body.empty() && !sink_->onBody(answer_.body))) {
      return sink_->onDone(MakeURLError(kURLErrorCancelled, ""));
    }
    sink_->onDone(std::nullopt);
  }

  const std::shared_ptr<ScriptedURLLoader> loader_;
  const std::shared_ptr<ExchangeSink> sink_;
  ScriptedAnswer answer_;
  // Whoever sets it (the delivery or cancel) reports onDone.
  std::atomic<bool> claimed_{false};
  std::mutex mu_;
  RunLoop* loop_ = nullptr;  // guarded by mu_; loops are never destroyed
  TimerId timer_ = 0;        // guarded by mu_
  std::optional<PendingScope> hold_;  // guarded by mu_
};

ScriptedURLLoader::ScriptedURLLoader(URLLoaderOptions options)
    : URLLoader(std::move(options)), worker_(std::make_unique<Worker>()) {}

std::shared_ptr<ScriptedURLLoader> ScriptedURLLoader::Create(URLLoaderOptions options) {
  return std::make_shared<ScriptedURLLoader>(std::move(options));
}

ScriptedURLLoader::~ScriptedURLLoader() = default;

void ScriptedURLLoader::on(std::string method, std::string urlPrefix, ScriptedAnswer answer,
                           bool once) {
  // The responder returns a copy of the stored answer, so a rule that is not once answers the same
  // way each time.
  on(std::move(method), std::move(urlPrefix),
     Responder([answer = std::move(answer)](const URLRequest&) { return answer; }), once);
}

void ScriptedURLLoader::on(std::string method, std::string urlPrefix, Responder responder,
                           bool once) {
  std::lock_guard lock(mu_);
  rules_.push_back({std::move(method), std::move(urlPrefix), std::move(responder), once});
}

void ScriptedURLLoader::setFallback(Responder responder) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(responder);
}

void ScriptedURLLoader::clearRules() {
  std::lock_guard lock(mu_);
  rules_.clear();
}

std::vector<URLRequest> ScriptedURLLoader::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::optional<URLRequest> ScriptedURLLoader::lastRequest(std::string_view urlPrefix) const {
  std::lock_guard lock(mu_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
    if (it->url.starts_with(urlPrefix)) return *it;
  }
  return std::nullopt;
}

void ScriptedURLLoader::clearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

void ScriptedURLLoader::drain() { worker_->drain(); }

ScriptedAnswer ScriptedURLLoader::answerFor(const URLRequest& request) {
  Responder responder;
  {
    std::lock_guard lock(mu_);
    // Every request is recorded, matched or not, before a rule is chosen.
    requests_.push_back(request);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
      bool methodMatches =
          it->method.empty() || it->method == "*" || EqualsIgnoreCase(it->method, request.method);
      if (!methodMatches || !request.url.starts_with(it->urlPrefix)) continue;
      responder = it->responder;
      if (it->once) rules_.erase(it);
      break;
    }
    if (!responder) responder = fallback_;
  }
  // Outside the lock: a responder may look at what was sent.
  if (responder) return responder(request);
  // With neither a rule nor a fallback, the load fails as if the host could not be reached, and
  // the message names the method and URL.
  ScriptedAnswer answer;
  answer.error = MakeURLError(kURLErrorCannotConnectToHost, request.url,
                              "no scripted answer for " + request.method + " " + request.url);
  return answer;
}

std::shared_ptr<URLLoader::Exchange> ScriptedURLLoader::startExchange(
    const URLRequest& request, std::shared_ptr<ExchangeSink> sink) {
  // shared_from_this needs the loader to be owned by a shared_ptr, as Create makes it; each
  // exchange keeps the loader and its worker alive until it is released.
  auto exchange = std::make_shared<ScriptedExchange>(
      std::static_pointer_cast<ScriptedURLLoader>(shared_from_this()), std::move(sink),
      answerFor(request));
  // The answer is chosen, and any responder run, on the calling thread before begin schedules
  // delivery.
  exchange->begin(request.timeoutInterval);
  return exchange;
}

// Posted tasks share the queue with deliveries, so they run after every delivery queued before
// them.
void ScriptedURLLoader::post(std::function<void()> task) { worker_->post(std::move(task)); }

}  // namespace platform
