// Helpers shared by the URL loading tests: waiting for a load's outcome,
// recording a streamed load, and gates that hold a server handler open.
#ifndef ORVIK_TESTS_PLATFORM_NET_NET_TEST_SUPPORT_H_
#define ORVIK_TESTS_PLATFORM_NET_NET_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/url_loader.h"

namespace platform::testing {

inline constexpr auto kWallLimit = std::chrono::seconds(20);

// Runs a whole load and waits (wall time) for its completion.
inline Result<URLLoadResult> LoadAndWait(URLLoader& loader, URLRequest request) {
  auto promise = std::make_shared<std::promise<Result<URLLoadResult>>>();
  auto future = promise->get_future();
  loader.load(std::move(request), [promise](Result<URLLoadResult> result) {
    promise->set_value(std::move(result));
  });
  if (future.wait_for(kWallLimit) != std::future_status::ready) {
    ADD_FAILURE() << "load did not complete";
    return Error(kURLErrorDomain, kURLErrorUnknown);
  }
  return future.get();
}

inline std::string BodyText(const Result<URLLoadResult>& result) {
  return result.ok() ? StringFromData(result->body) : "<error " + std::to_string(result.error().code()) + ">";
}

inline int64_t ErrorCode(const Result<URLLoadResult>& result) {
  return result.ok() ? 0 : result.error().code();
}

// Records every callback of a streamed load, in order, with the thread it
// came on.
class Recorder {
 public:
  URLLoadCallbacks callbacks(std::function<void(Recorder&, std::span<const uint8_t>)> onData = {}) {
    URLLoadCallbacks c;
    c.onResponse = [this](const HTTPURLResponse& r) {
      std::lock_guard lock(mu_);
      events_.push_back("response " + std::to_string(r.statusCode));
      threads_.push_back(std::this_thread::get_id());
    };
    c.onData = [this, onData](std::span<const uint8_t> chunk) {
      {
        std::lock_guard lock(mu_);
        events_.push_back("data " + std::string(chunk.begin(), chunk.end()));
        threads_.push_back(std::this_thread::get_id());
      }
      if (onData) onData(*this, chunk);
    };
    c.onComplete = [this](const std::optional<Error>& error) {
      std::lock_guard lock(mu_);
      events_.push_back(error ? "complete " + std::to_string(error->code()) : "complete ok");
      threads_.push_back(std::this_thread::get_id());
      ++completions_;
      cv_.notify_all();
    };
    return c;
  }
  bool waitComplete() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWallLimit, [&] { return completions_ > 0; });
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mu_);
    return threads_;
  }
  int completions() const {
    std::lock_guard lock(mu_);
    return completions_;
  }
  std::shared_ptr<URLLoadHandle> handle;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
  int completions_ = 0;
};

// Holds server handlers until the test opens it (or a wall limit passes, so
// that a failing test cannot hang the server's shutdown).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace platform::testing

#endif  // ORVIK_TESTS_PLATFORM_NET_NET_TEST_SUPPORT_H_
