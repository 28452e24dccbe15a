// Hands out a callback and then waits, on the main run loop, until it has
// been called: the one way tests (and hosts) wait for "the block was called
// with this", instead of counters and cut-offs in every test.
//
//   platform::Awaiter<Value, std::optional<Error>> answer;
//   client->getObject_withParameters_block("classes/Foo", {}, answer.callback());
//   auto [json, error] = answer.wait().value();
//
// The callback may run on any thread and may outlive the awaiter (it then
// records into state nobody reads). wait() runs on the main loop's thread.
#ifndef ORVIK_PLATFORM_RUNTIME_AWAITER_H_
#define ORVIK_PLATFORM_RUNTIME_AWAITER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>

#include "platform/runtime/run_loop.h"

namespace platform {

template <typename... Args>
class Awaiter {
 public:
  using Values = std::tuple<std::decay_t<Args>...>;

  std::function<void(Args...)> callback() const {
    return [state = state_](Args... args) {
      std::lock_guard lock(state->mu);
      ++state->calls;
      state->last.emplace(std::forward<Args>(args)...);
    };
  }

  // Runs the main loop (settling what is in flight, moving device time as
  // timers need) until the callback has been called `calls` times in all;
  // then the arguments of the latest call. Absent when that did not happen
  // within `maxSeconds` of device time.
  std::optional<Values> wait(int calls = 1, double maxSeconds = RunLoop::kDefaultSettleSeconds) {
    RunLoop::main().runUntil([&] { return this->calls() >= calls; }, maxSeconds);
    std::lock_guard lock(state_->mu);
    if (state_->calls < calls) return std::nullopt;
    return state_->last;
  }

  int calls() const {
    std::lock_guard lock(state_->mu);
    return state_->calls;
  }

 private:
  struct State {
    std::mutex mu;
    int calls = 0;                // guarded by mu
    std::optional<Values> last;   // guarded by mu
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_AWAITER_H_
