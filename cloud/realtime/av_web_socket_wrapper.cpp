/*
 * Keeps one realtime WebSocket connection per app context. openWebSocketConnection gets a server
 * from the router or from its cached answer, and openSocket creates the socket; the socket's
 * delegate events on the main loop then drive opening, replies, pongs and endings. Commands go out
 * on the serial session queue. They wait in commandQueue_ while the socket connects, and once sent
 * with a serial they stay in commandDictionary_ with a deadline until their reply, a time-out or
 * the socket's end. socketEnded fails everything still waiting and hands over to reconnect, whose
 * doubling wait goes back to 1 second on any message, on a reachable network or on return to the
 * foreground.
 */
#include "cloud/realtime/av_web_socket_wrapper.h"

#include <algorithm>

#include "cloud/av_cache_manager.h"
#include "cloud/av_logger.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_server_table.h"
#include "platform/device/app_context.h"
#include "platform/device/device.h"
#include "platform/device/reachability.h"
#include "platform/device/user_defaults.h"
#include "platform/foundation/json.h"
#include "platform/foundation/url.h"
#include "platform/ui/application_main.h"

namespace orvik {

using platform::Value;

namespace {

// Device clock seconds as a double; every timestamp, ttl check and reply deadline in this file is
// compared on this scale.
double Now() { return platform::DeviceClock().now(); }

}  // namespace

// Resolved through the current AppContext, so each context has its own wrapper, built there by
// CreateInContext.
std::shared_ptr<AVWebSocketWrapper> AVWebSocketWrapper::sharedInstance() {
  return platform::AppContext::Current()->get<AVWebSocketWrapper>();
}

// The context argument is unused; start() runs right after make_shared, so the subscriptions exist
// before anyone gets the wrapper.
std::shared_ptr<AVWebSocketWrapper> AVWebSocketWrapper::CreateInContext(platform::AppContext&) {
  auto wrapper = std::make_shared<AVWebSocketWrapper>();
  wrapper->start();
  return wrapper;
}

// Changes only where the next router lookup starts: openWebSocketConnection copies the group under
// the lock, and a router answer carrying a groupId overwrites it.
void AVWebSocketWrapper::setDefaultPushGroup(const std::string& group) {
  auto wrapper = sharedInstance();
  std::lock_guard lock(wrapper->mu_);
  wrapper->currentPushGroup_ = group;
}

AVWebSocketWrapper::AVWebSocketWrapper()
    : sessionQueue_(platform::DispatchQueue::CreateSerial("avos.im.session")),
      lastPongTimestamp_(Now()) {
  // A US default server starts from the US group instead of kDefaultPushGroup.
  if (AVServerTable::current()->defaultServer() == AVOSCloud::kUSServer) currentPushGroup_ = kUSPushGroup;
}

// Subscriptions need a weak self, which the constructor cannot hand out.
void AVWebSocketWrapper::start() {
  std::weak_ptr<AVWebSocketWrapper> weak = weak_from_this();
  auto& center = platform::NotificationCenter::defaultCenter();
  // Each subscription is kept in observers_ and its callback holds only a weak self, so a
  // notification arriving once the wrapper is gone does nothing.
  auto observe = [&](const char* name, void (AVWebSocketWrapper::*handler)()) {
    observers_.emplace_back(center, center.addObserver(name, [weak, handler](const platform::Notification&) {
      if (auto self = weak.lock()) ((*self).*handler)();
    }));
  };
  observe(platform::kApplicationDidEnterBackgroundNotification, &AVWebSocketWrapper::enterBackground);
  observe(platform::kApplicationWillEnterForegroundNotification, &AVWebSocketWrapper::enterForeground);
  // Termination is handled like backgrounding: the socket closes without retry and the received
  // message ids are stored.
  observe(platform::kApplicationWillTerminateNotification, &AVWebSocketWrapper::enterBackground);
  if (auto device = platform::Device::current()) {
    // Reachability watches the router host of the current group; a URL that does not parse, or has
    // no host, gives an empty host name.
    auto host = platform::URL::Parse(routerURL(currentPushGroup()));
    reachability_ = platform::Reachability::reachabilityWithHostName(
        *device, host && host->host() ? *host->host() : "");
    reachability_->startNotifier([weak](platform::ReachabilityStatus status) {
      // Only a change to a reachable state matters: it resets the back-off to 1 second and tries
      // to open at once, on the main loop where the socket events also run.
      if (status == platform::ReachabilityStatus::kNotReachable) return;
      platform::RunLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        {
          std::lock_guard lock(self->mu_);
          self->reconnectInterval_ = 1;
        }
        self->openWebSocketConnection();
      });
    });
  }
}

