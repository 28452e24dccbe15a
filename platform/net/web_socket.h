// A WebSocket client (RFC 6455) for "ws" and "wss" URLs, on Boost.Beast.
//
// Each connection owns one thread that blocks on its socket (an io_context
// with the connection's reads and writes, nothing else); sends from any
// thread are handed to it. Every event reaches the delegate on the main run
// loop, in the order it happened, and only while the delegate is still set
// and alive: a caller that drops the delegate (setDelegate({})) hears nothing
// more from the socket.
//
// TLS peers are always verified (certificate chain and host name), against
// the system's authorities or the PEM file given in the options.
//
// Device time: the opening and closing time-outs are main-loop timers on the
// device clock. While the socket is connecting it holds a WorkScope on the
// main loop (the answer will post back soon). Once open it holds one only
// while an answer from the peer is due: a pong for a ping, the peer's close
// for a close, or whatever its user awaits (setAwaitingAnswer). That hold
// lasts at most kAnswerWallBoundMs of wall time after the peer was last
// heard from, because a peer that went silent may never answer, and device
// time must then move on to the time-outs. An idle connection never holds
// up a settle.
//
// The device's network switch applies: opening fails while the network is
// off, and switching it off fails every open connection.
#ifndef ORVIK_PLATFORM_NET_WEB_SOCKET_H_
#define ORVIK_PLATFORM_NET_WEB_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

namespace platform {

inline constexpr const char* kWebSocketErrorDomain = "OrvikWebSocketErrorDomain";

enum class WebSocketReadyState { kConnecting, kOpen, kClosing, kClosed };
const char* WebSocketReadyStateName(WebSocketReadyState state);

class WebSocket;

// Called on the main run loop. Exactly one of didClose/didFail ends a socket
// that was opened.
class WebSocketDelegate {
 public:
  virtual ~WebSocketDelegate() = default;
  virtual void webSocketDidOpen(WebSocket& socket) = 0;
  // A whole text message (UTF-8, checked by the socket).
  virtual void webSocket_didReceiveMessage(WebSocket& socket, const std::string& text) = 0;
  virtual void webSocket_didReceivePongFrame(WebSocket& /*socket*/, const std::string& /*payload*/) {}
  virtual void webSocket_didCloseWithCode_reason_wasClean(WebSocket& socket, int code,
                                                          const std::string& reason,
                                                          bool wasClean) = 0;
  virtual void webSocket_didFailWithError(WebSocket& socket, const Error& error) = 0;
};

struct WebSocketOptions {
  // A PEM file of certificate authorities to trust instead of the system's.
  std::optional<std::string> caFile;
  // Device seconds the opening (connect, TLS, upgrade) may take.
  double openTimeoutSeconds = 30;
  // A larger incoming message fails the connection (close code 1009).
  size_t maxMessageBytes = 1 << 20;
};

class WebSocket : public std::enable_shared_from_this<WebSocket> {
 public:
  // Nothing happens until open(). Bad URLs fail in open().
  static std::shared_ptr<WebSocket> Create(std::string url, WebSocketOptions options = {});
  // Ends the connection at once (no close handshake) and joins its thread;
  // no event is delivered afterwards.
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  const std::string& url() const { return url_; }
  // Not owned.
  void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);
  WebSocketReadyState readyState() const;

  // Starts connecting; once only (later calls do nothing).
  void open();
  // Starts the close handshake (code 1000); didClose follows. While
  // connecting it abandons the opening instead (didClose, not clean).
  void close();
  // Thread-safe; queued in order. Fails unless the socket is open.
  Status send(std::string text);
  Status sendPing(std::string payload = {});
  // The user waits for the peer to answer something it sent (see above).
  // Thread-safe.
  void setAwaitingAnswer(bool awaiting);

  // Wall time an answer is waited for, counted from the request or from the
  // last frame the peer sent, whichever is later.
  static constexpr int kAnswerWallBoundMs = 2000;

  class Engine;

 private:
  WebSocket(std::string url, WebSocketOptions options);

  const std::string url_;
  const WebSocketOptions options_;
  std::shared_ptr<Engine> engine_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_WEB_SOCKET_H_
