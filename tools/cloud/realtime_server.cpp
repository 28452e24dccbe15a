// Beast is slow to compile: the realtime server is this one translation unit.
#include "tools/cloud/realtime_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace orvik::cloud {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

// Wall-clock milliseconds since the Unix epoch, used by now() whenever the options supply no
// clock.
int64_t SystemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Every start-up failure carries the domain "OrvikRealtimeServer" and code 1; only the message
// differs.
platform::Error ServerError(std::string message) {
  return platform::Error::WithMessage("OrvikRealtimeServer", 1, std::move(message));
}

// An empty array passes. Callers run this before get<std::vector<std::string>>() or before
// iterating items as std::string, which would throw on a non-string item.
bool IsStringArray(const json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

// One copy sits in stored_ for each addressee until that addressee acks it. The id is "m" plus a
// per-server counter, the timestamp is now() when the direct arrived, and receipt is set when the
// sender sent "r": true.
struct StoredMessage {
  std::string id;
  std::string from;
  std::string msg;
  int64_t timestamp = 0;
  bool receipt = false;
};

}  // namespace

// Everything below runs on the server's one io thread, except the public
// entry points, which post to it.
class RealtimeServer::Impl {
 public:
  // Shared ownership: connections_ and every pending async handler hold strong references, while
  // online_ holds only weak ones. Once drop() sets gone, or freezeAll() sets frozen, every later
  // read or write completion returns without acting.
  struct Connection : std::enable_shared_from_this<Connection> {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    ws::stream<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
    // Outgoing frames; only the front one is being written, so at most one async_write is
    // outstanding on the stream at a time.
    std::deque<std::string> writes;
    // Peers whose session was opened on this connection; only these may send direct, ack or other
    // session commands here.
    std::set<std::string> peers;  // sessions opened on this connection
    bool frozen = false;
    bool gone = false;
  };

  explicit Impl(RealtimeServerOptions options) : options_(std::move(options)) {}

  // The host must parse as a loopback address before any socket is opened. With port 0 the system
  // picks one, and port_ reads it back. accept() queues work before the thread starts, so
  // ioc_.run() does not return at once for lack of work.
  platform::Status listen() {
    beast::error_code ec;
    auto address = asio::ip::make_address(options_.host, ec);
    if (ec || !address.is_loopback()) return ServerError("the realtime server listens on loopback only");
    tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return ServerError("cannot listen for realtime connections: " + ec.message());
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
    return platform::Status::OK();
  }

