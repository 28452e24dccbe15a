/*
 * Carries DevTools messages both ways over one socket. call() and send() number each command from
 * a shared counter and write it as NUL-ended JSON under writeMu_, while the reader thread started
 * in the constructor splits incoming bytes at NUL bytes and passes each piece to dispatch().
 * dispatch() puts an answer into the waiting_ slot that call() reserved for its id and wakes
 * waiters through changed_, or hands an event to the handler on the reader thread. When recv()
 * ends, closed_ is set and every waiter is woken, so pending calls fail at once instead of
 * sleeping out their timeout; the destructor's shutdown() is what ends that recv().
 */
#include "platform/render/dev_tools_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kDevToolsErrorDomain = "OrvikDevToolsErrorDomain";

Error DevToolsError(const std::string& message) {
  return Error::WithMessage(kDevToolsErrorDomain, 1, message);
}

}  // namespace

DevToolsConnection::DevToolsConnection(int socket, EventHandler onEvent)
    : socket_(socket), onEvent_(std::move(onEvent)) {
  // The thread starts in the body, after socket_ and onEvent_ are set, because readLoop() uses
  // both at once.
  reader_ = std::thread([this] { readLoop(); });
}

DevToolsConnection::~DevToolsConnection() {
  // Ends the reader's recv() and tells the browser we are gone.
  ::shutdown(socket_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  ::close(socket_);
}

bool DevToolsConnection::write(const Json& message) {
  // Invalid UTF-8 in a string is replaced instead of thrown on, so dump() gives compact text
  // without exceptions; the NUL appended next is the terminator the browser splits messages on.
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.push_back('\0');
  // The lock is held across the whole loop, so partial sends from two threads never interleave the
  // bytes of two messages.
  std::lock_guard lock(writeMu_);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // A socket, not a pipe: a browser that died gives EPIPE, not SIGPIPE.
    ssize_t n = ::send(socket_, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send or any error other than EINTR abandons the message, which may then be half
    // written.
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

Result<DevToolsConnection::Json> DevToolsConnection::call(const std::string& method, Json params,
                                                          const std::string& session,
                                                          std::chrono::milliseconds timeout) {
  int64_t id;
  {
    std::lock_guard lock(mu_);
    if (closed_) return DevToolsError("the browser has gone (" + method + ")");
    id = nextId_++;
    // The empty slot must exist before the write: the answer can arrive on the reader thread
    // before this thread reaches the wait, and dispatch() only stores answers whose id is already
    // in waiting_.
    waiting_[id];
  }
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  if (!write(message)) {
    std::lock_guard lock(mu_);
    waiting_.erase(id);
    return DevToolsError("cannot send " + method + " to the browser: " + std::strerror(errno));
  }
  std::unique_lock lock(mu_);
  // wait_for returns the predicate's value, so `answered` is true both for a real answer and for a
  // closed connection; the has_value() check below tells the two apart.
  bool answered = changed_.wait_for(lock, timeout, [&] { return closed_ || waiting_[id].has_value(); });
  std::optional<Json> answer = std::move(waiting_[id]);
  waiting_.erase(id);
  if (!answer) {
    return DevToolsError(answered ? "the browser has gone (" + method + ")"
                                  : "the browser did not answer " + method + " in time");
  }
  // A protocol error becomes "method: message" with ": data" appended when data is a string, e.g.
  // "Page.navigate: Invalid parameters: url".
  if (answer->contains("error")) {
    const Json& e = (*answer)["error"];
    std::string text = e.value("message", std::string("error"));
    if (e.contains("data") && e["data"].is_string()) text += ": " + e["data"].get<std::string>();
    return DevToolsError(method + ": " + text);
  }
  // An answer without a "result" member gives an empty object.
  return answer->value("result", Json::object());
}

void DevToolsConnection::send(const std::string& method, Json params, const std::string& session) {
  int64_t id;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    // The id is still taken from the shared counter, so commands from call() and send() never
    // share one.
    id = nextId_++;
  }
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  write(message);
}

bool DevToolsConnection::isClosed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool DevToolsConnection::waitUntilClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return closed_; });
}

void DevToolsConnection::readLoop() {
  std::string pending;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the browser closed its end; a negative value other than EINTR also ends the loop,
    // and both go on to mark the connection closed.
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    // Each complete message is dispatched in arrival order; bytes after the last NUL stay in
    // pending for the next recv(), e.g. pending "A\0B" dispatches A and keeps B.
    for (size_t end; (end = pending.find('\0', start)) != std::string::npos; start = end + 1)
      dispatch(pending.substr(start, end - start));
    pending.erase(0, start);
  }
  std::lock_guard lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

void DevToolsConnection::dispatch(const std::string& text) {
  // Parsed without exceptions: malformed text becomes a discarded value, which the is_object()
  // check rejects.
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return;
  if (message.contains("id")) {
    if (!message["id"].is_number_integer()) return;
    std::lock_guard lock(mu_);
    // Answers to send() have no one waiting and are dropped.
    auto it = waiting_.find(message["id"].get<int64_t>());
    if (it == waiting_.end()) return;
    it->second = std::move(message);
    changed_.notify_all();
    return;
  }
  if (!message.contains("method") || !message["method"].is_string() || !onEvent_) return;
  std::string session =
      message.contains("sessionId") && message["sessionId"].is_string() ? message["sessionId"].get<std::string>() : "";
  // The handler runs on the reader thread, so no further message is read until it returns.
  onEvent_(message["method"].get<std::string>(), message.value("params", Json::object()), session);
}

}  // namespace platform
