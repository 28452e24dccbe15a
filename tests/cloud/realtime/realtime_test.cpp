// Sessions over the connection, against the local backend's relay and,
// for the exact wire form, against a server played by Python's websockets.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cloud/realtime/av_session.h"
#include "cloud/realtime/av_web_socket_wrapper.h"
#include "cloud/av_logger.h"
#include "platform/device/user_defaults.h"
#include "platform/foundation/json.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/application_main.h"
#include "tests/cloud/cloud_fixture.h"
#include "source_paths.h"

namespace orvik {

namespace {

// What a session told its delegate, in order (main thread only).
class Recorder : public AVSessionDelegate {
 public:
  void sessionOpened(AVSession&) override { events.push_back("opened"); }
  void sessionPaused(AVSession&) override { events.push_back("paused"); }
  void sessionResumed(AVSession&) override { events.push_back("resumed"); }
  // The whole message is kept so tests can check its type, peers and offline flag; the event line
  // carries only the payload.
  void session_didReceiveMessage(AVSession&, const AVMessage& m) override {
    received.push_back(m);
    events.push_back("received " + m.payload);
  }
  void session_messageSendFinished(AVSession&, const AVMessage& m) override {
    sent.push_back(m);
    events.push_back("sent " + m.payload);
  }
  // The error is not kept, so tests match failures by payload text alone, as in "failed one".
  void session_messageSendFailed_error(AVSession&, const AVMessage& m, const platform::Error&) override {
    events.push_back("failed " + m.payload);
  }
  void session_messageArrived(AVSession&, const AVMessage& m) override { events.push_back("arrived " + m.payload); }
  // Writes one event per peer, so a presence push naming several peers counts each of them on its
  // own.
  void session_didReceiveStatus_peerIds(AVSession&, AVPeerStatus status,
                                        const std::vector<std::string>& peers) override {
    for (const auto& p : peers) events.push_back((status == AVPeerStatus::kOnline ? "online " : "offline ") + p);
  }
  void session_didReceiveError(AVSession&, const platform::Error& e) override {
    errors.push_back(e);
    events.push_back("error");
  }
  // Gives a signature only when `signs` is set. The action and peer are written into its text, so
  // opening as alice gives "sig-open-alice" with time 17, as the wire test expects.
  std::optional<AVSignature> createSessionSignature_watchedPeerIds_action(
      const std::string& peer, const std::vector<std::string>& watched, const std::string& action) override {
    if (!signs) return std::nullopt;
    return AVSignature{"sig-" + action + "-" + peer, 17, "nonce", watched};
  }
  bool signs = false;
  // Counts exact matches only, so "received hi bob" counts nothing for a message with any other
  // payload.
  int count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

  std::vector<std::string> events;
  std::vector<AVMessage> received, sent;
  std::vector<platform::Error> errors;
};

class RealtimeTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    // Routes the realtime router module to the local backend, so each session's route lookup and
    // socket reach the fixture's server.
    AVOSCloud::setModuleServers({{AVWebSocketWrapper::kRouterModule, server_->origin()}});
    // Setting RT_DEBUG in the environment turns on full logging, echoed to the output.
    if (getenv("RT_DEBUG")) {
      AVLogger::setLogLevel(7);
      platform::SetLogEcho(true);
    }
  }

  // The delegate is set before opening so that nothing the session reports is missed; the opening
  // itself only completes as the main loop runs.
  std::shared_ptr<AVSession> open(const std::string& peer, const std::shared_ptr<Recorder>& recorder,
                                  std::vector<std::string> watched = {}) {
    auto session = std::make_shared<AVSession>();
    session->setSessionDelegate(recorder);
    session->openWithPeerId_watchedPeerIds(peer, watched);
    return session;
  }

  // Runs the main loop until `done` holds (device time moves as timers need).
  bool runUntil(const std::function<bool()>& done, double seconds = 600) {
    // Tests assert on the result, so a condition that never holds within `seconds` fails the test
    // instead of hanging.
    return platform::RunLoop::main().runUntil(done, seconds);
  }