AVWebSocketWrapper::~AVWebSocketWrapper() {
  // Unsubscribes and stops the notifier first; their callbacks hold only weak pointers, which can
  // no longer lock once destruction has begun.
  observers_.clear();
  if (reachability_) reachability_->stopNotifier();
  auto& loop = platform::RunLoop::main();
  if (pingTimer_) loop.cancel(pingTimer_);
  if (reconnectTimer_) loop.cancel(reconnectTimer_);
  if (replyTimer_) loop.cancel(replyTimer_);
  // The socket's own end closes the connection; nothing is delivered here.
  if (webSocket_) webSocket_->setDelegate({});
}

std::string AVWebSocketWrapper::routerURL(const std::string& group) const {
  auto servers = AVServerTable::current()->moduleServers();
  if (auto it = servers.find(kRouterModule); it != servers.end()) return it->second + "/v1/route";
  return "https://router-" + group + "-push.avoscloud.com/v1/route";
}

// Caller holds mu_. No opening starts while one is in progress, while no session is registered, or
// while reachability reports the network down; with no reachability monitor the network counts as
// up.
bool AVWebSocketWrapper::canOpenLocked() const {
  if (isOpening_ || delegateDict_.empty()) return false;
  return !reachability_ || reachability_->isReachable();
}

// Entry point for every connection attempt. Under the lock it checks canOpenLocked, marks the
// attempt and cancels any pending reconnect, then chooses between the cached router answer and a
// fresh lookup. The asynchronous part ends in openSocket or openingFailed.
void AVWebSocketWrapper::openWebSocketConnection() {
  std::string group;
  bool useCache = false;
  {
    std::lock_guard lock(mu_);
    if (!canOpenLocked()) return;
    // Opening again also turns back on the retries that closeWebSocketConnectionRetry(false)
    // turned off.
    needRetry_ = true;
    isOpening_ = true;
    isClosed_ = false;
    if (reconnectTimer_) platform::RunLoop::main().cancel(reconnectTimer_);
    reconnectTimer_ = 0;
    updatePendingLocked();
    if (webSocket_) {
      auto state = webSocket_->readyState();
      // An open socket ends the opening here; a connecting one ends it when
      // it opens or fails. (Left "opening" while open, the next loss of the
      // socket could never open again.)
      if (state == platform::WebSocketReadyState::kOpen) isOpening_ = false;
      if (state == platform::WebSocketReadyState::kOpen ||
          state == platform::WebSocketReadyState::kConnecting) {
        return;
      }
    }
    // The cache is used only when the last answer's ttl was at least 1 s, it is no older than that
    // ttl, and the back-off is still 1. E.g. ttl 3600 fetched 100 s ago at interval 1 uses the
    // cache; at interval 2, after a failure, the router is asked again.
    useCache = ttl_ >= 1 && Now() - lastFetchedTimestamp_ <= static_cast<double>(ttl_) &&
               reconnectInterval_ < 2;
    group = currentPushGroup_;
  }
  std::weak_ptr<AVWebSocketWrapper> weak = weak_from_this();
  if (useCache) {
    double age = 0;
    {
      std::lock_guard lock(mu_);
      // The ttl becomes the cache's maximum age, matching the freshness test above.
      age = static_cast<double>(ttl_);
    }
    AVCacheManager::sharedInstance()->getWithKey_maxCacheAge_block(
        kRouterCacheKey, age, [weak](const Value& answer, const std::optional<platform::Error>& error) {
          auto self = weak.lock();
          if (!self) return;
          const std::string* server = answer.isDictionary() ? answer["server"].stringIf() : nullptr;
          // openingFailed leads to reconnect, which doubles the interval, so the next attempt
          // skips the cache and asks the router.
          if (error || !server) return self->openingFailed("the cached router answer could not be read");
          self->openSocket(*server);
        });
    return;
  }
  // The router is asked for a secure server for this application id.
  platform::Dictionary parameters{{"appId", AVOSCloud::getApplicationId()}, {"secure", "1"}};
  AVPaasClient::sharedInstance()->getObject_withParameters_block(
      routerURL(group), Value(parameters),
      [weak](const Value& answer, const std::optional<platform::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) return self->openingFailed("the router failed: " + error->localizedDescription());
        const std::string* server = answer.isDictionary() ? answer["server"].stringIf() : nullptr;
        // A missing or empty server fails the opening and schedules a reconnect.
        if (!server || server->empty()) return self->openingFailed("the router answered without a server");
        {
          std::lock_guard lock(self->mu_);
          // A missing or non-integer ttl is stored as -1, which keeps the next attempt off the
          // cache; a groupId in the answer replaces the push group for later lookups.
          self->ttl_ = answer["ttl"].toInteger().value_or(-1);
          if (const std::string* group = answer["groupId"].stringIf()) self->currentPushGroup_ = *group;
          self->lastFetchedTimestamp_ = Now();
        }
        // The whole answer is cached, so the cached path reads its server field the same way.
        AVCacheManager::sharedInstance()->saveJSON_forKey(answer, kRouterCacheKey);
        self->openSocket(*server);
      });
}