  // A second call finds the thread already joined and returns; so does a call on a server whose
  // listen() never got as far as starting the thread.
  void stop() {
    if (!thread_.joinable()) return;
    asio::post(ioc_, [this] {
      beast::error_code ignored;
      acceptor_.close(ignored);
      dropAll();
    });
    ioc_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  const RealtimeServerOptions& options() const { return options_; }

  // Runs `task` on the io thread and waits for it.
  template <typename F>
  auto onServer(F task) -> decltype(task()) {
    // Before the thread runs, or after it is joined, the task runs on the caller's thread.
    // Otherwise capturing packaged by reference holds, because result.get() blocks until the io
    // thread has run it.
    if (!thread_.joinable()) return task();
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto result = packaged.get_future();
    asio::post(ioc_, [&packaged] { packaged(); });
    return result.get();
  }

  void dropAll() {
    // Iterates over a copy because drop() erases from connections_.
    for (auto c : std::set(connections_)) drop(c);
  }
  // Counted down by accept(), one refused socket at a time.
  void refuse(int count) { refuse_ += count; }
  void freezeAll() {
    for (auto& c : connections_) {
      c->frozen = true;
      // The pending read ends (aborted) and no other follows; the socket
      // stays open, so the peer sees silence rather than a close.
      beast::get_lowest_layer(c->stream).socket().cancel();
    }
  }
  // Counters are copied, while the open, online and stored figures are computed at the call;
  // messagesStored sums every addressee's queue.
  RealtimeStats stats() const {
    RealtimeStats s = stats_;
    s.connectionsOpen = static_cast<int64_t>(connections_.size());
    s.peersOnline = static_cast<int64_t>(online_.size());
    s.messagesStored = 0;
    for (const auto& [peer, list] : stored_) s.messagesStored += static_cast<int64_t>(list.size());
    return s;
  }

 private:
  int64_t now() const { return options_.clock ? options_.clock() : SystemMs(); }

  void log(const std::string& line) {
    if (options_.log) {
      options_.log(line);
    } else {
      std::fprintf(stderr, "realtime: %s\n", line.c_str());
    }
  }

  // Every socket counts as accepted, refused ones too. A refused socket is closed before the
  // WebSocket handshake. The accept is re-armed after each socket and ends only on an error such
  // as the closed acceptor. read_message_max is set before the handshake, so any frame over
  // maxFrameBytes fails the read and drop() ends the connection.
  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;  // closed by stop()
      ++stats_.connectionsAccepted;
      if (refuse_ > 0) {
        --refuse_;
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto c = std::make_shared<Connection>(std::move(socket));
        connections_.insert(c);
        c->stream.read_message_max(options_.maxFrameBytes);
        c->stream.async_accept([this, c](beast::error_code ec) {
          if (ec) return drop(c);
          read(c);
        });
      }
      accept();
    });
  }

  // The read cancelled by freezeAll() lands here and returns before the error check, so a frozen
  // socket is never dropped. The buffer is emptied after each message, and the next read is armed
  // only if handle() did not drop the connection.
  void read(const std::shared_ptr<Connection>& c) {
    c->stream.async_read(c->buffer, [this, c](beast::error_code ec, size_t) {
      if (c->frozen || c->gone) return;
      if (ec) return drop(c);
      std::string text = beast::buffers_to_string(c->buffer.data());
      c->buffer.consume(c->buffer.size());
      ++stats_.framesReceived;
      handle(c, text);
      if (!c->gone) read(c);
    });
  }

  // The replace handler turns invalid UTF-8 in a relayed msg into replacement characters instead
  // of throwing. A write starts only when the queue was empty; otherwise write()'s completion
  // picks the frame up.
  void send(const std::shared_ptr<Connection>& c, const json& command) {
    if (c->gone || c->frozen) return;
    c->writes.push_back(command.dump(-1, ' ', false, json::error_handler_t::replace));
    if (c->writes.size() == 1) write(c);
  }

  // Every frame goes out as text. The front is popped only after its write completes, then the
  // next one starts.
  void write(const std::shared_ptr<Connection>& c) {
    c->stream.text(true);
    c->stream.async_write(asio::buffer(c->writes.front()), [this, c](beast::error_code ec, size_t) {
      if (c->gone || c->frozen) return;
      if (ec) return drop(c);
      c->writes.pop_front();
      if (!c->writes.empty()) write(c);
    });
  }

  // gone makes this idempotent. The parameter keeps the connection alive after erase() releases
  // the set's reference. goOffline() erases from c->peers, hence the copy.
  void drop(const std::shared_ptr<Connection>& c) {
    if (c->gone) return;
    c->gone = true;
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(c->stream).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    connections_.erase(c);
    for (const auto& peer : std::set(c->peers)) goOffline(peer, c);
  }

  // The log keeps only the first 200 characters of the frame; the connection stays open.
  void dropFrame(const std::string& why, const std::string& text) {
    ++stats_.framesDropped;
    log("dropped a frame (" + why + "): " + text.substr(0, 200));
  }

  // Checks run in order, and the first failure names the reason. Parsing with exceptions off
  // yields a discarded value, which fails the object check. "i" must be a non-negative integer up
  // to 65535: "i": 7 passes and is echoed, "i": -1 or 7.5 is dropped. Only "session" may come from
  // a peer without a session here.
  void handle(const std::shared_ptr<Connection>& c, const std::string& text) {
    json command = json::parse(text, nullptr, false);
    if (!command.is_object()) return dropFrame("not a JSON object", text);
    if (!command.contains("cmd") || !command["cmd"].is_string()) return dropFrame("no cmd", text);
    if (!command.contains("peerId") || !command["peerId"].is_string() ||
        command["peerId"].get<std::string>().empty()) {
      return dropFrame("no peerId", text);
    }
    if (command.contains("i") && !(command["i"].is_number_unsigned() && command["i"] <= 65535)) {
      return dropFrame("bad serial number", text);
    }
    const std::string cmd = command["cmd"];
    const std::string peer = command["peerId"];
    if (cmd == "session") return session(c, command, peer, text);
    // Every other command speaks for a peer, which must have opened its
    // session on this very connection.
    if (!c->peers.contains(peer)) return dropFrame("peer has no session here", text);
    if (cmd == "direct") return direct(c, command, peer, text);
    if (cmd == "ack") return ack(command, peer, text);
    dropFrame("unknown command", text);
  }

  // Echoes the request's "i" so the client can match the answer to its request.
  static json reply(const json& command, const std::string& peer, const char* cmd) {
    json answer = {{"cmd", cmd}, {"peerId", peer}};
    if (command.contains("i")) answer["i"] = command["i"];
    return answer;
  }

  // sessionPeerIds is checked for every op. "open" needs the configured appId but no earlier
  // session. Example: A opens with [B, C] while only B is online; A joins watchers_[B] and
  // watchers_[C] and gets "onlineSessionPeerIds": [B]. A's stored messages then follow with
  // "offline" true and stay stored until acked; finally A's watchers get "on".
  void session(const std::shared_ptr<Connection>& c, const json& command, const std::string& peer,
               const std::string& text) {
    if (!command.contains("op") || !command["op"].is_string()) return dropFrame("no op", text);
    const std::string op = command["op"];
    std::vector<std::string> peers;
    if (command.contains("sessionPeerIds")) {
      if (!IsStringArray(command["sessionPeerIds"])) return dropFrame("bad sessionPeerIds", text);
      peers = command["sessionPeerIds"].get<std::vector<std::string>>();
    }
    if (op == "open") {
      if (!command.contains("appId") || command["appId"] != options_.appId) {
        return dropFrame("wrong appId", text);
      }
      c->peers.insert(peer);
      auto previous = online_.find(peer);
      // A peer that opens again elsewhere (a reconnection racing the old
      // socket's end) moves to the new connection.
      if (previous != online_.end()) {
        // The old connection loses the peer, so it can no longer speak for it, and its later
        // drop() leaves the peer online.
        if (auto old = previous->second.lock(); old && old != c) old->peers.erase(peer);
      }
      online_[peer] = c;
      for (const auto& p : peers) watchers_[p].insert(peer);
      json answer = reply(command, peer, "session");
      answer["op"] = "opened";
      answer["onlineSessionPeerIds"] = onlineAmong(peers);
      send(c, answer);
      for (const auto& m : stored_[peer]) deliver(c, peer, m, true);
      presence(peer, "on");
      return;
    }
    if (!c->peers.contains(peer)) return dropFrame("peer has no session here", text);
    json answer = reply(command, peer, "session");
    if (op == "add") {
      for (const auto& p : peers) watchers_[p].insert(peer);
      answer["op"] = "added";
      answer["onlineSessionPeerIds"] = onlineAmong(peers);
    } else if (op == "remove") {
      for (const auto& p : peers) watchers_[p].erase(peer);
      answer["op"] = "removed";
    } else if (op == "query") {
      answer["op"] = "query-result";
      answer["onlineSessionPeerIds"] = onlineAmong(peers);
    } else if (op == "close") {
      answer["op"] = "closed";
      send(c, answer);
      goOffline(peer, c);
      return;
    } else {
      return dropFrame("unknown session op", text);
    }
    send(c, answer);
  }

  // toPeerIds must be a non-empty array of strings; a frame that names a roomId instead gets its
  // own reason. Only a JSON true makes the message transient.
  void direct(const std::shared_ptr<Connection>& c, const json& command, const std::string& from,
              const std::string& text) {
    if (!command.contains("msg") || !command["msg"].is_string()) return dropFrame("no msg", text);
    if (!command.contains("toPeerIds") || !IsStringArray(command["toPeerIds"]) ||
        command["toPeerIds"].empty()) {
      return dropFrame(command.contains("roomId") ? "rooms are not served" : "no toPeerIds", text);
    }
    const bool transient = command.value("transient", false) == true;
    StoredMessage m{"m" + std::to_string(++nextMessageId_), from, command["msg"], now(),
                    command.contains("r") && command["r"] == true};
    // Each mention stores a copy, unless transient, and delivers it at once if the addressee's
    // connection is usable. A repeated addressee is served once per mention; a peer may address
    // itself.
    for (const std::string to : command["toPeerIds"]) {
      if (!transient) stored_[to].push_back(m);
      if (auto target = connectionOf(to)) deliver(target, to, m, false);
    }
    // Transient messages get no ack and are never stored, so an offline addressee never sees them.
    if (!transient) {
      json answer = reply(command, from, "ack");
      answer["uid"] = m.id;
      answer["t"] = m.timestamp;
      send(c, answer);
    }
  }

  // Each id removes at most the first matching message from this peer's queue; unknown ids are
  // ignored. A receipt goes to the sender, stamped with the current time, only if the sender is
  // reachable now. Otherwise it is lost, although the message is still removed.
  void ack(const json& command, const std::string& peer, const std::string& text) {
    if (!command.contains("ids") || !IsStringArray(command["ids"])) return dropFrame("no ids", text);
    auto& list = stored_[peer];
    for (const std::string id : command["ids"]) {
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id != id) continue;
        if (it->receipt) {
          if (auto sender = connectionOf(it->from)) {
            send(sender, {{"cmd", "rcp"}, {"peerId", it->from}, {"id", id}, {"t", now()}});
          }
        }
        list.erase(it);
        break;
      }
    }
    // operator[] above creates an entry even when nothing is stored, so an empty queue is erased
    // here.
    if (list.empty()) stored_.erase(peer);
  }

  // "peerId" names the addressee on whose behalf the frame is sent, since one connection may carry
  // several peers.
  void deliver(const std::shared_ptr<Connection>& c, const std::string& to, const StoredMessage& m,
               bool offline) {
    json out = {{"cmd", "direct"}, {"peerId", to},        {"id", m.id},
                {"fromPeerId", m.from}, {"msg", m.msg}, {"timestamp", m.timestamp}};
    if (offline) out["offline"] = true;
    send(c, out);
  }

  // Each watcher gets its own frame addressed to it; watchers that are not reachable are skipped,
  // and the watcher lists themselves are kept.
  void presence(const std::string& peer, const char* status) {
    auto it = watchers_.find(peer);
    if (it == watchers_.end()) return;
    for (const auto& watcher : it->second) {
      if (auto c = connectionOf(watcher)) {
        send(c, {{"cmd", "presence"}, {"peerId", watcher}, {"sessionPeerIds", {peer}}, {"status", status}});
      }
    }
  }

  // The peer always leaves this connection, but leaves online_ only if online_ still points here.
  // Example: A reopens on connection 2, then connection 1 drops; A stays online and no "off" is
  // sent.
  void goOffline(const std::string& peer, const std::shared_ptr<Connection>& c) {
    c->peers.erase(peer);
    auto it = online_.find(peer);
    if (it == online_.end() || it->second.lock() != c) return;
    online_.erase(it);
    presence(peer, "off");
  }

  // Null for a peer that is offline or whose connection is gone or frozen, so frozen connections
  // receive nothing and stored messages wait.
  std::shared_ptr<Connection> connectionOf(const std::string& peer) {
    auto it = online_.find(peer);
    if (it == online_.end()) return nullptr;
    auto c = it->second.lock();
    return c && !c->gone && !c->frozen ? c : nullptr;
  }

  // Keeps the asked order and any duplicates; a peer on a frozen connection still counts as online
  // here.
  json onlineAmong(const std::vector<std::string>& peers) {
    json out = json::array();
    for (const auto& p : peers) {
      if (online_.contains(p)) out.push_back(p);
    }
    return out;
  }

  // Const, so the public side reads it through options() without going through the io thread.
  const RealtimeServerOptions options_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  std::thread thread_;
  int port_ = 0;

  // io thread only.
  std::set<std::shared_ptr<Connection>> connections_;
  std::map<std::string, std::weak_ptr<Connection>> online_;
  std::map<std::string, std::set<std::string>> watchers_;  // watched -> watchers
  std::map<std::string, std::deque<StoredMessage>> stored_;
  int64_t nextMessageId_ = 0;
  // Connections still to be refused on arrival.
  int refuse_ = 0;
  RealtimeStats stats_;
};

