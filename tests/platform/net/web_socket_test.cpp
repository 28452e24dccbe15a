// The WebSocket client against an independent TLS server (Python's
// websockets): verified peers only, events on the main loop.
#include "platform/net/web_socket.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/device/test_device.h"
#include "platform/net/self_signed_certificate.h"
#include "platform/runtime/run_loop.h"

namespace platform {
namespace {

// Each delegate callback is logged as one string in the order it arrives, so a test can compare
// the whole sequence at once. A close is logged with its code, and " clean" is added only when
// wasClean is true, giving for example "close 1000 clean". A failure also keeps its Error so the
// test can check its code.
class Recorder : public WebSocketDelegate {
 public:
  void webSocketDidOpen(WebSocket&) override { events.push_back("open"); }
  void webSocket_didReceiveMessage(WebSocket&, const std::string& text) override {
    events.push_back("message " + text);
  }
  void webSocket_didCloseWithCode_reason_wasClean(WebSocket&, int code, const std::string&,
                                                  bool clean) override {
    events.push_back("close " + std::to_string(code) + (clean ? " clean" : ""));
  }
  void webSocket_didFailWithError(WebSocket&, const Error& e) override {
    error = e;
    events.push_back("fail");
  }
  std::vector<std::string> events;
  std::optional<Error> error;
};

class WebSocketTLSTest : public ::testing::Test {
 protected:
  // The test is skipped when python3 cannot import websockets. Otherwise a fresh self-signed
  // certificate and key are written to the device directory and the echo server script is started
  // with them through popen. The script's output must yield two integers, the port and then the
  // process id, and the port must not be zero, or the test stops here.
  void SetUp() override {
    if (std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "Debian's python3-websockets is not installed";
    }
    cert_ = device_.device().directory() / "cert.pem";
    auto key = device_.device().directory() / "key.pem";
    ASSERT_TRUE(WriteSelfSignedCertificate(cert_, key).ok());
    std::string command = "/usr/bin/python3 '" + std::string(ORVIK_SOURCE_DIR) +
                          "/tests/platform/net/wss_echo_server.py' '" + cert_.string() + "' '" +
                          key.string() + "'";
    server_ = popen(command.c_str(), "r");
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(std::fscanf(server_, "%d %d", &port_, &pid_), 2);
    ASSERT_NE(port_, 0);
  }
  // pid_ stays 0 unless SetUp read it. pclose waits for the command to end, so the server is sent
  // SIGTERM first; otherwise pclose would wait on a server that keeps running.
  void TearDown() override {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (server_) pclose(server_);
  }

  // Builds a wss URL from host and the server's port, then opens a new socket that replaces
  // socket_, so the previous socket is no longer held by the fixture. The main loop runs until the
  // first event or the limit of 60. The recorder is returned even if nothing happened, and callers
  // then see an empty event list.
  std::shared_ptr<Recorder> run(WebSocketOptions options, const std::string& host = "127.0.0.1") {
    auto recorder = std::make_shared<Recorder>();
    socket_ = WebSocket::Create("wss://" + host + ":" + std::to_string(port_) + "/", options);
    socket_->setDelegate(recorder);
    socket_->open();
    RunLoop::main().runUntil([&] { return !recorder->events.empty(); }, 60);
    return recorder;
  }

  TestDevice device_;
  std::filesystem::path cert_;
  FILE* server_ = nullptr;
  int port_ = 0;
  pid_t pid_ = 0;
  std::shared_ptr<WebSocket> socket_;
};

TEST_F(WebSocketTLSTest, TrustedServerOpens) {
  auto r = run({.caFile = cert_.string()});
  EXPECT_EQ(r->events, std::vector<std::string>{"open"});
}

// Over TLS the closing handshake is followed by the TLS shutdown; however
// that goes, a completed handshake is a clean close, whichever side began it.
TEST_F(WebSocketTLSTest, ClosesEndCleanlyFromEitherSide) {
  auto byServer = run({.caFile = cert_.string()});
  ASSERT_EQ(byServer->events, std::vector<std::string>{"open"});
  // Device time stands still while the answers are on their way.
  socket_->setAwaitingAnswer(true);
  // The expected events show that the server echoes this text back and answers "bye" by closing
  // with code 1000.
  ASSERT_TRUE(socket_->send("echo me").ok());
  ASSERT_TRUE(socket_->send("bye").ok());
  // Three events are expected: the open, the echo of the first text, and the server's close.
  RunLoop::main().runUntil([&] { return byServer->events.size() == 3; }, 60);
  EXPECT_EQ(byServer->events, (std::vector<std::string>{"open", "message echo me", "close 1000 clean"}));
  EXPECT_EQ(socket_->readyState(), WebSocketReadyState::kClosed);

  // This run replaces socket_. The first socket has already reached kClosed.
  auto byClient = run({.caFile = cert_.string()});
  ASSERT_EQ(byClient->events, std::vector<std::string>{"open"});
  // This time the client starts the close, and the expected result is still a clean close with
  // code 1000.
  socket_->close();
  RunLoop::main().runUntil([&] { return byClient->events.size() == 2; }, 60);
  EXPECT_EQ(byClient->events, (std::vector<std::string>{"open", "close 1000 clean"}));
}

TEST_F(WebSocketTLSTest, AnOversizedMessageFailsTheConnection) {
  // The limit applies to messages the client receives: both sends succeed, and the 999-byte echo
  // is delivered. The 1001-byte echo exceeds 1000 and fails the connection with
  // kURLErrorBadServerResponse, with no close event.
  auto r = run({.caFile = cert_.string(), .maxMessageBytes = 1000});
  ASSERT_EQ(r->events, std::vector<std::string>{"open"});
  socket_->setAwaitingAnswer(true);
  ASSERT_TRUE(socket_->send(std::string(999, 'a')).ok());
  ASSERT_TRUE(socket_->send(std::string(1001, 'b')).ok());  // echoed back, one byte too many
  RunLoop::main().runUntil([&] { return r->events.size() == 3; }, 60);
  ASSERT_EQ(r->events, (std::vector<std::string>{"open", "message " + std::string(999, 'a'), "fail"}));
  EXPECT_EQ(r->error->code(), kURLErrorBadServerResponse);
}

TEST_F(WebSocketTLSTest, UntrustedOrMisnamedServersAreRefused) {
  // With no caFile the handshake fails before any open, so "fail" is the only event.
  auto untrusted = run({});  // the system's authorities do not know it
  ASSERT_EQ(untrusted->events, std::vector<std::string>{"fail"});
  EXPECT_EQ(untrusted->error->code(), kURLErrorSecureConnectionFailed);
  auto misnamed = run({.caFile = cert_.string()}, "localhost");  // the certificate names 127.0.0.1
  // The certificate chain is trusted here, yet the name mismatch gives the same error code as an
  // untrusted chain.
  ASSERT_EQ(misnamed->events, std::vector<std::string>{"fail"});
  EXPECT_EQ(misnamed->error->code(), kURLErrorSecureConnectionFailed);
}

TEST_F(WebSocketTLSTest, NoOpeningWhileTheNetworkIsOff) {
  // With the device's network off, opening fails at once with kURLErrorNotConnectedToInternet, and
  // no open event comes first.
  ASSERT_TRUE(device_.device().setNetworkState(NetworkState::kOff).ok());
  auto r = run({.caFile = cert_.string()});
  ASSERT_EQ(r->events, std::vector<std::string>{"fail"});
  EXPECT_EQ(r->error->code(), kURLErrorNotConnectedToInternet);
}

}  // namespace
}  // namespace platform
