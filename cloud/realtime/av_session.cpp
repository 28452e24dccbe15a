/*
 * Runs one peer's realtime session over the shared connection. Public calls queue their work on
 * the connection's session queue, build outgoing commands and hand them to the wrapper. The
 * wrapper's delegate calls bring socket open, socket close and incoming commands back to that same
 * queue. State lives under mu_, and every delegate notice is posted to the main loop through tell.
 * Sent non-transient messages wait in ackCommandQueue_ until an ack matches them, a timer drops
 * the connection when acks are late, and acks for receipt requests leave an entry that a later rcp
 * consumes.
 */
#include "cloud/realtime/av_session.h"

#include "cloud/av_logger.h"
#include "cloud/av_os_cloud.h"
#include "platform/device/app_context.h"
#include "platform/foundation/text.h"
#include "platform/runtime/awaiter.h"

namespace orvik {

namespace {

// The app process's sessions by peer id: a session lives from its open to
// its close (or the end of the process).
class AVSessionTable {
 public:
  // Returns the stored session for peerId, or null when none is registered; the lock serialises
  // lookups with add and remove.
  std::shared_ptr<AVSession> find(const std::string& peerId) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(peerId);
    return it == sessions_.end() ? nullptr : it->second;
  }
  // Replaces any session already stored under the same peer id.
  void add(const std::string& peerId, std::shared_ptr<AVSession> session) {
    std::lock_guard lock(mu_);
    sessions_[peerId] = std::move(session);
  }
  // Erases only when the stored session is this very one, so a session closed after another took
  // its peer id cannot remove the newer one.
  void remove(const std::string& peerId, const AVSession* session) {
    std::lock_guard lock(mu_);
    if (auto it = sessions_.find(peerId); it != sessions_.end() && it->second.get() == session) {
      sessions_.erase(it);
    }
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<AVSession>> sessions_;  // guarded by mu_
};

// The table is fetched from the current app context on each call, so lookups go to whichever
// context is current at that moment.
std::shared_ptr<AVSessionTable> Sessions() { return platform::AppContext::Current()->get<AVSessionTable>(); }

}  // namespace

std::shared_ptr<AVSession>
AVSession::getSessionWithPeerId_createAndOpenWhenNotExists_sessionDelegate_signatureDelegate(
    const std::string& peerId, bool create, std::weak_ptr<AVSessionDelegate> sessionDelegate,
    std::weak_ptr<AVSignatureDelegate> signatureDelegate) {
  // An existing session is returned as is: the delegates passed here are not applied to it.
  if (auto found = Sessions()->find(peerId)) return found;
  if (!create) return nullptr;
  // The new session enters the table only when its queued open runs, so it is returned before a
  // lookup can find it.
  auto session = std::make_shared<AVSession>();
  session->setSessionDelegate(std::move(sessionDelegate));
  session->setSignatureDelegate(std::move(signatureDelegate));
  session->openWithPeerId_watchedPeerIds(peerId, {});
  return session;
}

// Only a weak reference to the shared connection is kept; onQueue drops work once it is gone.
AVSession::AVSession() : wrapper_(AVWebSocketWrapper::sharedInstance()) {}

// Non-null inside session work: onQueue holds the wrapper while it runs.
std::shared_ptr<AVWebSocketWrapper> AVSession::wrapper() const { return wrapper_.lock(); }

AVSession::~AVSession() {
  // The timer callback holds only a weak session, so cancelling here just spares the main loop a
  // no-op.
  if (ackTimer_) platform::RunLoop::main().cancel(ackTimer_);
}

void AVSession::setSessionDelegate(std::weak_ptr<AVSessionDelegate> delegate) {
  std::lock_guard lock(mu_);
  sessionDelegate_ = std::move(delegate);
}

void AVSession::setSignatureDelegate(std::weak_ptr<AVSignatureDelegate> delegate) {
  std::lock_guard lock(mu_);
  signatureDelegate_ = std::move(delegate);
}

// The closure owns a strong reference to the session and rechecks the wrapper when it runs, so
// work queued before the connection went away is dropped rather than run without one.
void AVSession::onQueue(std::function<void(AVSession&)> work) {
  // The connection may be gone with its app's process: then so is the work.
  auto wrapper = wrapper_.lock();
  if (!wrapper) return;
  wrapper->sessionQueue()->async([self = shared_from_this(), work = std::move(work)] {
    if (auto held = self->wrapper()) work(*self);
  });
}

// The delegate is read under the lock now, so a later setSessionDelegate does not redirect this
// call; if that delegate is gone when the main loop runs it, the call is skipped.
void AVSession::tell(std::function<void(AVSession&, AVSessionDelegate&)> call) {
  std::weak_ptr<AVSessionDelegate> weakDelegate;
  {
    std::lock_guard lock(mu_);
    weakDelegate = sessionDelegate_;
  }
  platform::RunLoop::main().post([self = shared_from_this(), weakDelegate, call = std::move(call)] {
    if (auto delegate = weakDelegate.lock()) call(*self, *delegate);
  });
}

// Picks a signer in order: the signature delegate if alive, whose answer is final even when empty;
// otherwise the session delegate's per-action signature, then its action-free one. With no
// signature delegate and nullopt for "watch", createSignature_watchedPeerIds decides.
std::optional<AVSignature> AVSession::signatureFor(const std::string& peerId,
                                                   const std::vector<std::string>& peers,
                                                   const std::string& action) {
  std::shared_ptr<AVSignatureDelegate> signer;
  std::shared_ptr<AVSessionDelegate> delegate;
  {
    // Both delegates are locked under mu_ but called outside it, so a signer that reads the
    // session's getters does not wait on this lock.
    std::lock_guard lock(mu_);
    signer = signatureDelegate_.lock();
    delegate = sessionDelegate_.lock();
  }
  if (signer) return signer->signatureForPeerWithPeerId_watchedPeerIds_action(peerId, peers, action);
  if (!delegate) return std::nullopt;
  if (auto s = delegate->createSessionSignature_watchedPeerIds_action(peerId, peers, action)) return s;
  return delegate->createSignature_watchedPeerIds(peerId, peers);
}

// Validation, state change, registration and sending all happen on the session queue; the caller
// returns at once and learns the outcome through sessionOpened or session_didReceiveError.
void AVSession::openWithPeerId_watchedPeerIds(const std::optional<std::string>& peerId,
                                              const std::vector<std::string>& watchedPeerIds) {
  onQueue([peerId, watchedPeerIds](AVSession& self) {
    // Length counts UTF-16 units: a 50-unit id is rejected, a 49-unit one accepted; a missing id
    // fails the same way.
    if (!peerId || platform::UTF16Length(*peerId) >= kMaxPeerIdLength) {
      auto error = AVIMError(kAVIMReasonPeerId);
      AVLogError(kAVIMReasonPeerId);
      self.tell([error](AVSession& s, AVSessionDelegate& d) { d.session_didReceiveError(s, error); });
      return;
    }
    std::shared_ptr<AVSessionOutCommand> command;
    {
      std::lock_guard lock(self.mu_);
      // A second open of an opened session does nothing, even with another peer id.
      if (self.opened_) return;
      self.opened_ = true;
      // openAnswered_ stays false until "opened" arrives; the socket handlers read it to tell
      // opening from paused.
      self.openAnswered_ = false;
      self.peerId_ = *peerId;
      self.watchedPeerIds_ = {watchedPeerIds.begin(), watchedPeerIds.end()};
    }
    auto shared = self.shared_from_this();
    self.wrapper()->setDelegate_forPeerId(shared, *peerId);
    Sessions()->add(*peerId, shared);
    // Taken outside the lock because signatureFor locks the non-recursive mu_ itself.
    auto signature = self.signatureFor(*peerId, watchedPeerIds, "open");
    command = std::make_shared<AVSessionOutCommand>();
    command->setPeerId(*peerId);
    command->setOp("open");
    command->setField("appId", AVOSCloud::getApplicationId());
    command->setSessionPeerIds(watchedPeerIds);
    if (signature) command->setSignature(*signature);
    {
      std::lock_guard lock(self.mu_);
      // Kept so onWebSocketOpen can send the same open again after a reconnect.
      self.openCommand_ = command;
    }
    self.wrapper()->openWebSocketConnection();
    self.wrapper()->sendCommand(command);
  });
}

// Shared body of watch and unwatch: op is "add" or "remove" and decides both the signature action
// and how the local sets change; the callback, when given, is posted to the main loop.
void AVSession::changeWatch(const std::string& op, const std::vector<std::string>& peerIds,
                            AVBooleanBlock callback) {
  onQueue([op, peerIds, callback](AVSession& self) {
    std::string peer;
    bool paused = false;
    {
      std::lock_guard lock(self.mu_);
      peer = self.peerId_;
      // A session that is not open counts as paused, so watching before open fails at once with
      // kAVIMReasonSessionPaused.
      paused = self.paused_ || !self.opened_;
    }
    auto answer = [callback](bool ok, std::optional<platform::Error> error) {
      if (!callback) return;
      platform::RunLoop::main().post([callback, ok, error] { callback(ok, error); });
    };
    if (paused) return answer(false, AVIMError(kAVIMReasonSessionPaused));
    auto command = std::make_shared<AVSessionOutCommand>();
    command->setPeerId(peer);
    command->setOp(op);
    command->setSessionPeerIds(peerIds);
    // Any op other than "add" is signed as "unwatch".
    if (auto signature = self.signatureFor(peer, peerIds, op == "add" ? "watch" : "unwatch")) {
      command->setSignature(*signature);
    }
    // Only a weak session goes into the reply callback, so a pending reply does not keep it alive;
    // a reply after its end reports false with no error.
    std::weak_ptr<AVSession> weak = self.shared_from_this();
    command->setCallback([weak, op, peerIds, answer](const std::shared_ptr<AVCommand>&,
                                                     const std::shared_ptr<AVCommand>& reply,
                                                     const std::optional<platform::Error>& error) {
      // A transport error, missing reply or reply of another kind reports failure and leaves the
      // watched set unchanged.
      if (error || !reply || reply->cmd() != "session") return answer(false, error);
      auto self = weak.lock();
      if (!self) return answer(false, std::nullopt);
      auto online = static_cast<const AVSessionInCommand&>(*reply).onlineSessionPeerIds();
      // State changes go back through the session queue, where all session state is written.
      self->onQueue([op, peerIds, online, answer](AVSession& s) {
        std::vector<std::string> cameOnline;
        {
          std::lock_guard lock(s.mu_);
          for (const auto& p : peerIds) {
            if (op == "add") {
              s.watchedPeerIds_.insert(p);
            } else {
              // Unwatching also forgets the peer's online status, with no offline notice to the
              // delegate.
              s.watchedPeerIds_.erase(p);
              s.onlinePeerIds_.erase(p);
            }
          }
          if (op == "add" && online) {
            for (const auto& p : *online) {
              // Only peers not already known online are reported: with onlinePeerIds_ = {a} and a
              // reply listing a and b, the delegate hears of b alone.
              if (s.onlinePeerIds_.insert(p).second) cameOnline.push_back(p);
            }
          }
        }
        if (!cameOnline.empty()) {
          s.tell([cameOnline](AVSession& session, AVSessionDelegate& d) {
            d.session_didReceiveStatus_peerIds(session, AVPeerStatus::kOnline, cameOnline);
          });
        }
        answer(true, std::nullopt);
      });
    });
    self.wrapper()->sendCommand(command);
  });
}

void AVSession::watchPeerIds_callback(const std::vector<std::string>& peerIds, AVBooleanBlock callback) {
  changeWatch("add", peerIds, std::move(callback));
}

void AVSession::unwatchPeerIds_callback(const std::vector<std::string>& peerIds, AVBooleanBlock callback) {
  changeWatch("remove", peerIds, std::move(callback));
}

// Blocks until the callback runs; no result or a false flag both give false, and the error is
// dropped.
bool AVSession::watchPeerIds(const std::vector<std::string>& peerIds) {
  platform::Awaiter<bool, std::optional<platform::Error>> done;
  watchPeerIds_callback(peerIds, done.callback());
  auto result = done.wait();
  return result && std::get<0>(*result);
}

bool AVSession::unwatchPeerIds(const std::vector<std::string>& peerIds) {
  platform::Awaiter<bool, std::optional<platform::Error>> done;
  unwatchPeerIds_callback(peerIds, done.callback());
  auto result = done.wait();
  return result && std::get<0>(*result);
}

// The command takes the message's own fromPeerId, not the session's. Peer messages go to one
// addressee, group messages to a room; any other type is logged and dropped without a delegate
// call.
void AVSession::sendMessage_transient_requestReceipt(const AVMessage& message, bool transient,
                                                     bool requestReceipt) {
  onQueue([message, transient, requestReceipt](AVSession& self) {
    auto command = std::make_shared<AVDirectOutCommand>();
    command->setPeerId(message.fromPeerId);
    if (message.type == AVMessage::kTypeToPeer) {
      command->setToPeerIds({message.toPeerId});
    } else if (message.type == AVMessage::kTypeToGroup) {
      command->setRoomId(message.groupId);
    } else {
      AVLogWarning("A message of type " + std::to_string(message.type) + " is not sent.");
      return;
    }
    command->setMsg(message.payload);
    command->setTransient(transient);
    // The receipt flag is also stored in the pending entry so handleAck knows whether to await an
    // rcp.
    if (requestReceipt) command->setR(true);
    // Transient messages get no ack tracking, no timeout and no finished or failed notice.
    if (!transient) {
      std::weak_ptr<AVSession> weak = self.shared_from_this();
      // A lost socket is reported by onWebSocketClosed, for every message.
      command->setCallback([weak](const std::shared_ptr<AVCommand>& sent, const std::shared_ptr<AVCommand>& reply,
                                  const std::optional<platform::Error>& error) {
        auto self = weak.lock();
        // Errors and missing replies are left to the socket-close path; a reply reaches handleAck
        // with the sent command, so it is matched by identity, not by position.
        if (!self || error || !reply) return;
        self->onQueue([sent, reply](AVSession& s) { s.handleAck(sent, *reply); });
      });
      {
        std::lock_guard lock(self.mu_);
        // The timeout is read at send time, so setMessageTimeout affects only later messages.
        command->setReplyTimeout(self.messageTimeout_);
        self.ackCommandQueue_.push_back({command, message, requestReceipt});
      }
      // Each send restarts the timer, so it runs from the latest send, not from the oldest
      // unanswered one.
      self.restartAckTimer();
    }
    self.wrapper()->sendCommand(command);
  });
}

void AVSession::sendMessage_isTransient_toPeerIds(const std::string& payload, bool transient,
                                                  const std::vector<std::string>& toPeerIds) {
  // The sender is read once, on the caller's thread; each addressee gets its own message with no
  // receipt request.
  const std::string from = peerId();
  for (const auto& to : toPeerIds) {
    sendMessage_transient_requestReceipt(AVMessage::messageForPeerWithSession_toPeerId_payload(from, to, payload),
                                         transient, false);
  }
}

// Unlike watch, a query goes out whether or not the session is open or paused. Nothing is stored:
// errors give an empty list, as does a reply with no online list.
void AVSession::queryOnlinePeerIdsInPeerIds_callback(const std::vector<std::string>& peerIds,
                                                     AVPeerIdsBlock callback) {
  onQueue([peerIds, callback](AVSession& self) {
    auto answer = [callback](std::vector<std::string> ids, std::optional<platform::Error> error) {
      if (!callback) return;
      platform::RunLoop::main().post([callback, ids, error] { callback(ids, error); });
    };
    auto command = std::make_shared<AVSessionOutCommand>();
    command->setPeerId(self.peerId());
    command->setOp("query");
    command->setSessionPeerIds(peerIds);
    command->setCallback([answer](const std::shared_ptr<AVCommand>&, const std::shared_ptr<AVCommand>& reply,
                                  const std::optional<platform::Error>& error) {
      if (error || !reply || reply->cmd() != "session") return answer({}, error);
      answer(static_cast<const AVSessionInCommand&>(*reply).onlineSessionPeerIds().value_or(
                 std::vector<std::string>{}),
             std::nullopt);
    });
    self.wrapper()->sendCommand(command);
  });
}

// Closing a paused session reports an error and leaves it open; closing one not open does nothing.
// Otherwise the close goes out, then the wrapper forgets this peer and the table drops the
// session.
void AVSession::close() {
  onQueue([](AVSession& self) {
    std::string peer;
    {
      std::lock_guard lock(self.mu_);
      if (self.paused_) {
        auto error = AVIMError(kAVIMReasonSessionPaused);
        self.tell([error](AVSession& s, AVSessionDelegate& d) { d.session_didReceiveError(s, error); });
        return;
      }
      if (!self.opened_) return;
      // opened_ is cleared under the lock first, so a second close queued behind this one stops at
      // the check above.
      self.opened_ = false;
      peer = self.peerId_;
    }
    auto command = std::make_shared<AVSessionOutCommand>();
    command->setPeerId(peer);
    command->setOp("close");
    self.wrapper()->sendCommand(command);
    self.wrapper()->removeDelegateForPeerId(peer);
    Sessions()->remove(peer, &self);
  });
}

// Each getter copies under mu_, giving callers a snapshot that later session work does not change.
bool AVSession::isOpen() const {
  std::lock_guard lock(mu_);
  return opened_;
}
bool AVSession::isPaused() const {
  std::lock_guard lock(mu_);
  return paused_;
}
std::string AVSession::peerId() const {
  std::lock_guard lock(mu_);
  return peerId_;
}
std::set<std::string> AVSession::watchedPeerIds() const {
  std::lock_guard lock(mu_);
  return watchedPeerIds_;
}
std::set<std::string> AVSession::onlinePeerIds() const {
  std::lock_guard lock(mu_);
  return onlinePeerIds_;
}
int32_t AVSession::messageTimeout() const {
  std::lock_guard lock(mu_);
  return messageTimeout_;
}
void AVSession::setMessageTimeout(int32_t seconds) {
  std::lock_guard lock(mu_);
  messageTimeout_ = seconds;
}

// --- from the connection --------------------------------------------------------

void AVSession::onWebSocketOpen() {
  // On each new connection, the open is sent again when the session is opened and either paused or
  // still waiting for "opened".
  onQueue([](AVSession& self) {
    std::shared_ptr<AVSessionOutCommand> reopen;
    {
      std::lock_guard lock(self.mu_);
      if (!self.opened_ || !self.openCommand_) return;
      // An open that never went out is still queued and goes out itself.
      if (!self.openCommand_->i()) return;
      if (!self.paused_ && self.openAnswered_) return;
      // The same open again, as a new command with a serial number of its own.
      reopen = std::make_shared<AVSessionOutCommand>();
      // Every field but the serial "i" is copied, so peer id, op, app id, watched peers and any
      // signature stay as at the first open.
      for (const auto& [key, value] : self.openCommand_->dictionary()) {
        if (key != "i") reopen->setField(key, value);
      }
      // The copy replaces openCommand_, so the next reconnect checks the copy's serial, not the
      // old one's.
      self.openCommand_ = reopen;
    }
    self.wrapper()->sendCommand(reopen);
  });
}

void AVSession::onWebSocketClosed() {
  onQueue([](AVSession& self) {
    std::deque<PendingAck> lost;
    bool reportPause = false;
    {
      std::lock_guard lock(self.mu_);
      // A session never opened, or closed, has nothing to pause or fail.
      if (!self.opened_) return;
      // A session still waiting for its first "opened" is not paused: it is
      // still opening, and its open goes out on the next connection.
      reportPause = !self.paused_ && self.openAnswered_;
      // Only an answered open becomes paused, and reportPause holds just for the first close after
      // it, so repeated closes stay silent.
      if (self.openAnswered_) self.paused_ = true;
      // Every message still waiting for its ack went down with the socket:
      // left queued, each would be matched to the ack of a later message.
      lost.swap(self.ackCommandQueue_);
    }
    if (reportPause) self.tell([](AVSession& s, AVSessionDelegate& d) { d.sessionPaused(s); });
    // Only peer messages are reported as failed; lost group messages leave the queue without a
    // delegate call.
    for (const auto& entry : lost) {
      auto error = AVIMError(kAVIMReasonWebSocketClosed);
      if (entry.message.type == AVMessage::kTypeToPeer) {
        self.tell([message = entry.message, error](AVSession& s, AVSessionDelegate& d) {
          d.session_messageSendFailed_error(s, message, error);
        });
      }
    }
  });
}

// Each cast assumes the command object is of the class matching its cmd name; an "ack" arrives
// with no sent command, so handleAck matches it by serial or position.
void AVSession::onReceiveCommand(const std::shared_ptr<AVCommand>& command) {
  onQueue([command](AVSession& self) {
    const std::string cmd = command->cmd();
    if (cmd == "session") return self.handleSession(static_cast<const AVSessionInCommand&>(*command));
    if (cmd == "direct") return self.handleDirect(static_cast<const AVDirectInCommand&>(*command));
    if (cmd == "ack") return self.handleAck(nullptr, *command);
    if (cmd == "rcp") return self.handleRcp(static_cast<const AVRcpCommand&>(*command));
    if (cmd == "presence") return self.handlePresence(static_cast<const AVPresenceCommand&>(*command));
    AVLogWarning("Session has no use for " + command->description());
  });
}

// "opened" ends both an opening and a pause: a paused session hears sessionResumed, any other
// sessionOpened. "added" merges the reply's online peers and reports all of them, even ones
// already known.
void AVSession::handleSession(const AVSessionInCommand& command) {
  const std::string op = command.op().value_or("");
  if (op == "opened") {
    bool resumed = false;
    {
      std::lock_guard lock(mu_);
      resumed = paused_;
      paused_ = false;
      openAnswered_ = true;
    }
    if (resumed) {
      tell([](AVSession& s, AVSessionDelegate& d) { d.sessionResumed(s); });
    } else {
      tell([](AVSession& s, AVSessionDelegate& d) { d.sessionOpened(s); });
    }
  } else if (op == "added") {
    auto online = command.onlineSessionPeerIds().value_or(std::vector<std::string>{});
    {
      std::lock_guard lock(mu_);
      onlinePeerIds_.insert(online.begin(), online.end());
    }
    tell([online](AVSession& s, AVSessionDelegate& d) {
      d.session_didReceiveStatus_peerIds(s, AVPeerStatus::kOnline, online);
    });
  } else if (op != "query-result" && op != "closed" && op != "removed") {
    // Query results reach their own callbacks by serial number.
    AVLogWarning("Session has no use for " + command.description());
  }
}

// Only one-to-one messages are delivered; an id the wrapper has already recorded is acknowledged
// again but not delivered.
void AVSession::handleDirect(const AVDirectInCommand& command) {
  if (command.roomId()) {
    AVLogWarning("Group messages are not taken: " + command.description());
    return;
  }
  auto id = command.id();
  auto from = command.fromPeerId();
  auto payload = command.msg();
  if (!id || !from || !payload) {
    AVLogWarning("A direct message without id, sender or payload is dropped: " + command.description());
    return;
  }
  std::string me = peerId();
  auto ack = std::make_shared<AVAckCommand>();
  ack->setPeerId(me);
  ack->setIds({*id});
  if (wrapper()->messageIdExists(*id)) {
    AVLogInfo("Message " + *id + " was received before.");
    // Acknowledged again: the server sent it again because it had not heard.
    wrapper()->sendCommand(ack);
    return;
  }
  wrapper()->addMessageId(*id);
  AVMessage message;
  message.type = AVMessage::kTypeReceived;
  // A missing timestamp becomes 0, and a missing addressee becomes this session's peer id.
  message.timestamp = command.timestamp().value_or(0);
  message.fromPeerId = *from;
  message.toPeerId = command.peerId().value_or(me);
  message.payload = *payload;
  message.offline = command.offline();
  // The delegate call is only posted here, so the ack below goes out before the delegate has run.
  tell([message](AVSession& s, AVSessionDelegate& d) { d.session_didReceiveMessage(s, message); });
  wrapper()->sendCommand(ack);
}

// Matching: by the sent command when known; otherwise an ack carrying a serial "i" matches
// nothing, and one without it takes the oldest entry. With A and B pending, a serial-less ack
// finishes A.
void AVSession::handleAck(const std::shared_ptr<AVCommand>& sent, const AVCommand& ack) {
  if (ack.cmd() != "ack") {
    AVLogWarning("A message was answered by something other than an ack: " + ack.description());
    return;
  }
  std::optional<PendingAck> entry;
  {
    std::lock_guard lock(mu_);
    auto it = ackCommandQueue_.begin();
    if (sent) {
      while (it != ackCommandQueue_.end() && it->command != sent) ++it;
    } else if (ack.i()) {
      // An ack names the message it answers by its serial number; one that
      // names none of ours must not be taken for the oldest message's.
      it = ackCommandQueue_.end();
    }
    if (it == ackCommandQueue_.end()) {
      AVLogWarning("An ack matches no message: " + ack.description());
      return;
    }
    entry = std::move(*it);
    ackCommandQueue_.erase(it);
    // The ack's "t" becomes the message timestamp, 0 when absent.
    entry->message.timestamp = ack.integerField("t").value_or(0);
    // A receipt is awaited only when one was requested and the ack carries a uid; that uid is the
    // key the rcp must name.
    if (auto uid = ack.stringField("uid"); uid && entry->receipt) receiptDictionary_[*uid] = entry->message;
    // The timer stops once nothing waits; otherwise it keeps running from the last send.
    if (ackCommandQueue_.empty() && ackTimer_) {
      platform::RunLoop::main().cancel(ackTimer_);
      ackTimer_ = 0;
    }
  }
  if (entry->message.type == AVMessage::kTypeToPeer) {
    tell([message = entry->message](AVSession& s, AVSessionDelegate& d) { d.session_messageSendFinished(s, message); });
  }
}

// Each receipt is consumed once: the entry is erased, so a second rcp with the same id is only
// logged.
void AVSession::handleRcp(const AVRcpCommand& command) {
  std::optional<AVMessage> message;
  {
    std::lock_guard lock(mu_);
    auto id = command.id();
    auto it = id ? receiptDictionary_.find(*id) : receiptDictionary_.end();
    if (it == receiptDictionary_.end()) {
      AVLogWarning("A receipt matches no message: " + command.description());
      return;
    }
    message = it->second;
    receiptDictionary_.erase(it);
  }
  // The rcp's "t", or 0, becomes receiptTimestamp; the ack time stays in timestamp.
  message->receiptTimestamp = command.t().value_or(0);
  tell([message = *message](AVSession& s, AVSessionDelegate& d) { d.session_messageArrived(s, message); });
}

// Status must be exactly "on" or "off"; the whole list is reported, even peers whose status did
// not change.
void AVSession::handlePresence(const AVPresenceCommand& command) {
  auto peers = command.sessionPeerIds();
  auto status = command.status();
  if (!peers || !status || (*status != "on" && *status != "off")) {
    AVLogWarning("A presence without peers or status is dropped: " + command.description());
    return;
  }
  const bool on = *status == "on";
  {
    std::lock_guard lock(mu_);
    for (const auto& p : *peers) {
      if (on) {
        onlinePeerIds_.insert(p);
      } else {
        onlinePeerIds_.erase(p);
      }
    }
  }
  tell([peers = *peers, on](AVSession& s, AVSessionDelegate& d) {
    d.session_didReceiveStatus_peerIds(s, on ? AVPeerStatus::kOnline : AVPeerStatus::kOffline, peers);
  });
}

// Must be called without mu_ held, since it takes it; any running timer is cancelled and a new one
// started for messageTimeout_.
void AVSession::restartAckTimer() {
  std::lock_guard lock(mu_);
  auto& loop = platform::RunLoop::main();
  if (ackTimer_) loop.cancel(ackTimer_);
  std::weak_ptr<AVSession> weak = shared_from_this();
  ackTimer_ = loop.postDelayed(messageTimeout_, [weak] {
    auto self = weak.lock();
    if (!self) return;
    bool waiting = false;
    {
      std::lock_guard lock(self->mu_);
      // ackTimer_ is cleared first, so handleAck and the destructor do not cancel a timer that has
      // already fired.
      self->ackTimer_ = 0;
      waiting = !self->ackCommandQueue_.empty();
    }
    // No ack in time: the connection is taken to be dead and made again.
    auto wrapper = self->wrapper();
    // Read outside the session queue, the wrapper may already be gone here, hence the check.
    if (waiting && wrapper) wrapper->closeWebSocketConnection();
  });
}

}  // namespace orvik