// Clears isOpening_ so canOpenLocked allows the next attempt, then runs reconnect on the main
// loop, where its timer is posted.
void AVWebSocketWrapper::openingFailed(const std::string& why) {
  AVLogError(why);
  {
    std::lock_guard lock(mu_);
    isOpening_ = false;
  }
  platform::RunLoop::main().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reconnect();
  });
}

void AVWebSocketWrapper::openSocket(const std::string& server) {
  std::shared_ptr<platform::WebSocket> previous;
  std::shared_ptr<platform::WebSocket> socket;
  {
    std::lock_guard lock(mu_);
    // closeWebSocketConnectionRetry and socketEnded clear isOpening_, so a router answer that
    // arrives after a close opens nothing.
    if (!isOpening_) return;  // closed meanwhile
    previous = std::move(webSocket_);
    // The new socket is stored before it opens, so its events pass the identity check in each
    // delegate method.
    socket = platform::WebSocket::Create(server, socketOptions_);
    socket->setDelegate(weak_from_this());
    webSocket_ = socket;
    server_ = server;
  }
  if (previous) {
    // A socket still closing: its end is not heard any more, so what went
    // out on it ends here (or its commands would wait for replies that can
    // only come on it, and time out on the new one).
    previous->setDelegate({});
    previous->close();
    forgetSentCommands();
  }
  AVLogInfo("Open websocket " + server + ".");
  // open() is called outside mu_; webSocketDidOpen, or a close or failure event, then finishes the
  // attempt.
  socket->open();
}

// retry decides whether the socket's end leads to a reconnect: closeWebSocketConnection passes
// true, enterBackground passes false. With no socket, no close event will come, so a wanted retry
// is started directly.
void AVWebSocketWrapper::closeWebSocketConnectionRetry(bool retry) {
  std::shared_ptr<platform::WebSocket> socket;
  {
    std::lock_guard lock(mu_);
    needRetry_ = retry;
    isClosed_ = true;
    isOpening_ = false;
    auto& loop = platform::RunLoop::main();
    if (reconnectTimer_) loop.cancel(reconnectTimer_);
    if (pingTimer_) loop.cancel(pingTimer_);
    reconnectTimer_ = pingTimer_ = 0;
    updatePendingLocked();
    socket = webSocket_;
  }
  if (socket) {
    socket->close();  // its close event pauses the sessions and reconnects
  } else if (retry) {
    reconnect();
  }
}

