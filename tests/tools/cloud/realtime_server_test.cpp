// The backend's realtime relay against a plain Beast client: what it does
// with frames that are not commands it serves, and with one too large.
#include "tools/cloud/realtime_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvik::cloud {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

// Starts a relay with a fixed clock and a log callback. Lines are appended under mu_ so log() can
// copy them while the server may still be writing.
class RealtimeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = RealtimeServer::Start({.appId = "app",
                                          .clock = [] { return int64_t{1767225600000}; },
                                          .log = [this](const std::string& line) {
                                            std::lock_guard lock(mu_);
                                            log_.push_back(line);
                                          }});
    ASSERT_TRUE(started.ok());
    server_ = std::move(*started);
  }

  // A connection with `peer`'s session open on it.
  std::unique_ptr<ws::stream<tcp::socket>> connect(const std::string& peer) {
    auto stream = std::make_unique<ws::stream<tcp::socket>>(ioc_);
    tcp::resolver resolver(ioc_);
    asio::connect(stream->next_layer(), resolver.resolve("127.0.0.1", std::to_string(server_->port())));
    stream->handshake("127.0.0.1", "/");
    stream->text(true);
    write(*stream, json{{"cmd", "session"}, {"op", "open"}, {"appId", "app"}, {"peerId", peer}, {"i", 1}}.dump());
    EXPECT_EQ(read(*stream)["op"], "opened");
    return stream;
  }
  static void write(ws::stream<tcp::socket>& s, const std::string& text) { s.write(asio::buffer(text)); }
  // Reads one whole message and parses it as JSON; json::parse throws on text that is not JSON.
  static json read(ws::stream<tcp::socket>& s) {
    beast::flat_buffer buffer;
    s.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mu_);
    return log_;
  }

  asio::io_context ioc_;
  std::unique_ptr<RealtimeServer> server_;
  std::mutex mu_;
  std::vector<std::string> log_;  // guarded by mu_
};

// Each bad frame is logged and dropped; the connection goes on, and nothing
// reaches another peer.
TEST_F(RealtimeServerTest, FramesThatAreNotServedCommandsAreDroppedAndTheConnectionStays) {
  auto alice = connect("alice");
  auto bob = connect("bob");
  // One frame per way to be unserved: not JSON, not an object, no peerId, an unknown cmd, a direct
  // with no targets or no msg, a peerId not owned by this connection, an open for another app, an
  // out-of-range i, an unknown op, and ack ids that are not an array.
  const std::vector<std::string> bad = {
      "not json",
      "[1, 2]",
      R"({"cmd": "direct", "msg": "no peer", "toPeerIds": ["bob"]})",
      R"({"cmd": "teleport", "peerId": "alice"})",
      R"({"cmd": "direct", "peerId": "alice", "msg": "to nobody"})",
      R"({"cmd": "direct", "peerId": "alice", "toPeerIds": ["bob"]})",
      R"({"cmd": "direct", "peerId": "bob", "msg": "as bob", "toPeerIds": ["alice"]})",
      R"({"cmd": "session", "peerId": "carol", "op": "open", "appId": "another"})",
      R"({"cmd": "session", "peerId": "alice", "op": "query", "i": 70000})",
      R"({"cmd": "session", "peerId": "alice", "op": "fly", "i": 3})",
      R"({"cmd": "ack", "peerId": "alice", "ids": "m1"})",
  };
  for (const auto& frame : bad) write(*alice, frame);
  // This query is the first reply alice reads, which proves none of the bad frames got an answer.
  // carol never opened a session, so only bob is online.
  write(*alice, R"({"cmd": "session", "peerId": "alice", "op": "query", "sessionPeerIds": ["bob", "carol"], "i": 5})");
  json answer = read(*alice);
  EXPECT_EQ(answer, json::parse(R"({"cmd": "session", "peerId": "alice", "i": 5, "op": "query-result",
                                   "onlineSessionPeerIds": ["bob"]})"));
  auto stats = server_->stats();
  // Each bad frame counts once as dropped and adds exactly one log line, and none is stored as a
  // message.
  EXPECT_EQ(stats.framesDropped, static_cast<int64_t>(bad.size()));
  EXPECT_EQ(stats.messagesStored, 0);
  EXPECT_EQ(log().size(), bad.size());
  // Bob heard nothing of it: the next thing he reads is alice's real message.
  write(*alice, R"({"cmd": "direct", "peerId": "alice", "msg": "hi", "toPeerIds": ["bob"], "i": 6})");
  // Alice's ack comes first, then bob reads the message, so nothing from the bad frames was queued
  // for him.
  EXPECT_EQ(read(*alice)["cmd"], "ack");
  json message = read(*bob);
  EXPECT_EQ(message["msg"], "hi");
  EXPECT_EQ(message["fromPeerId"], "alice");
}

TEST_F(RealtimeServerTest, AnOversizedFrameEndsItsConnectionOnly) {
  auto alice = connect("alice");
  auto bob = connect("bob");
  // One byte over 64 KiB. The server closes this connection with close code too_big, and the
  // blocking read then ends with ws::error::closed.
  write(*alice, std::string(64 * 1024 + 1, ' '));
  beast::flat_buffer buffer;
  beast::error_code ec;
  alice->read(buffer, ec);
  EXPECT_EQ(ec, ws::error::closed);
  EXPECT_EQ(alice->reason().code, ws::close_code::too_big);
  // Bob's connection still works, and alice's session went with her connection, so she is no
  // longer listed online.
  write(*bob, R"({"cmd": "session", "peerId": "bob", "op": "query", "sessionPeerIds": ["alice"], "i": 2})");
  EXPECT_EQ(read(*bob)["onlineSessionPeerIds"], json::array());
}

}  // namespace
}  // namespace orvik::cloud