// A zero frame limit is refused before any socket opens. On success the io thread is already
// running.
platform::Result<std::unique_ptr<RealtimeServer>> RealtimeServer::Start(
    RealtimeServerOptions options) {
  if (options.maxFrameBytes == 0) return ServerError("the frame limit must be positive");
  auto impl = std::make_unique<Impl>(std::move(options));
  if (auto status = impl->listen(); !status.ok()) return status.error();
  return std::unique_ptr<RealtimeServer>(new RealtimeServer(std::move(impl)));
}

// The port is copied once, so port() and url() never wait on the io thread; impl_ is declared
// first, so it is set before being read here.
RealtimeServer::RealtimeServer(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)), port_(impl_->port()) {}

RealtimeServer::~RealtimeServer() { stop(); }

void RealtimeServer::stop() { impl_->stop(); }

std::string RealtimeServer::url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

// Other paths return nothing so the caller can route them elsewhere. appId is compared as JSON, so
// a non-string value never matches.
std::optional<Answer> RealtimeServer::route(const std::string& method, const std::string& path,
                                            const nlohmann::json& params) const {
  if (path != "/v1/route") return std::nullopt;
  if (method != "GET") return Answer{405, {{"code", 405}, {"error", "the router answers GET"}}};
  if (!params.contains("appId") || params["appId"] != impl_->options().appId) {
    return Answer{400, {{"code", 400}, {"error", "unknown appId"}}};
  }
  return Answer{200,
                {{"groupId", impl_->options().groupId},
                 {"server", url()},
                 {"ttl", impl_->options().routerTtlSeconds}}};
}