// Schedules one openWebSocketConnection after reconnectInterval_ seconds and doubles the interval
// for the attempt after it, capped at kMaxReconnectInterval: waits run 1, 2, 4, … 128, 256, 256.
// Nothing is scheduled while retries are off.
void AVWebSocketWrapper::reconnect() {
  std::lock_guard lock(mu_);
  if (!needRetry_) return;
  auto& loop = platform::RunLoop::main();
  if (reconnectTimer_) loop.cancel(reconnectTimer_);
  const double wait = reconnectInterval_;
  // A warning: every wait of a connection that keeps failing shows in the log.
  AVLogWarning("Websocket connection reconnect in " + std::to_string(static_cast<long>(wait)) + " seconds.");
  reconnectTimer_ = loop.postDelayed(wait, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mu_);
      // Cleared before the attempt; if canOpenLocked refuses, no new timer is set, and the
      // updatePendingLocked below drops the pending scope.
      self->reconnectTimer_ = 0;
    }
    self->openWebSocketConnection();
    std::lock_guard lock(self->mu_);
    self->updatePendingLocked();
  });
  reconnectInterval_ = std::min(reconnectInterval_ * 2, kMaxReconnectInterval);
  // The pending scope is held while this timer is set and a session is registered.
  updatePendingLocked();
}

bool AVWebSocketWrapper::isConnectionOpen() const {
  std::lock_guard lock(mu_);
  return webSocket_ && webSocket_->readyState() == platform::WebSocketReadyState::kOpen;
}

// Hops onto the session queue first, so all sends are ordered there. On an open socket, a command
// that needs a serial is numbered and recorded with its deadline before it goes out. While the
// socket connects or an opening runs, it waits in commandQueue_ for webSocketDidOpen; otherwise
// its callback gets kAVIMReasonWebSocketNotOpened at once.
void AVWebSocketWrapper::sendCommand(const std::shared_ptr<AVCommand>& command) {
  if (!command) return;
  if (!sessionQueue_->isCurrent()) {
    sessionQueue_->async([weak = weak_from_this(), command] {
      if (auto self = weak.lock()) self->sendCommand(command);
    });
    return;
  }
  std::optional<platform::Error> failure;
  {
    std::lock_guard lock(mu_);
    auto state = webSocket_ ? webSocket_->readyState() : platform::WebSocketReadyState::kClosed;
    if (state == platform::WebSocketReadyState::kOpen) {
      if (command->needsSerialId()) {
        uint16_t serial = nextSerialLocked();
        command->setI(serial);
        commandDictionary_[serial] = command;
        serialIdArray_.push_back(serial);
        // Deadline in device-clock seconds: sent at 1000 with a 30 s reply time-out, it is due at
        // 1030. replyDeadlines_ keeps the earliest first for the reply timer.
        const double deadline = Now() + command->replyTimeout();
        replyDeadline_[serial] = deadline;
        replyDeadlines_.emplace(deadline, serial);
        updateAwaitingLocked();
      }
      if (AVLogger::isEnabled(kAVLogLevelInfo)) AVLogInfo("Send " + command->description() + ".");
      // A socket that has just gone fails its waiting commands when its end
      // arrives, this one included.
      (void)webSocket_->send(command->JSONString());
      return;
    }
    if (state == platform::WebSocketReadyState::kConnecting || isOpening_) {
      if (AVLogger::isEnabled(kAVLogLevelInfo)) AVLogInfo("Send " + command->description() + " delayed.");
      commandQueue_.push_back(command);
      return;
    }
    failure = AVIMError(kAVIMReasonWebSocketNotOpened);
  }
  // The callback runs after mu_ is released, so it can call back into the wrapper without
  // deadlocking on the non-recursive mutex.
  if (auto callback = command->callback()) callback(command, nullptr, failure);
}