  // Waits for what the server pushes on its own (a receipt, a presence),
  // with device time held still meanwhile.
  bool runUntilPushed(const std::function<bool()>& done) {
    // The scope lasts for the whole wait and ends on return, so device time moves again for the
    // next runUntil.
    platform::WorkScope still(platform::RunLoop::main());
    return runUntil(done);
  }

  orvik::cloud::RealtimeStats stats() { return server_->realtime()->stats(); }
  size_t routerRequests() {
    size_t n = 0;
    // Counts by path prefix, so a route request with any query string counts as one router lookup.
    for (const auto& r : requests()) n += r.path.starts_with("/v1/route");
    return n;
  }
  // value_or gives an empty text when the error carries no reason, so comparisons still run.
  static std::string reason(const platform::Error& e) { return e.userInfo().get("reason").toString().value_or(""); }
  double now() { return device_.clock().now(); }
};

TEST_F(RealtimeTest, TwoPeersExchangeDirectMessagesWithAcks) {
  auto alice = std::make_shared<Recorder>(), bob = std::make_shared<Recorder>();
  auto a = open("alice", alice);
  auto b = open("bob", bob, {"alice"});
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") && bob->count("opened"); }));

  // Not transient and with a receipt requested, so alice should see "arrived hi bob" once bob's
  // side acknowledges.
  a->sendMessage_transient_requestReceipt(AVMessage::messageForPeerWithSession_toPeerId_payload("alice", "bob", "hi bob"),
                                          false, true);
  // Both the delivery to bob and the receipt to alice come from the server on its own, hence the
  // pushed wait.
  ASSERT_TRUE(runUntilPushed([&] { return !bob->received.empty() && alice->count("arrived hi bob"); }));
  EXPECT_EQ(bob->received[0].type, AVMessage::kTypeReceived);
  EXPECT_EQ(bob->received[0].fromPeerId, "alice");
  EXPECT_EQ(bob->received[0].toPeerId, "bob");
  EXPECT_FALSE(bob->received[0].offline);
  ASSERT_EQ(alice->sent.size(), 1u);
  EXPECT_GT(alice->sent[0].timestamp, 0);  // the server's time, from its ack

  b->sendMessage_isTransient_toPeerIds("hi alice", false, {"alice"});
  ASSERT_TRUE(runUntilPushed([&] { return !alice->received.empty() && bob->count("sent hi alice"); }));
  EXPECT_EQ(alice->received[0].payload, "hi alice");
  // Every message acked by its addressee, each reported once.
  ASSERT_TRUE(runUntil([&] { return stats().messagesStored == 0; }));
  // Lets any late second delivery come in first, so a message pushed twice would count 2 below.
  settle();
  EXPECT_EQ(bob->count("received hi bob"), 1);
}

TEST_F(RealtimeTest, WatchersLearnPresenceAndOfflineMessagesArriveOnOpen) {
  auto alice = std::make_shared<Recorder>(), bob = std::make_shared<Recorder>();
  // alice watches bob, so bob's opening later reaches her as "online bob".
  auto a = open("alice", alice, {"bob"});
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") == 1; }));
  a->sendMessage_transient_requestReceipt(AVMessage::messageForPeerWithSession_toPeerId_payload("alice", "bob", "later"),
                                          false, false);
  // The transient copy, "gone", should reach only peers online at the time.
  a->sendMessage_transient_requestReceipt(AVMessage::messageForPeerWithSession_toPeerId_payload("alice", "bob", "gone"),
                                          true, false);
  // Waits for the stored message's ack only, so bob opens after "later" is held for him.
  ASSERT_TRUE(runUntil([&] { return alice->count("sent later") == 1; }));

  auto b = open("bob", bob);
  ASSERT_TRUE(runUntilPushed([&] { return !bob->received.empty() && alice->count("online bob"); }));
  settle();
  ASSERT_EQ(bob->received.size(), 1u);  // the transient one was for those online only
  EXPECT_EQ(bob->received[0].payload, "later");
  EXPECT_TRUE(bob->received[0].offline);

  std::vector<std::string> online;
  // carol never opened, so the answer should name bob alone.
  a->queryOnlinePeerIdsInPeerIds_callback({"bob", "carol"}, [&](const std::vector<std::string>& ids,
                                                                const std::optional<platform::Error>&) { online = ids; });
  // The wait ends on the first non-empty list, so an empty answer would run on to the time-out.
  ASSERT_TRUE(runUntil([&] { return !online.empty(); }));
  EXPECT_EQ(online, std::vector<std::string>{"bob"});
  b->close();
  // Closing bob is pushed to his watcher as a single "offline bob".
  ASSERT_TRUE(runUntilPushed([&] { return alice->count("offline bob") == 1; }));
}

