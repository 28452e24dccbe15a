// The app process's one realtime connection: finds a server through the
// router (its answer cached for its ttl), opens the WebSocket, keeps it alive
// with pings, reconnects with a growing wait, queues commands while the
// socket is not open, matches replies to commands by serial number and hands
// every other incoming command to the session of its peer.
//
// A command whose reply does not come within its reply time-out (device
// time) gives the connection up: the peer that stopped answering is not
// waited for again, every command still waiting fails with "websocket
// closed." and the connection is made again.
//
// Threads: commands are sent from the sessions' serial queue; socket events
// and timers run on the main loop; the state below is shared under mu_.
// Device time: a command awaiting its reply is pending until the reply or
// its time-out (and the socket holds the main loop still while the reply may
// be on its way, see platform::WebSocket); a reconnection is pending while a
// session wants the connection. An idle open connection holds nothing.
#ifndef ORVIK_CLOUD_REALTIME_AV_WEB_SOCKET_WRAPPER_H_
#define ORVIK_CLOUD_REALTIME_AV_WEB_SOCKET_WRAPPER_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cloud/realtime/av_command.h"
#include "platform/net/web_socket.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/run_loop.h"

namespace platform {
class AppContext;
class Reachability;
}

namespace orvik {

// What a session hears from the connection (on the main loop).
class AVWebSocketWrapperDelegate {
 public:
  virtual ~AVWebSocketWrapperDelegate() = default;
  virtual void onWebSocketOpen() = 0;
  virtual void onWebSocketClosed() = 0;
  virtual void onReceiveCommand(const std::shared_ptr<AVCommand>& command) = 0;
};

class AVWebSocketWrapper : public platform::WebSocketDelegate,
                           public std::enable_shared_from_this<AVWebSocketWrapper> {
 public:
  static constexpr double kPingInterval = 180;
  static constexpr double kPongTimeout = 300;
  // A long outage waits at most this long between attempts.
  static constexpr double kMaxReconnectInterval = 256;
  static constexpr size_t kMessageIdLimit = 5;
  static constexpr const char* kRouterCacheKey = "__AV_Router_Cache_Key";
  static constexpr const char* kMessageIdDefaultsKey = "AVMessageIdArray";
  static constexpr const char* kDefaultPushGroup = "g0";
  static constexpr const char* kUSPushGroup = "a0";
  // A "router" entry in the module servers replaces the hosted router (the
  // local backend); otherwise https://router-<group>-push.avoscloud.com.
  static constexpr const char* kRouterModule = "router";

  static std::shared_ptr<AVWebSocketWrapper> sharedInstance();
  static std::shared_ptr<AVWebSocketWrapper> CreateInContext(platform::AppContext& context);
  // The group the next router lookup starts from.
  static void setDefaultPushGroup(const std::string& group);

  AVWebSocketWrapper();
  // Closes the socket without reconnecting: the app's process ended.
  ~AVWebSocketWrapper() override;

  void openWebSocketConnection();
  void closeWebSocketConnection() { closeWebSocketConnectionRetry(true); }
  void closeWebSocketConnectionRetry(bool retry);
  // Call from the session queue (or any thread: it is taken there).
  void sendCommand(const std::shared_ptr<AVCommand>& command);
  void sendMessage(const std::string& text);
  void sendPing();
  bool isConnectionOpen() const;
  void addMessageId(const std::string& messageId);
  bool messageIdExists(const std::string& messageId) const;
  void reconnect();

  // Sessions register under their peer id (not owned).
  void setDelegate_forPeerId(std::weak_ptr<AVWebSocketWrapperDelegate> delegate, const std::string& peerId);
  void removeDelegateForPeerId(const std::string& peerId);
  // The queue all session work and every send runs on.
  const std::shared_ptr<platform::DispatchQueue>& sessionQueue() const { return sessionQueue_; }

  // platform::WebSocketDelegate
  void webSocketDidOpen(platform::WebSocket& socket) override;
  void webSocket_didReceiveMessage(platform::WebSocket& socket, const std::string& text) override;
  void webSocket_didReceivePongFrame(platform::WebSocket& socket, const std::string& payload) override;
  void webSocket_didCloseWithCode_reason_wasClean(platform::WebSocket& socket, int code,
                                                  const std::string& reason, bool wasClean) override;
  void webSocket_didFailWithError(platform::WebSocket& socket, const platform::Error& error) override;

  // Read-outs for tests and the command line.
  double reconnectInterval() const;
  std::string currentPushGroup() const;
  std::vector<std::string> messageIdArray() const;
  std::optional<std::string> serverURL() const;
  // The socket's options (a test's trusted authority).
  void setWebSocketOptions(platform::WebSocketOptions options);

 private:
  void start();
  bool canOpenLocked() const;
  void openSocket(const std::string& server);
  void openingFailed(const std::string& why);
  void socketEnded(const std::string& why);
  // Fails the commands awaiting replies and tells the sessions the
  // connection they used is gone.
  void forgetSentCommands();
  void sendNow(const std::shared_ptr<AVCommand>& command);
  void onPingTimer();
  void onReplyTimeout();
  void forgetReplyLocked(uint16_t serial);
  void enterBackground();
  void enterForeground();
  void updateAwaitingLocked();
  void updatePendingLocked();
  std::string routerURL(const std::string& group) const;
  uint16_t nextSerialLocked();
  std::vector<std::shared_ptr<AVWebSocketWrapperDelegate>> sessions() const;

  // Constant after construction.
  const std::shared_ptr<platform::DispatchQueue> sessionQueue_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, std::weak_ptr<AVWebSocketWrapperDelegate>> delegateDict_;
  std::deque<std::shared_ptr<AVCommand>> commandQueue_;
  std::deque<std::string> dataQueue_;
  std::map<uint16_t, std::shared_ptr<AVCommand>> commandDictionary_;
  std::deque<uint16_t> serialIdArray_;
  // When each awaited reply is due, earliest first.
  std::map<uint16_t, double> replyDeadline_;
  std::set<std::pair<double, uint16_t>> replyDeadlines_;
  std::deque<std::string> messageIdArray_;
  std::string currentPushGroup_ = kDefaultPushGroup;
  int64_t ttl_ = -1;
  double lastFetchedTimestamp_ = -1;
  double lastPongTimestamp_;
  double reconnectInterval_ = 1;
  bool isOpening_ = false;
  bool needRetry_ = true;
  bool isClosed_ = false;
  std::shared_ptr<platform::WebSocket> webSocket_;
  platform::TimerId pingTimer_ = 0;
  platform::TimerId reconnectTimer_ = 0;
  platform::TimerId replyTimer_ = 0;
  double replyTimerDue_ = 0;
  std::unique_ptr<platform::Reachability> reachability_;
  uint16_t serial_ = 0;
  std::optional<std::string> server_;
  platform::WebSocketOptions socketOptions_;
  std::optional<platform::PendingScope> awaiting_;
  std::optional<platform::PendingScope> reconnecting_;
  std::vector<platform::ScopedObserver> observers_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_REALTIME_AV_WEB_SOCKET_WRAPPER_H_