// Raw text is queued whenever the socket is not open, whatever its state, and flushed by
// webSocketDidOpen; unlike a command, it never fails.
void AVWebSocketWrapper::sendMessage(const std::string& text) {
  std::lock_guard lock(mu_);
  if (webSocket_ && webSocket_->readyState() == platform::WebSocketReadyState::kOpen) {
    (void)webSocket_->send(text);
  } else {
    dataQueue_.push_back(text);
  }
}

void AVWebSocketWrapper::sendPing() {
  std::lock_guard lock(mu_);
  if (webSocket_ && webSocket_->readyState() == platform::WebSocketReadyState::kOpen) {
    (void)webSocket_->sendPing();
  }
}

// Caller holds mu_. serial_ % 0xFFFF + 1 maps both 0 and 65535 to 1, so 0 is never handed out;
// with serial_ at 4 and serial 5 still awaited, the result is 6.
uint16_t AVWebSocketWrapper::nextSerialLocked() {
  // 16 bits on the wire: after 65535 the count starts again at 1, passing
  // over numbers still waiting for their reply.
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    serial_ = static_cast<uint16_t>(serial_ % 0xFFFF + 1);
    if (!commandDictionary_.contains(serial_)) break;
  }
  return serial_;
}

// Keeps the last kMessageIdLimit (5) distinct ids and drops the oldest first; a duplicate is not
// moved to the back.
void AVWebSocketWrapper::addMessageId(const std::string& messageId) {
  std::lock_guard lock(mu_);
  if (std::find(messageIdArray_.begin(), messageIdArray_.end(), messageId) == messageIdArray_.end()) {
    messageIdArray_.push_back(messageId);
  }
  while (messageIdArray_.size() > kMessageIdLimit) messageIdArray_.pop_front();
}

bool AVWebSocketWrapper::messageIdExists(const std::string& messageId) const {
  std::lock_guard lock(mu_);
  return std::find(messageIdArray_.begin(), messageIdArray_.end(), messageId) != messageIdArray_.end();
}

// Replaces any delegate already under the peer id; only a weak reference is kept, and sessions()
// skips it once it has expired.
void AVWebSocketWrapper::setDelegate_forPeerId(std::weak_ptr<AVWebSocketWrapperDelegate> delegate,
                                               const std::string& peerId) {
  std::lock_guard lock(mu_);
  delegateDict_[peerId] = std::move(delegate);
}

// Once no session is left, updatePendingLocked drops the pending reconnect scope and canOpenLocked
// refuses new openings.
void AVWebSocketWrapper::removeDelegateForPeerId(const std::string& peerId) {
  std::lock_guard lock(mu_);
  delegateDict_.erase(peerId);
  updatePendingLocked();
}

// Copies the live delegates under the lock so they can be called after it is released.
std::vector<std::shared_ptr<AVWebSocketWrapperDelegate>> AVWebSocketWrapper::sessions() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<AVWebSocketWrapperDelegate>> out;
  for (const auto& [peer, weak] : delegateDict_) {
    if (auto d = weak.lock()) out.push_back(std::move(d));
  }
  return out;
}

// --- socket events (main loop) --------------------------------------------

void AVWebSocketWrapper::webSocketDidOpen(platform::WebSocket& socket) {
  std::deque<std::shared_ptr<AVCommand>> commands;
  std::deque<std::string> data;
  {
    std::lock_guard lock(mu_);
    // Events from a socket other than webSocket_ are ignored; every delegate method starts with
    // this check.
    if (webSocket_.get() != &socket) return;
    isOpening_ = false;
    auto& loop = platform::RunLoop::main();
    if (reconnectTimer_) loop.cancel(reconnectTimer_);
    reconnectTimer_ = 0;
    updatePendingLocked();
    if (pingTimer_) loop.cancel(pingTimer_);
    // The pong rule counts from this socket's opening, not from an earlier
    // one (or the wrapper's creation), or a late first connection would be
    // dropped at its first ping.
    lastPongTimestamp_ = Now();
    // Fires every kPingInterval (180 s); onPingTimer either pings or gives the socket up.
    pingTimer_ = loop.addRepeatingTimer(kPingInterval, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->onPingTimer();
    });
    // Queued work is taken out under the lock and sent after the sessions hear of the opening;
    // sendCommand re-posts each command to the session queue from here.
    commands.swap(commandQueue_);
    data.swap(dataQueue_);
  }
  AVLogInfo("Websocket opened.");
  for (const auto& session : sessions()) session->onWebSocketOpen();
  for (const auto& command : commands) sendCommand(command);
  for (const auto& text : data) sendMessage(text);
}

