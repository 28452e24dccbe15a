// The local backend's realtime side: the router ("GET /v1/route" on the REST
// port names this server) and a WebSocket server on a loopback port of its
// own that relays commands between the peers connected to it.
//
// It is written from the wire format alone and shares no code with the
// cloud client it answers (a second reading of the same commands):
//   session  "open" -> "opened" (then the peer's stored messages, "offline"
//            true, and "presence" "on" to those watching it); "add" ->
//            "added"; "remove" -> "removed"; "query" -> "query-result";
//            "close" -> "closed" (and "presence" "off")
//   direct   one message per addressee; the sender gets an "ack" with the
//            same "i", the message id ("uid") and the server time ("t");
//            non-transient messages are kept until the addressee acks them
//            and delivered again when it comes back online
//   ack      from an addressee: its ids are done; a sender that asked for a
//            receipt ("r") gets an "rcp"
// A peer acts only on a connection where it opened its session. Frames that
// are not JSON objects, unknown commands and commands missing their fields
// are logged and dropped; the connection stays. An oversized frame ends the
// connection (close code 1009).
//
// Admin (behind the backend's admin token): POST /__admin/realtime
//   {"drop": true}          drop every open connection (no close handshake)
//   {"refuse": N}           drop the next N connections as they arrive
//   {"withholdPongs": true} the connections open now stop reading: pings go
//                           unanswered, as on a half-dead link
#ifndef ORVIK_TOOLS_CLOUD_REALTIME_SERVER_H_
#define ORVIK_TOOLS_CLOUD_REALTIME_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/error.h"
#include "tools/cloud/object_operations.h"

namespace orvik::cloud {

struct RealtimeServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free port
  std::string appId = {};
  // The router's answer: how long a client may keep it, and its group.
  int64_t routerTtlSeconds = 3600;
  std::string groupId = "g0";
  size_t maxFrameBytes = 64 * 1024;
  // Milliseconds since 1970; the system clock when empty.
  std::function<int64_t()> clock = {};
  // Where relay decisions are logged (dropped frames); standard error when
  // empty.
  std::function<void(const std::string&)> log = {};
};

struct RealtimeStats {
  int64_t connectionsAccepted = 0;
  int64_t connectionsOpen = 0;
  int64_t peersOnline = 0;
  int64_t framesReceived = 0;
  int64_t framesDropped = 0;
  int64_t messagesStored = 0;  // kept for addressees, not yet acked
};

class RealtimeServer {
 public:
  static platform::Result<std::unique_ptr<RealtimeServer>> Start(RealtimeServerOptions options);
  ~RealtimeServer();
  RealtimeServer(const RealtimeServer&) = delete;
  RealtimeServer& operator=(const RealtimeServer&) = delete;

  // Closes every connection and joins the server's thread. Safe twice.
  void stop();
  int port() const { return port_; }
  // "ws://127.0.0.1:PORT"
  std::string url() const;

  // "GET /v1/route?appId=..": {"groupId", "server", "ttl"}; absent for
  // other paths.
  std::optional<Answer> route(const std::string& method, const std::string& path,
                              const nlohmann::json& params) const;
  // "/__admin/realtime": the switches above.
  Answer admin(const std::string& method, const std::string& body);

  void dropConnections();
  void refuseNext(int count);
  void withholdPongs();
  RealtimeStats stats() const;

  class Impl;

 private:
  explicit RealtimeServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_REALTIME_SERVER_H_
