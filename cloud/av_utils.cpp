/*
 * Builds REST paths for object classes and file objects, makes random ids, and moves result
 * callbacks onto the main thread. waitUntilCalled turns a callback-style start into a blocking
 * call, and pumps the main run loop instead of blocking when it is called on that loop's thread.
 */
#include "cloud/av_utils.h"

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/run_loop.h"

namespace orvik {

std::string AVUtils::objectPath_objectId(const std::string& className,
                                         const std::optional<std::string>& objectId) {
  std::string collection;
  if (className == "_User") {
    collection = "users";
  } else if (className == "_Role") {
    collection = "roles";
  } else if (className == "_Installation") {
    collection = "installations";
  } else {
    collection = "classes/" + className;
  }
  // Example: class "Post" with id "a1" gives "classes/Post/a1"; an empty id counts as no id and
  // yields "classes/Post".
  if (objectId && !objectId->empty()) return collection + "/" + *objectId;
  return collection;
}

std::string AVUtils::mediaFileObjectPath(const std::optional<std::string>& objectId) {
  if (objectId && !objectId->empty()) return "files/" + *objectId;
  return "qiniu";
}

void AVUtils::runOnMain(std::function<void()> task) {
  if (!task) return;
  // On the main loop thread the task runs synchronously, before runOnMain returns.
  if (platform::RunLoop::main().isLoopThread()) {
    task();
  } else {
    platform::DispatchQueue::main()->async(std::move(task));
  }
}

void AVUtils::callBooleanResultBlock_error(
    std::function<void(bool, const std::optional<platform::Error>&)> block,
    const std::optional<platform::Error>& error) {
  if (!block) return;
  // The flag passed to the block is true exactly when no error was given.
  runOnMain([block = std::move(block), error] { block(!error.has_value(), error); });
}

bool AVUtils::waitUntilCalled(const std::function<void(std::function<void()>)>& start,
                              const std::function<void()>& waiting) {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  // The state is shared because done may run after this function returns, for example once
  // runUntil gave up. It may also be called from inside start itself, before any waiting begins.
  auto state = std::make_shared<State>();
  start([state] {
    std::lock_guard lock(state->mu);
    state->done = true;
    state->cv.notify_all();
  });
  auto isDone = [state] {
    std::lock_guard lock(state->mu);
    return state->done;
  };
  if (!isDone() && waiting) waiting();
  auto& loop = platform::RunLoop::main();
  if (loop.isLoopThread()) {
    // Blocking the main thread here would starve the loop that delivers done, so the loop runs
    // instead; it can stop with done still false, which the return value reports.
    loop.runUntil(isDone, std::numeric_limits<double>::infinity());
    return isDone();
  }
  std::unique_lock lock(state->mu);
  state->cv.wait(lock, [&] { return state->done; });
  return true;
}

void AVUtils::callIdResultBlock_object_error(
    std::function<void(const platform::Value&, const std::optional<platform::Error>&)> block,
    const platform::Value& object, const std::optional<platform::Error>& error) {
  if (!block) return;
  runOnMain([block = std::move(block), object, error] { block(object, error); });
}

std::string AVUtils::generateUUID() { return platform::ToLower(platform::NewUUIDString()); }

std::string AVUtils::generateCompactUUID() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string hex;
  for (char c : platform::NewUUIDString()) {
    if (c != '-') hex.push_back(c);
  }
  uint8_t bytes[16] = {};
  for (int i = 0; i < 16 && 2 * i + 1 < static_cast<int>(hex.size()); ++i) {
    bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  std::string out;
  auto digits = [&](uint64_t n, int count) {
    for (int i = 0; i < count; ++i) {  // least significant first
      out.push_back(kAlphabet[n % 62]);
      n /= 62;
    }
  };
  // Bytes 0 to 14 form three 40-bit numbers of seven base-62 digits each, since 62^7 exceeds 2^40.
  // Byte 15 takes two digits, since 62^2 = 3844 exceeds 255, giving 23 characters. Example: byte
  // 0xFF is 255 = 4*62 + 7, written "HE".
  for (int group = 0; group < 3; ++group) {
    uint64_t n = 0;
    for (int i = 0; i < 5; ++i) n = (n << 8) | bytes[group * 5 + i];
    digits(n, 7);
  }
  digits(bytes[15], 2);
  return out;
}

}  // namespace orvik