void AVWebSocketWrapper::webSocket_didReceiveMessage(platform::WebSocket& socket, const std::string& text) {
  std::shared_ptr<AVCommand> sent;
  {
    std::lock_guard lock(mu_);
    if (webSocket_.get() != &socket) return;
    // Any message on the current socket proves the connection works, so the back-off returns to 1
    // second.
    reconnectInterval_ = 1;
  }
  if (AVLogger::isEnabled(kAVLogLevelInfo)) AVLogInfo("message:" + text);
  auto json = platform::ParseJSON(text);
  auto command = json.ok() ? AVCommand::commandWithJSON(*json) : nullptr;
  if (!command) {
    AVLogWarning("Dropped a message that is not a known command: " + text.substr(0, 200));
    return;
  }
  // A serial matching a waiting command makes this its reply: the command leaves the waiting
  // records and its callback gets the reply instead of a session. A matched command without a
  // callback, or an unmatched serial, falls through to the peer's session.
  if (auto serial = command->i()) {
    {
      std::lock_guard lock(mu_);
      if (auto it = commandDictionary_.find(*serial); it != commandDictionary_.end()) {
        sent = it->second;
        forgetReplyLocked(*serial);
        updateAwaitingLocked();
      }
    }
    if (sent && sent->callback()) {
      sent->callback()(sent, command, std::nullopt);
      return;
    }
    if (!sent) AVLogWarning("No out message matched the in message " + command->description());
  }
  std::shared_ptr<AVWebSocketWrapperDelegate> session;
  if (auto peer = command->peerId()) {
    std::lock_guard lock(mu_);
    if (auto it = delegateDict_.find(*peer); it != delegateDict_.end()) session = it->second.lock();
  }
  if (!session) {
    // A closed session's last reply is expected to find nobody.
    if (command->stringField("op") == std::optional<std::string>("closed")) {
      AVLogInfo("No session takes " + command->description());
    } else {
      AVLogWarning("No session takes " + command->description());
    }
    return;
  }
  session->onReceiveCommand(command);
}

// Only pongs from the current socket move lastPongTimestamp_, which onPingTimer measures against
// kPongTimeout.
void AVWebSocketWrapper::webSocket_didReceivePongFrame(platform::WebSocket& socket, const std::string&) {
  std::lock_guard lock(mu_);
  if (webSocket_.get() == &socket) lastPongTimestamp_ = Now();
}

// Clean or not, a close of the current socket ends the connection the same way a failure does.
void AVWebSocketWrapper::webSocket_didCloseWithCode_reason_wasClean(platform::WebSocket& socket, int code,
                                                                    const std::string& reason, bool) {
  {
    std::lock_guard lock(mu_);
    if (webSocket_.get() != &socket) return;
  }
  socketEnded("Websocket closed with code " + std::to_string(code) + " " + reason + ".");
}

void AVWebSocketWrapper::webSocket_didFailWithError(platform::WebSocket& socket, const platform::Error& error) {
  {
    std::lock_guard lock(mu_);
    if (webSocket_.get() != &socket) return;
  }
  socketEnded("Websocket failed: " + error.localizedDescription());
}