TEST_F(RealtimeTest, PeerIdsAreShorterThanFiftyUnits) {
  struct Case {
    std::string peer;
    bool opens;
  };
  std::string accented;
  for (int n = 0; n < 25; ++n) accented += "\xC3\xA9";  // 25 UTF-16 units in 50 bytes
  // The 49-unit id opens, the 50-unit one is refused, and the accented id opens: it is 50 bytes
  // long but only 25 units.
  for (const Case& c : {Case{std::string(49, 'p'), true}, Case{std::string(50, 'q'), false},
                        Case{accented, true}}) {
    // The trace shows the byte size, so both 50-byte cases read 50; failures say which case by
    // position.
    SCOPED_TRACE(c.peer.size());
    auto recorder = std::make_shared<Recorder>();
    // Read before opening, so a refused id can be shown to have sent no frame at all.
    auto before = stats().framesReceived;
    auto session = open(c.peer, recorder);
    // Any first event ends the wait, whether it is the opening or the refusal.
    ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }));
    // Lets later events arrive, so an opening must be the only event and a refusal the only error.
    settle();
    if (c.opens) {
      EXPECT_EQ(recorder->events, std::vector<std::string>{"opened"});
    } else {
      ASSERT_EQ(recorder->errors.size(), 1u);
      EXPECT_EQ(recorder->errors[0].domain(), "AVOSCloudIM");
      EXPECT_EQ(recorder->errors[0].code(), 0);
      EXPECT_EQ(recorder->errors[0].userInfo().get("reason").toString(),
                "PeerId should not be nil and length less than 50 characters");
      EXPECT_EQ(stats().framesReceived, before);  // nothing was sent
      EXPECT_FALSE(session->isOpen());
    }
  }
  auto none = std::make_shared<Recorder>();
  auto session = std::make_shared<AVSession>();
  session->setSessionDelegate(none);
  // No peer id at all must also end in an error reported to the delegate.
  session->openWithPeerId_watchedPeerIds(std::nullopt, {});
  ASSERT_TRUE(runUntil([&] { return !none->errors.empty(); }));
}

// Refused openings wait 1, 2, 4, ... s and never more than the ceiling; the
// message that follows a good opening brings the wait back to 1 s.
TEST_F(RealtimeTest, ReconnectionBacksOffToItsCeiling) {
  auto alice = std::make_shared<Recorder>();
  auto a = open("alice", alice);
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") == 1; }));

  // Refuses the next 11 openings, so of the 12 attempts counted below only the last can open the
  // session.
  server_->realtime()->refuseNext(11);
  auto accepted = stats().connectionsAccepted;
  double last = now();
  server_->realtime()->dropConnections();
  // The drop reaches the client as the socket's end, in real time: wait for
  // it with the device clock still, or the clock would run on to the next
  // ping and the first wait would count from there.
  ASSERT_TRUE(runUntilPushed([&] { return alice->count("paused") == 1; }));
  std::vector<double> waits;
  for (int attempt = 0; attempt < 12; ++attempt) {
    // The 1000 s limit covers the longest 256 s wait; each refused attempt still counts as an
    // accepted connection.
    ASSERT_TRUE(runUntil([&] { return stats().connectionsAccepted > accepted; }, 1000)) << attempt;
    accepted = stats().connectionsAccepted;
    // Each wait counts from the previous attempt, the first one from the drop. Doubling from 1
    // reaches 256 at the ninth attempt, and attempts ten to twelve stay at 256.
    waits.push_back(now() - last);
    last = now();
    // The interval never passes the 256 s ceiling at any attempt.
    EXPECT_LE(AVWebSocketWrapper::sharedInstance()->reconnectInterval(), 256);
  }
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 32, 64, 128, 256, 256, 256, 256}));
  ASSERT_TRUE(runUntil([&] { return alice->count("resumed") == 1; }));
  EXPECT_EQ(alice->count("paused"), 1);
  // Back at 1 s once the opening succeeded and messages flowed.
  EXPECT_EQ(AVWebSocketWrapper::sharedInstance()->reconnectInterval(), 1);
}

