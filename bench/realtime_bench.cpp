// Direct messages per second between two sessions (alice sends, bob
// receives) through the local backend's realtime server, beside a raw Beast
// client pair that exchanges the same commands with the same server in the
// same run: each peer on a connection of its own, alice's direct messages
// with their serial numbers and the server's acks, bob's receipt of each
// and his ack back, every frame written and read as JSON.
//
// A batch of messages is sent at once and is done when alice has every ack
// and bob every message. The two sessions share the app's one connection,
// as sessions of one app do.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/realtime/av_session.h"
#include "platform/device/test_device.h"
#include "platform/runtime/run_loop.h"
#include "tools/cloud/cloud_server.h"

namespace orvik {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

constexpr const char* kAppId = "benchapp";
constexpr const char* kClientKey = "bench-client-key-0123456789";
constexpr int kBatch = 1000;

class Counter : public AVSessionDelegate {
 public:
  void sessionOpened(AVSession&) override { ++opened; }
  void session_didReceiveMessage(AVSession&, const AVMessage&) override { ++received; }
  void session_messageSendFinished(AVSession&, const AVMessage&) override { ++acked; }
  void session_messageSendFailed_error(AVSession&, const AVMessage&, const platform::Error&) override {
    ++failed;
  }
  int opened = 0, received = 0, acked = 0, failed = 0;
};

struct Rig {
  Rig() {
    device.installApp(platform::TestDevice::AppInfo("com.orvik.bench"));
    auto opened = orvik::cloud::CloudServer::Open({.appId = kAppId, .clientKey = kClientKey, .keepAliveSeconds = 1});
    if (!opened.ok() || !(*opened)->start().ok()) std::abort();
    server = std::move(*opened);
    auto client = AVPaasClient::sharedInstance();
    client->setApplicationId(kAppId);
    client->setClientKey(kClientKey);
    client->useServer(server->origin());
    AVOSCloud::setModuleServers({{AVWebSocketWrapper::kRouterModule, server->origin()}});
  }
  ~Rig() {
    alice.reset();
    bob.reset();
    platform::RunLoop::main().settle();
    server->stop();
  }

  platform::TestDevice device;
  std::unique_ptr<orvik::cloud::CloudServer> server;
  std::shared_ptr<AVSession> alice, bob;
};

Rig* rig = nullptr;

void BM_SessionDirectMessages(benchmark::State& state) {
  auto aliceHears = std::make_shared<Counter>(), bobHears = std::make_shared<Counter>();
  rig->alice = std::make_shared<AVSession>();
  rig->bob = std::make_shared<AVSession>();
  rig->alice->setSessionDelegate(aliceHears);
  rig->bob->setSessionDelegate(bobHears);
  rig->alice->openWithPeerId_watchedPeerIds("alice", {});
  rig->bob->openWithPeerId_watchedPeerIds("bob", {});
  auto& loop = platform::RunLoop::main();
  if (!loop.runUntil([&] { return aliceHears->opened && bobHears->opened; }, 60)) {
    state.SkipWithError("the sessions did not open");
    return;
  }
  for (auto _ : state) {
    const int acked = aliceHears->acked + kBatch, received = bobHears->received + kBatch;
    for (int n = 0; n < kBatch; ++n) {
      rig->alice->sendMessage_transient_requestReceipt(
          AVMessage::messageForPeerWithSession_toPeerId_payload("alice", "bob", "message " + std::to_string(n)),
          false, false);
    }
    // Device time stands still: every answer counts, none times out.
    platform::WorkScope still(loop);
    if (!loop.runUntil([&] { return aliceHears->acked >= acked && bobHears->received >= received; }, 0, 120) ||
        aliceHears->failed) {
      state.SkipWithError("a batch did not go through");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  rig->alice->close();
  rig->bob->close();
  loop.settle();
}

// One peer of the raw pair: a WebSocket connection with its session open.
struct RawPeer {
  RawPeer(asio::io_context& ioc, const std::string& peer) : stream(ioc), peerId(peer) {
    tcp::resolver resolver(ioc);
    const int port = rig->server->realtime()->port();
    asio::connect(beast::get_lowest_layer(stream), resolver.resolve("127.0.0.1", std::to_string(port)));
    beast::get_lowest_layer(stream).set_option(tcp::no_delay(true));
    stream.handshake("127.0.0.1:" + std::to_string(port), "/");
    stream.text(true);
    write({{"cmd", "session"}, {"op", "open"}, {"appId", kAppId}, {"peerId", peerId}, {"sessionPeerIds", json::array()},
           {"i", 1}});
    if (read().value("op", "") != "opened") std::abort();
  }
  void write(const json& command) { stream.write(asio::buffer(command.dump())); }
  json read() {
    buffer.clear();
    stream.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  }

  ws::stream<tcp::socket> stream;
  beast::flat_buffer buffer;
  std::string peerId;
  uint16_t serial = 1;
};

void BM_RawBeastPair(benchmark::State& state) {
  asio::io_context ioc;
  RawPeer alice(ioc, "raw-alice"), bob(ioc, "raw-bob");
  for (auto _ : state) {
    std::thread receiver([&] {
      for (int n = 0; n < kBatch; ++n) {
        json message = bob.read();
        if (message.value("cmd", "") != "direct") std::abort();
        bob.write({{"cmd", "ack"}, {"peerId", bob.peerId}, {"ids", {message["id"]}}});
      }
    });
    for (int n = 0; n < kBatch; ++n) {
      alice.serial = static_cast<uint16_t>(alice.serial % 0xFFFF + 1);
      alice.write({{"cmd", "direct"},
                   {"peerId", alice.peerId},
                   {"toPeerIds", {bob.peerId}},
                   {"msg", "message " + std::to_string(n)},
                   {"transient", false},
                   {"i", alice.serial}});
    }
    for (int n = 0; n < kBatch; ++n) {
      if (alice.read().value("cmd", "") != "ack") std::abort();
    }
    receiver.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_SessionDirectMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_RawBeastPair)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

}  // namespace orvik

int main(int argc, char** argv) {
  orvik::Rig made;
  orvik::rig = &made;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orvik::rig = nullptr;
  return 0;
}