// Common end of a connection: detaches and forgets the socket, stops pinging, fails every waiting
// command, tells the sessions, then reconnects only if retries are on. An overdue pong or reply
// also ends here, with no close event.
void AVWebSocketWrapper::socketEnded(const std::string& why) {
  bool retry = false;
  {
    std::lock_guard lock(mu_);
    // Detaching keeps any later event of this socket from reaching the wrapper.
    if (webSocket_) webSocket_->setDelegate({});
    webSocket_.reset();
    isOpening_ = false;
    if (pingTimer_) platform::RunLoop::main().cancel(pingTimer_);
    pingTimer_ = 0;
    retry = needRetry_;
  }
  AVLogWarning(why);
  forgetSentCommands();
  if (retry) reconnect();
}

// Sessions hear onWebSocketClosed before the failed callbacks run, both outside mu_. Clearing the
// deadlines makes updateAwaitingLocked cancel the reply timer and release the awaiting scope.
void AVWebSocketWrapper::forgetSentCommands() {
  std::vector<std::shared_ptr<AVCommand>> unanswered;
  {
    std::lock_guard lock(mu_);
    // Their replies can never come over a new socket.
    for (uint16_t serial : serialIdArray_) unanswered.push_back(commandDictionary_[serial]);
    commandDictionary_.clear();
    serialIdArray_.clear();
    replyDeadline_.clear();
    replyDeadlines_.clear();
    updateAwaitingLocked();
  }
  for (const auto& session : sessions()) session->onWebSocketClosed();
  for (const auto& command : unanswered) {
    if (command && command->callback()) {
      command->callback()(command, nullptr, AVIMError(kAVIMReasonWebSocketClosed));
    }
  }
}

// Stale once kPongTimeout (300 s) has passed since the last pong or the opening. E.g. opened at 0
// with no pong: the tick at 180 pings, and the tick at 360 finds 360 ≥ 300 and gives up.
void AVWebSocketWrapper::onPingTimer() {
  std::shared_ptr<platform::WebSocket> socket;
  bool stale = false;
  {
    std::lock_guard lock(mu_);
    stale = Now() - lastPongTimestamp_ >= kPongTimeout;
    socket = webSocket_;
  }
  if (!stale) {
    sendPing();
    return;
  }
  // A socket that no longer answers is given up on at once (dropped, not
  // closed): a close handshake would wait for the very peer that stopped
  // answering.
  if (socket) socket->setDelegate({});
  socketEnded("No pong for " + std::to_string(static_cast<int>(kPongTimeout)) + " seconds.");
}

// Closes without retry, then stores the received message ids so enterForeground can restore them;
// a failed store is only logged.
void AVWebSocketWrapper::enterBackground() {
  closeWebSocketConnectionRetry(false);
  auto defaults = platform::UserDefaults::standardUserDefaults();
  if (!defaults) return;
  platform::Array ids;
  for (const auto& id : messageIdArray()) ids.emplace_back(id);
  if (auto status = defaults->setObject_forKey(Value(std::move(ids)), kMessageIdDefaultsKey); !status.ok()) {
    AVLogError("Could not keep the received message ids: " + status.error().localizedDescription());
  }
}

// Restores the stored ids, keeping only string entries and the newest kMessageIdLimit, then resets
// the back-off and opens at once.
void AVWebSocketWrapper::enterForeground() {
  if (auto defaults = platform::UserDefaults::standardUserDefaults()) {
    if (auto ids = defaults->arrayForKey(kMessageIdDefaultsKey)) {
      std::lock_guard lock(mu_);
      messageIdArray_.clear();
      for (const auto& id : *ids) {
        if (const std::string* text = id.stringIf()) messageIdArray_.push_back(*text);
      }
      while (messageIdArray_.size() > kMessageIdLimit) messageIdArray_.pop_front();
    }
  }
  {
    std::lock_guard lock(mu_);
    reconnectInterval_ = 1;
  }
  openWebSocketConnection();
}