TEST_F(RealtimeTest, EveryMessageAwaitingItsAckFailsWhenTheSocketDrops) {
  auto alice = std::make_shared<Recorder>(), bob = std::make_shared<Recorder>();
  auto a = open("alice", alice);
  auto b = open("bob", bob);
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") && bob->count("opened"); }));
  // Without pongs nothing is answered, so both messages are still waiting for their acks when the
  // drop comes.
  server_->realtime()->withholdPongs();  // the link goes silent: no ack comes
  a->sendMessage_isTransient_toPeerIds("one", false, {"bob"});
  a->sendMessage_isTransient_toPeerIds("two", false, {"bob"});
  server_->realtime()->dropConnections();
  // The drop fails every message still waiting, both of them, rather than leaving them for the
  // next socket.
  ASSERT_TRUE(runUntil([&] { return alice->count("failed one") && alice->count("failed two"); }));
  // On failure both event logs are printed to show how far each session got.
  ASSERT_TRUE(runUntil([&] { return alice->count("resumed") == 1 && bob->count("resumed") == 1; }))
      << testing::PrintToString(alice->events) << testing::PrintToString(bob->events);
  // A later message is matched to its own ack, not to a lost one's.
  a->sendMessage_isTransient_toPeerIds("three", false, {"bob"});
  ASSERT_TRUE(runUntil([&] { return alice->count("sent three") == 1 && !bob->received.empty(); }));
  // A single sent entry shows that neither lost message was reported as sent late on the new
  // socket.
  EXPECT_EQ(alice->sent.size(), 1u);
  EXPECT_EQ(bob->received.size(), 1u);
  EXPECT_EQ(bob->received[0].payload, "three");
}

// A reply that never comes (the server stopped reading) does not hold
// anything up: at the time-out the connection is given up, whatever waited
// fails with "websocket closed.", and the session comes back on a new one.
TEST_F(RealtimeTest, AReplyThatNeverComesEndsAtItsTimeOut) {
  auto alice = std::make_shared<Recorder>();
  auto a = open("alice", alice);
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") == 1; }));
  server_->realtime()->withholdPongs();
  // The elapsed time is taken from here, since device time moves only by timers during runUntil.
  const double sent = now();
  std::vector<std::string> watchErrors;
  a->watchPeerIds_callback({"bob"}, [&](bool ok, const std::optional<platform::Error>& error) {
    EXPECT_FALSE(ok);
    watchErrors.push_back(error ? reason(*error) : "none");
  });
  a->sendMessage_isTransient_toPeerIds("lost", false, {"bob"});
  ASSERT_TRUE(runUntil([&] { return !watchErrors.empty() && alice->count("failed lost"); }));
  // Exactly the reply time-out passes, since device time jumps straight to that timer.
  EXPECT_EQ(now() - sent, AVCommand::kDefaultReplyTimeout);
  EXPECT_EQ(watchErrors, std::vector<std::string>{"websocket closed."});
  ASSERT_TRUE(runUntil([&] { return alice->count("resumed") == 1; }));
  // One pause only: giving up the silent connection and reconnecting is a single interruption.
  EXPECT_EQ(alice->count("paused"), 1);
  // The new connection answers again.
  EXPECT_TRUE(a->watchPeerIds({"bob"}));
}

