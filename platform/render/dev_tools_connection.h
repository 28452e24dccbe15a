// One connection to a browser over the DevTools protocol: JSON commands and
// answers matched by id, and the browser's events, each message ended by a
// NUL byte, on the socket the browser was started with
// (--remote-debugging-pipe). A pipe rather than a debugging port: no other
// local user can reach the browser, and closing the socket ends it.
//
// Threads: a reader thread of its own reads every message, hands answers to
// the call() waiting for them and events to the handler, in order. call()
// blocks its caller and must not be made from the handler (it would wait for
// its own thread); send() never blocks on an answer and may be made from any
// thread, the handler included.
#ifndef ORVIK_PLATFORM_RENDER_DEV_TOOLS_CONNECTION_H_
#define ORVIK_PLATFORM_RENDER_DEV_TOOLS_CONNECTION_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/foundation/error.h"

namespace platform {

class DevToolsConnection {
 public:
  using Json = nlohmann::json;
  // method, params and the session the event belongs to ("" for the browser).
  using EventHandler =
      std::function<void(const std::string& method, const Json& params, const std::string& session)>;

  // Takes over `socket`, one end of a stream socket pair whose other end the
  // browser reads and writes.
  DevToolsConnection(int socket, EventHandler onEvent);
  // Closes the socket and waits for the reader thread.
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Sends a command and waits for its answer: the "result" object, or an
  // error with the browser's message, or when the connection ends or the
  // answer takes longer than `timeout`.
  Result<Json> call(const std::string& method, Json params = Json::object(),
                    const std::string& session = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends a command whose answer nobody waits for.
  void send(const std::string& method, Json params, const std::string& session = {});

  // True once the browser closed its end (it exited).
  bool isClosed() const;
  // Waits until the browser closes its end, at most `timeout`; true if it did.
  bool waitUntilClosed(std::chrono::milliseconds timeout);

 private:
  bool write(const Json& message);
  void readLoop();
  void dispatch(const std::string& text);

  const int socket_;
  const EventHandler onEvent_;
  std::mutex writeMu_;  // one message on the socket at a time

  mutable std::mutex mu_;
  std::condition_variable changed_;
  int64_t nextId_ = 1;                              // guarded by mu_
  std::map<int64_t, std::optional<Json>> waiting_;  // guarded by mu_: answers by id
  bool closed_ = false;                             // guarded by mu_
  std::thread reader_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RENDER_DEV_TOOLS_CONNECTION_H_
