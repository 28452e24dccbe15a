// One peer's realtime session over the app's connection: opens the peer on
// the server, watches other peers, sends direct messages and learns of their
// acks, receives messages (each id once) and acknowledges them.
//
// Session state changes on the connection's session queue; the delegate
// hears everything on the main loop.
#ifndef ORVIK_CLOUD_REALTIME_AV_SESSION_H_
#define ORVIK_CLOUD_REALTIME_AV_SESSION_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/realtime/av_command.h"
#include "cloud/realtime/av_message.h"
#include "cloud/realtime/av_web_socket_wrapper.h"

namespace orvik {

class AVSession;

enum class AVPeerStatus { kOffline, kOnline };

// Every callback is optional: the defaults do nothing (or sign nothing).
class AVSessionDelegate {
 public:
  virtual ~AVSessionDelegate() = default;
  virtual void sessionOpened(AVSession&) {}
  virtual void sessionPaused(AVSession&) {}
  virtual void sessionResumed(AVSession&) {}
  virtual void session_didReceiveStatus_peerIds(AVSession&, AVPeerStatus, const std::vector<std::string>&) {}
  virtual void session_didReceiveMessage(AVSession&, const AVMessage&) {}
  virtual void session_messageSendFinished(AVSession&, const AVMessage&) {}
  virtual void session_messageSendFailed_error(AVSession&, const AVMessage&, const platform::Error&) {}
  // The addressee received a message sent with a receipt request.
  virtual void session_messageArrived(AVSession&, const AVMessage&) {}
  virtual void session_didReceiveError(AVSession&, const platform::Error&) {}
  virtual std::optional<AVSignature> createSessionSignature_watchedPeerIds_action(
      const std::string&, const std::vector<std::string>&, const std::string&) {
    return std::nullopt;
  }
  virtual std::optional<AVSignature> createSignature_watchedPeerIds(const std::string&,
                                                                    const std::vector<std::string>&) {
    return std::nullopt;
  }
};

class AVSignatureDelegate {
 public:
  virtual ~AVSignatureDelegate() = default;
  virtual std::optional<AVSignature> signatureForPeerWithPeerId_watchedPeerIds_action(
      const std::string& peerId, const std::vector<std::string>& watchedPeerIds,
      const std::string& action) = 0;
};

using AVBooleanBlock = std::function<void(bool, const std::optional<platform::Error>&)>;
using AVPeerIdsBlock =
    std::function<void(const std::vector<std::string>&, const std::optional<platform::Error>&)>;

class AVSession : public AVWebSocketWrapperDelegate, public std::enable_shared_from_this<AVSession> {
 public:
  // Peer ids are shorter than this many UTF-16 units.
  static constexpr size_t kMaxPeerIdLength = 50;
  static constexpr int32_t kDefaultMessageTimeout = 10;

  // The running app's session of `peerId`; made (and opened) when there is
  // none and `create` holds, else null.
  static std::shared_ptr<AVSession> getSessionWithPeerId_createAndOpenWhenNotExists_sessionDelegate_signatureDelegate(
      const std::string& peerId, bool create, std::weak_ptr<AVSessionDelegate> sessionDelegate,
      std::weak_ptr<AVSignatureDelegate> signatureDelegate);

  AVSession();
  ~AVSession() override;

  // Not owned.
  void setSessionDelegate(std::weak_ptr<AVSessionDelegate> delegate);
  void setSignatureDelegate(std::weak_ptr<AVSignatureDelegate> delegate);

  void openWithPeerId_watchedPeerIds(const std::optional<std::string>& peerId,
                                     const std::vector<std::string>& watchedPeerIds);
  void watchPeerIds_callback(const std::vector<std::string>& peerIds, AVBooleanBlock callback);
  void unwatchPeerIds_callback(const std::vector<std::string>& peerIds, AVBooleanBlock callback);
  // The wait forms: run the main loop until the server answered.
  bool watchPeerIds(const std::vector<std::string>& peerIds);
  bool unwatchPeerIds(const std::vector<std::string>& peerIds);
  void sendMessage_transient_requestReceipt(const AVMessage& message, bool transient, bool requestReceipt);
  void sendMessage_isTransient_toPeerIds(const std::string& payload, bool transient,
                                         const std::vector<std::string>& toPeerIds);
  void queryOnlinePeerIdsInPeerIds_callback(const std::vector<std::string>& peerIds, AVPeerIdsBlock callback);
  void close();

  bool isOpen() const;
  bool isPaused() const;
  std::string peerId() const;
  std::set<std::string> watchedPeerIds() const;
  std::set<std::string> onlinePeerIds() const;
  int32_t messageTimeout() const;
  void setMessageTimeout(int32_t seconds);

  // AVWebSocketWrapperDelegate (main loop).
  void onWebSocketOpen() override;
  void onWebSocketClosed() override;
  void onReceiveCommand(const std::shared_ptr<AVCommand>& command) override;

 private:
  struct PendingAck {
    std::shared_ptr<AVCommand> command;
    AVMessage message;
    bool receipt = false;
  };

  // On the session queue, holding this session alive.
  void onQueue(std::function<void(AVSession&)> work);
  // On the main loop, to a delegate that is still there.
  void tell(std::function<void(AVSession&, AVSessionDelegate&)> call);
  std::optional<AVSignature> signatureFor(const std::string& peerId, const std::vector<std::string>& peers,
                                          const std::string& action);
  void changeWatch(const std::string& op, const std::vector<std::string>& peerIds, AVBooleanBlock callback);
  void handleSession(const AVSessionInCommand& command);
  void handleDirect(const AVDirectInCommand& command);
  void handleAck(const std::shared_ptr<AVCommand>& sent, const AVCommand& ack);
  void handleRcp(const AVRcpCommand& command);
  void handlePresence(const AVPresenceCommand& command);
  void restartAckTimer();

  // The app's connection; not owned, so that the end of the app's process
  // ends it even while the application still holds sessions.
  std::shared_ptr<AVWebSocketWrapper> wrapper() const;
  const std::weak_ptr<AVWebSocketWrapper> wrapper_;

  mutable std::mutex mu_;
  // Guarded by mu_ (written on the session queue).
  std::string peerId_;
  std::weak_ptr<AVSessionDelegate> sessionDelegate_;
  std::weak_ptr<AVSignatureDelegate> signatureDelegate_;
  int32_t messageTimeout_ = kDefaultMessageTimeout;
  bool opened_ = false;
  bool paused_ = false;
  bool openAnswered_ = false;  // the server said "opened" since the open
  std::set<std::string> watchedPeerIds_;
  std::set<std::string> onlinePeerIds_;
  std::deque<PendingAck> ackCommandQueue_;
  std::map<std::string, AVMessage> receiptDictionary_;
  std::shared_ptr<AVSessionOutCommand> openCommand_;
  platform::TimerId ackTimer_ = 0;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_REALTIME_AV_SESSION_H_