// A new socket opened while the old one is still closing: what went out on
// the old one fails at once, and the new one lives on.
TEST_F(RealtimeTest, ASocketReplacedWhileClosingEndsWhatWentOutOnIt) {
  auto alice = std::make_shared<Recorder>(), bob = std::make_shared<Recorder>();
  auto a = open("alice", alice);
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") == 1; }));
  // With pongs withheld, the server never acks the close, so the old socket stays closing.
  server_->realtime()->withholdPongs();  // the old socket's close is never answered
  std::vector<std::string> watchErrors;
  a->watchPeerIds_callback({"bob"}, [&](bool, const std::optional<platform::Error>& error) {
    watchErrors.push_back(error ? reason(*error) : "none");
  });
  platform::RunLoop::main().settle(0);  // sent, device time still
  ASSERT_TRUE(watchErrors.empty());
  // Taken so the test can show below that the failure was immediate rather than waiting for a
  // time-out.
  const double start = now();
  AVWebSocketWrapper::sharedInstance()->closeWebSocketConnection();
  // Opening bob starts a new socket while the old one is still closing.
  auto b = open("bob", bob);
  ASSERT_TRUE(runUntil([&] { return bob->count("opened") == 1 && alice->count("resumed") == 1; }));
  EXPECT_EQ(watchErrors, std::vector<std::string>{"websocket closed."});
  // No device time has passed, so the pending watch failed at once and not at the reply time-out.
  EXPECT_EQ(now(), start);
  // Sixty more device seconds bring no second pause, so the old socket's late end does not touch
  // the new one.
  device_.advance(60);
  EXPECT_EQ(alice->count("paused"), 1);
  EXPECT_TRUE(a->watchPeerIds({"bob"}));
}

// Into the background the connection closes for good and the received ids
// are kept; back in the foreground it opens again at once, from the cached
// router answer.
TEST_F(RealtimeTest, BackgroundClosesAndForegroundReopensFromTheCachedRoute) {
  auto alice = std::make_shared<Recorder>(), bob = std::make_shared<Recorder>();
  auto a = open("alice", alice);
  auto b = open("bob", bob);
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") && bob->count("opened"); }));
  b->sendMessage_isTransient_toPeerIds("before", false, {"alice"});
  ASSERT_TRUE(runUntilPushed([&] { return alice->count("received before") == 1; }));
  // Router lookups so far, compared after the foreground to show that the cached route was used.
  const size_t routed = routerRequests();
  ASSERT_GE(routed, 1u);
  const auto accepted = stats().connectionsAccepted;

  platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidEnterBackgroundNotification);
  ASSERT_TRUE(runUntil([&] { return alice->count("paused") == 1; }));
  // Ten device minutes in the background, long enough for any reconnection timer to have fired.
  device_.advance(600);
  EXPECT_EQ(stats().connectionsAccepted, accepted);  // no reconnection in the background
  // The ids received so far are stored under "AVMessageIdArray" in user defaults.
  auto kept = platform::UserDefaults::standardUserDefaults()->arrayForKey("AVMessageIdArray");
  ASSERT_TRUE(kept);
  const auto ids = AVWebSocketWrapper::sharedInstance()->messageIdArray();
  // One id, that of "before", the only message delivered.
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(*kept, platform::Array(ids.begin(), ids.end()));

  const double back = now();
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillEnterForegroundNotification);
  ASSERT_TRUE(runUntil([&] { return alice->count("resumed") == 1 && bob->count("resumed") == 1; }));
  // No device time passes, so the reopening is immediate and not driven by a timer.
  EXPECT_EQ(now(), back);
  EXPECT_EQ(routerRequests(), routed);
  b->sendMessage_isTransient_toPeerIds("after", false, {"alice"});
  // A message after the foreground shows that the reopened connection delivers again.
  ASSERT_TRUE(runUntilPushed([&] { return alice->count("received after") == 1; }));
}

TEST_F(RealtimeTest, NoPongForThreeHundredSecondsReconnectsInsteadOfPinging) {
  auto alice = std::make_shared<Recorder>();
  auto a = open("alice", alice);
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") == 1; }));
  const double opened = now();
  auto accepted = stats().connectionsAccepted;
  server_->realtime()->withholdPongs();
  // A long limit, since giving up takes two 180 s ticks.
  ASSERT_TRUE(runUntil([&] { return alice->count("paused") == 1; }, 1000));
  // The tick at 180 s pings (unanswered); the one at 360 s gives up.
  EXPECT_EQ(now() - opened, 360);
  ASSERT_TRUE(runUntil([&] { return alice->count("resumed") == 1; }));
  // Exactly one new connection, so the unanswered ping did not lead to more reconnections.
  EXPECT_EQ(stats().connectionsAccepted, accepted + 1);
}