// Caller holds mu_. Removes the serial from the command map, the order list and both deadline
// indexes; an unknown serial changes nothing.
void AVWebSocketWrapper::forgetReplyLocked(uint16_t serial) {
  commandDictionary_.erase(serial);
  // Replies mostly come in sending order: the search ends at the front.
  if (auto it = std::find(serialIdArray_.begin(), serialIdArray_.end(), serial); it != serialIdArray_.end()) {
    serialIdArray_.erase(it);
  }
  if (auto it = replyDeadline_.find(serial); it != replyDeadline_.end()) {
    replyDeadlines_.erase({it->second, serial});
    replyDeadline_.erase(it);
  }
}

// Caller holds mu_. Tells the socket whether a reply is awaited and holds awaiting_ while one is.
// A single reply timer is aimed at the earliest deadline, and a timer already due at that moment
// is kept rather than posted again.
void AVWebSocketWrapper::updateAwaitingLocked() {
  auto& loop = platform::RunLoop::main();
  const bool waiting = !commandDictionary_.empty();
  if (webSocket_) webSocket_->setAwaitingAnswer(waiting);
  if (!waiting || replyDeadlines_.empty()) {
    if (replyTimer_) loop.cancel(replyTimer_);
    replyTimer_ = 0;
    awaiting_.reset();
    return;
  }
  if (!awaiting_) awaiting_.emplace(loop);
  const double due = replyDeadlines_.begin()->first;
  if (replyTimer_ && replyTimerDue_ == due) return;
  if (replyTimer_) loop.cancel(replyTimer_);
  replyTimerDue_ = due;
  // The delay is relative to now: due at 1030 at time 1010, it waits 20 s.
  replyTimer_ = loop.postDelayed(due - Now(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->onReplyTimeout();
  });
}

// The timer can fire after its deadline was answered; if the earliest deadline still lies ahead,
// only the timer is re-aimed. Otherwise the earliest overdue command is described in the log and
// the connection is given up.
void AVWebSocketWrapper::onReplyTimeout() {
  std::shared_ptr<platform::WebSocket> socket;
  std::string overdue;
  {
    std::lock_guard lock(mu_);
    replyTimer_ = 0;
    if (replyDeadlines_.empty() || replyDeadlines_.begin()->first > Now()) {
      updateAwaitingLocked();
      return;
    }
    const uint16_t serial = replyDeadlines_.begin()->second;
    overdue = commandDictionary_[serial]->description() + " in " +
              std::to_string(static_cast<long>(commandDictionary_[serial]->replyTimeout())) + " seconds";
    socket = webSocket_;
  }
  // Like a missing pong: the socket is dropped rather than closed, since a
  // close handshake would wait for the very peer that stopped answering.
  if (socket) socket->setDelegate({});
  socketEnded("No reply to " + overdue + "; the connection is given up.");
}

// Caller holds mu_. reconnecting_ exists exactly while a reconnect timer is set and at least one
// session is registered.
void AVWebSocketWrapper::updatePendingLocked() {
  bool waiting = reconnectTimer_ != 0 && !delegateDict_.empty();
  if (!waiting) {
    reconnecting_.reset();
  } else if (!reconnecting_) {
    reconnecting_.emplace(platform::RunLoop::main());
  }
}

double AVWebSocketWrapper::reconnectInterval() const {
  std::lock_guard lock(mu_);
  return reconnectInterval_;
}

std::string AVWebSocketWrapper::currentPushGroup() const {
  std::lock_guard lock(mu_);
  return currentPushGroup_;
}

std::vector<std::string> AVWebSocketWrapper::messageIdArray() const {
  std::lock_guard lock(mu_);
  return {messageIdArray_.begin(), messageIdArray_.end()};
}

std::optional<std::string> AVWebSocketWrapper::serverURL() const {
  std::lock_guard lock(mu_);
  return server_;
}

// Applies to sockets created after this call; the current socket keeps the options it was created
// with.
void AVWebSocketWrapper::setWebSocketOptions(platform::WebSocketOptions options) {
  std::lock_guard lock(mu_);
  socketOptions_ = std::move(options);
}

}  // namespace orvik