// Every switch is checked before any acts, so one bad switch applies none. Accepted switches then
// run in a fixed order: refuse, then drop, then withholdPongs, each waiting on the io thread.
Answer RealtimeServer::admin(const std::string& method, const std::string& body) {
  auto bad = [](const std::string& why) { return Answer{400, {{"code", 400}, {"error", why}}}; };
  if (method != "POST") return Answer{405, {{"code", 405}, {"error", "use POST"}}};
  json request = json::parse(body, nullptr, false);
  if (!request.is_object() || request.empty()) return bad("expected a JSON object of switches");
  for (const auto& [key, value] : request.items()) {
    if (key == "drop" || key == "withholdPongs") {
      if (value != true) return bad(key + " takes true");
    } else if (key == "refuse") {
      if (!value.is_number_integer() || value < 0 || value > 1000) return bad("refuse takes 0 to 1000");
    } else {
      return bad("unknown switch " + key);
    }
  }
  if (request.contains("refuse")) refuseNext(request["refuse"].get<int>());
  if (request.contains("drop")) dropConnections();
  if (request.contains("withholdPongs")) withholdPongs();
  return Answer{200, json::object()};
}

void RealtimeServer::dropConnections() {
  impl_->onServer([this] { impl_->dropAll(); });
}

void RealtimeServer::refuseNext(int count) {
  impl_->onServer([this, count] { impl_->refuse(count); });
}

void RealtimeServer::withholdPongs() {
  impl_->onServer([this] { impl_->freezeAll(); });
}

RealtimeStats RealtimeServer::stats() const {
  return impl_->onServer([this] { return impl_->stats(); });
}

}  // namespace orvik::cloud