TEST_F(RealtimeTest, ARouterAnswerWithoutAServerIsAskedAgainAfterAWait) {
  // The route answer has no "server" field, so the client has no server to connect to.
  fault(R"({"path": "/v1/route", "status": 200, "body": "{\"groupId\": \"g0\", \"ttl\": 60}"})");
  auto alice = std::make_shared<Recorder>();
  const double start = now();
  auto a = open("alice", alice);
  ASSERT_TRUE(runUntil([&] { return alice->count("opened") == 1; }));
  // One device second passes between the empty answer and the second lookup.
  EXPECT_EQ(now() - start, 1);
  EXPECT_EQ(routerRequests(), 2u);
  // The retry is invisible to the delegate: no pause or error, only the opening.
  EXPECT_EQ(alice->events, std::vector<std::string>{"opened"});
}

TEST_F(RealtimeTest, TheRouterNamesTheServerAndRefusesOtherApps) {
  // An answer for the fixture's own app, asked with secure=1, must name the relay's URL, group
  // "g0" and a positive ttl.
  auto good = admin_->Get("/v1/route?appId=testapp&secure=1", {{"X-avoscloud-Application-Id", kAppId},
                                                               {"x-avoscloud-request-sign", client_->requestSign()}});
  ASSERT_TRUE(good);
  auto answer = nlohmann::json::parse(good->body);
  EXPECT_EQ(answer["server"], server_->realtime()->url());
  EXPECT_EQ(answer["groupId"], "g0");
  EXPECT_GT(answer["ttl"].get<int>(), 0);
  // Another appId is refused with 400.
  auto other = admin_->Get("/v1/route?appId=other", {{"X-avoscloud-Application-Id", kAppId},
                                                     {"x-avoscloud-request-sign", client_->requestSign()}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 400);
  // The admin endpoint rejects bodies of the wrong shape or value with 400, including a non-object
  // and text that is not JSON.
  for (const char* body : {"{\"drop\": 1}", "{\"refuse\": -1}", "{\"pongs\": true}", "[]", "nope"}) {
    auto r = admin_->Post("/__admin/realtime", {{"X-Orvik-Admin-Token", "admin-token"}}, body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << body;
  }
}

// The exact commands on the wire, as an independent server reads them; and
// a message id seen again is reported once, until five newer ones pushed it
// out of the list.
TEST_F(RealtimeTest, PythonServerSeesTheCommandsAndDuplicatesAreReportedOnce) {
  // Skips the test when python3 cannot import websockets.
  if (std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Debian's python3-websockets is not installed";
  }
  auto out = std::filesystem::path(device_.device().directory()) / "frames.txt";
  // The script gets the frame log path, then the message ids to push in order: d1, a repeat of d1,
  // d2 to d6, then d1 again.
  std::string command = "/usr/bin/python3 '" + std::string(ORVIK_SOURCE_DIR) +
                        "/tests/cloud/realtime/scripted_realtime_server.py' '" + out.string() +
                        "' d1 d1 d2 d3 d4 d5 d6 d1";
  FILE* python = popen(command.c_str(), "r");
  ASSERT_NE(python, nullptr);
  int port = 0;
  // The script writes its listening port first, before anything else.
  ASSERT_EQ(std::fscanf(python, "%d", &port), 1);
  // The route now names the Python server's port, so the session connects there instead.
  fault(R"({"path": "/v1/route", "status": 200, "body": "{\"server\": \"ws://127.0.0.1:)" + std::to_string(port) +
        R"(\", \"ttl\": 60, \"groupId\": \"g1\"}"})");

  auto alice = std::make_shared<Recorder>();
  // With signing on, the open frame carries the signature fields checked below.
  alice->signs = true;
  auto a = open("alice", alice, {"bob"});
  // Of the 8 pushes, the immediate repeat of d1 is dropped and the last d1 arrives after d2 to d6,
  // so 7 reach the delegate.
  ASSERT_TRUE(runUntil([&] { return alice->received.size() == 7; }));
  a->sendMessage_transient_requestReceipt(AVMessage::messageForPeerWithSession_toPeerId_payload("alice", "bob", "x"),
                                          false, true);
  // Transient, with no receipt, so its frame has no serial number.
  a->sendMessage_isTransient_toPeerIds("y", true, {"bob"});
  ASSERT_TRUE(runUntil([&] { return alice->count("sent x") == 1; }));
  settle();
  std::vector<std::string> payloads;
  for (const auto& m : alice->received) payloads.push_back(m.payload);
  EXPECT_EQ(payloads, (std::vector<std::string>{"text-d1", "text-d2", "text-d3", "text-d4", "text-d5", "text-d6",
                                                "text-d1"}));
  // Its own ack, not the one before it that named another serial number.
  ASSERT_EQ(alice->sent.size(), 1u);
  // The timestamp from the script's ack that matched this message's serial.
  EXPECT_EQ(alice->sent[0].timestamp, 4242);
  EXPECT_EQ(AVWebSocketWrapper::sharedInstance()->currentPushGroup(), "g1");
  EXPECT_EQ(alice->count("opened"), 1);

  a.reset();
  // Ending the process closes the connection, so the script can finish writing its log and exit
  // before pclose.
  platform::Application::shared()->endProcess();  // the connection ends with the process
  pclose(python);
  std::ifstream in(out);
  std::vector<nlohmann::json> frames;
  for (std::string line; std::getline(in, line);) frames.push_back(nlohmann::json::parse(line));
  // Eleven frames: the open, 8 acks and 2 direct messages.
  ASSERT_EQ(frames.size(), 11u);
  EXPECT_EQ(frames[0], nlohmann::json::parse(R"({"cmd":"session","peerId":"alice","op":"open","appId":"testapp",
                                                "sessionPeerIds":["bob"],"s":"sig-open-alice","t":17,
                                                "n":"nonce","i":1})"));
  std::vector<std::string> acked;
  // Every push is acked, the dropped repeat included, and no ack carries a serial "i".
  for (size_t n = 1; n <= 8; ++n) {
    ASSERT_EQ(frames[n]["cmd"], "ack");
    EXPECT_EQ(frames[n]["peerId"], "alice");
    EXPECT_FALSE(frames[n].contains("i"));
    acked.push_back(frames[n]["ids"][0]);
  }
  EXPECT_EQ(acked, (std::vector<std::string>{"d1", "d1", "d2", "d3", "d4", "d5", "d6", "d1"}));
  // The receipted message takes serial 2 after the open's 1; the transient one below carries
  // neither "i" nor "r".
  EXPECT_EQ(frames[9], nlohmann::json::parse(R"({"cmd":"direct","peerId":"alice","toPeerIds":["bob"],"msg":"x",
                                                "transient":false,"r":true,"i":2})"));
  EXPECT_EQ(frames[10], nlohmann::json::parse(R"({"cmd":"direct","peerId":"alice","toPeerIds":["bob"],"msg":"y",
                                                 "transient":true})"));
}

// Numbers a server sends where an integer belongs: whole reals count, other
// reals and reals beyond 64 bits do not (their cast would be undefined).
TEST(AVCommandFieldsTest, IntegersFromTheWireFitOrAreAbsent) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"123", 123},
      {"12.0", 12},
      {"1.5", std::nullopt},
      {"-9.2e18", -9200000000000000000},
      {"17672176722561025610000", std::nullopt},
      {"-1e19", std::nullopt},
      {"9223372036854775808.0", std::nullopt},
      {"\"12\"", std::nullopt},
  };
  for (const auto& [t, expected] : cases) {
    auto json = platform::ParseJSON(R"({"cmd":"ack","t":)" + t + "}");
    ASSERT_TRUE(json.ok()) << t;
    // The cast confirms that an "ack" command builds an AVAckCommand before its field is read.
    auto ack = std::dynamic_pointer_cast<AVAckCommand>(AVCommand::commandWithJSON(*json));
    ASSERT_TRUE(ack) << t;
    EXPECT_EQ(ack->t(), expected) << t;
  }
}

}  // namespace

}  // namespace orvik
