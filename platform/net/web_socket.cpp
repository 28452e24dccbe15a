// Beast is slow to compile: it lives in this one translation unit.
#include "platform/net/web_socket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "platform/device/device.h"
#include "platform/foundation/url.h"
#include "platform/net/url_loader.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/run_loop.h"

namespace platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;

// Every socket error is a URL error carrying the socket's URL and a detail that names the failing
// step.
Error SocketError(int64_t code, const std::string& url, const std::string& detail) {
  return MakeURLError(code, url, detail);
}

// One place that turns what Boost reports into the phone's URL error codes.
int64_t CodeFor(const beast::error_code& ec) {
  // Checks run in order and the first match wins; anything not recognised becomes
  // kURLErrorNetworkConnectionLost.
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again) {
    return kURLErrorCannotFindHost;
  }
  if (ec == asio::error::connection_refused) return kURLErrorCannotConnectToHost;
  if (ec.category() == asio::error::get_ssl_category() ||
      ec.category() == asio::ssl::error::get_stream_category()) {
    return kURLErrorSecureConnectionFailed;
  }
  if (ec == asio::error::operation_aborted) return kURLErrorCancelled;
  if (ec == ws::error::buffer_overflow || ec == ws::error::message_too_big) {
    return kURLErrorBadServerResponse;
  }
  // Compares categories, not values, so any websocket-category error and any Beast HTTP error (a
  // malformed upgrade answer, for one) counts as a bad server response.
  if (ec.category() == ws::make_error_code(ws::error::closed).category() ||
      ec.category() == beast::http::make_error_code(beast::http::error::end_of_stream).category()) {
    return kURLErrorBadServerResponse;
  }
  return kURLErrorNetworkConnectionLost;
}

// Seconds of main-loop time close() gives the peer to answer a close frame before the socket fails
// with kURLErrorTimedOut.
constexpr double kCloseTimeoutSeconds = 5;

// One entry of the io thread's write queue; payload is ignored for kClose.
struct Outgoing {
  enum Kind { kText, kPing, kClose } kind;
  std::string payload;
};

}  // namespace

// The trailing return covers values outside the enum's four cases.
const char* WebSocketReadyStateName(WebSocketReadyState state) {
  switch (state) {
    case WebSocketReadyState::kConnecting: return "connecting";
    case WebSocketReadyState::kOpen: return "open";
    case WebSocketReadyState::kClosing: return "closing";
    case WebSocketReadyState::kClosed: return "closed";
  }
  return "closed";
}

// Shared by both stream kinds; the io thread alone touches the stream and
// the write queue, other threads post to it.
class WebSocket::Engine : public std::enable_shared_from_this<WebSocket::Engine> {
 public:
  using Event = std::function<void(WebSocket&, WebSocketDelegate&)>;

  // owner_ is weak: the socket holds this engine through engine_, so a strong back-reference would
  // keep both alive, and events posted after the socket is gone find nothing to deliver to.
  Engine(std::string url, WebSocketOptions options, std::weak_ptr<WebSocket> owner)
      : url_(std::move(url)), options_(std::move(options)), owner_(std::move(owner)) {}
  virtual ~Engine() = default;

  void setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
    std::lock_guard lock(mu_);
    delegate_ = std::move(delegate);
  }
  std::weak_ptr<WebSocketDelegate> delegate() const {
    std::lock_guard lock(mu_);
    return delegate_;
  }
  WebSocketReadyState state() const {
    std::lock_guard lock(mu_);
    return state_;
  }

  // Runs at most once; started_ turns later calls into no-ops. work_ holds the main loop from here
  // until the socket opens or ends, so a manual-clock run waits for the connection. Even errors
  // found here reach the delegate only later, on the main loop, through finish.
  void open() {
    {
      std::lock_guard lock(mu_);
      if (started_) return;
      started_ = true;
      work_.emplace(RunLoop::main());
    }
    auto parsed = URL::Parse(url_);
    std::string scheme = parsed && parsed->scheme() ? *parsed->scheme() : "";
    // A text that does not parse is a bad URL; a parsed URL without a host or with another scheme
    // is unsupported.
    if (!parsed || !parsed->host() || parsed->host()->empty() ||
        (scheme != "ws" && scheme != "wss")) {
      return failOnMain(SocketError(parsed ? kURLErrorUnsupportedURL : kURLErrorBadURL, url_,
                                    "not a ws or wss URL"));
    }
    // Create chose the engine kind from the raw text, so a URL whose parsed scheme disagrees with
    // it fails here instead of connecting over the wrong transport.
    if (tls() != (scheme == "wss")) {
      return failOnMain(SocketError(kURLErrorUnsupportedURL, url_, "scheme mismatch"));
    }
    if (auto device = Device::current(); device && device->networkState() == NetworkState::kOff) {
      return failOnMain(SocketError(kURLErrorNotConnectedToInternet, url_, "the network is off"));
    }
    host_ = *parsed->host();
    // Port defaults to 443 for wss and 80 for ws, kept as text for the resolver.
    port_ = std::to_string(parsed->port().value_or(tls() ? 443 : 80));
    target_ = parsed->path().empty() ? "/" : parsed->path();
    if (parsed->query()) target_ += "?" + *parsed->query();
    // prepare needs host_ for the TLS server name, so it must run after host_ is set.
    if (auto status = prepare(); !status.ok()) return failOnMain(status.error());

    // Weak, so the observer and the timer do not keep the engine alive after the socket ends.
    std::weak_ptr<Engine> weak = shared_from_this();
    networkObserver_ = NotificationCenter::defaultCenter().addObserver(
        kDeviceNetworkDidChangeNotification, [weak](const Notification& n) {
          const std::string* state = n.userInfo.get("network").stringIf();
          if (!state || *state != "off") return;
          if (auto self = weak.lock()) self->abort(kURLErrorNotConnectedToInternet, "the network went off");
        });
    // Fires on main-loop time and only acts if the socket is still connecting.
    openTimer_ = RunLoop::main().postDelayed(options_.openTimeoutSeconds, [weak] {
      if (auto self = weak.lock(); self && self->state() == WebSocketReadyState::kConnecting) {
        self->abort(kURLErrorTimedOut, "the opening timed out");
      }
    });
    // Posted before run() starts so the io_context has work; run() returns at once when nothing is
    // pending.
    asio::post(ioc_, [this] { startResolve(); });
    thread_ = std::thread([this] { ioc_.run(); });
  }

  // From connecting, the attempt is abandoned and reported as an unclean close; from open, a close
  // frame goes out and the socket waits for the peer; closing or closed does nothing.
  void close() {
    WebSocketReadyState was;
    {
      std::lock_guard lock(mu_);
      was = state_;
      if (state_ == WebSocketReadyState::kOpen) {
        state_ = WebSocketReadyState::kClosing;
        // Closing makes an answer due, so updateAnswerHoldLocked takes answerWork_ until the peer
        // answers or the wall bound passes.
        peerSilent_ = false;
        updateAnswerHoldLocked();
      }
    }
    if (was == WebSocketReadyState::kConnecting) {
      abandon();
    } else if (was == WebSocketReadyState::kOpen) {
      asio::post(ioc_, [this] {
        // Restarting before the enqueue makes the wall bound count from when the close is queued.
        restartAnswerBound();
        enqueue({Outgoing::kClose, {}});
      });
      // A peer that never answers the close does not hold the socket open.
      std::weak_ptr<Engine> weak = shared_from_this();
      RunLoop::main().postDelayed(kCloseTimeoutSeconds, [weak] {
        if (auto self = weak.lock(); self && self->state() == WebSocketReadyState::kClosing) {
          self->abort(kURLErrorTimedOut, "the peer did not answer the close");
        }
      });
    }
  }

  // Text frames and pings share one FIFO queue on the io thread, so they go out in the order they
  // were sent.
  Status send(Outgoing item) {
    if (state() != WebSocketReadyState::kOpen) {
      return Error::WithMessage(kWebSocketErrorDomain, 1, "the socket is not open");
    }
    const bool ping = item.kind == Outgoing::kPing;
    // The answer is marked due under the lock before the post, so the hold exists by the time send
    // returns, not only once the io thread gets to the item.
    if (ping) {
      std::lock_guard lock(mu_);
      pingOutstanding_ = true;
      peerSilent_ = false;
      updateAnswerHoldLocked();
    }
    asio::post(ioc_, [this, ping, item = std::move(item)]() mutable {
      if (ping) restartAnswerBound();
      enqueue(std::move(item));
    });
    return Status::OK();
  }

  // Only a false-to-true change restarts the wall bound; calling with true again keeps the bound
  // already running.
  void setAwaitingAnswer(bool awaiting) {
    bool started = false;
    {
      std::lock_guard lock(mu_);
      started = awaiting && !userAwaiting_;
      userAwaiting_ = awaiting;
      if (started) peerSilent_ = false;
      updateAnswerHoldLocked();
    }
    if (started) asio::post(ioc_, [this] { restartAnswerBound(); });
  }

  // The end of the owner: no close handshake, nothing delivered any more.
  void shutdown() {
    NotificationCenter::defaultCenter().removeObserver(networkObserver_);
    if (openTimer_) RunLoop::main().cancel(openTimer_);
    asio::post(ioc_, [this] { closeTransport(); });
    ioc_.stop();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    std::lock_guard lock(mu_);
    state_ = WebSocketReadyState::kClosed;
    work_.reset();
    answerWork_.reset();
  }

 protected:
  // Stream hooks: all run on the io thread except tls and prepare, which open() calls on the
  // caller's thread.
  virtual bool tls() const = 0;
  virtual Status prepare() = 0;
  virtual void connect(tcp::resolver::results_type endpoints) = 0;
  virtual void asyncRead() = 0;
  virtual void asyncWrite(const Outgoing& item) = 0;
  virtual void closeTransport() = 0;
  virtual std::pair<int, std::string> closeReason() = 0;

  // Start of the io chain: resolve, connect, TLS handshake for wss, upgrade, opened, then the read
  // loop; an error at any step goes to fail.
  void startResolve() {
    resolver_.async_resolve(host_, port_, [this](beast::error_code ec, tcp::resolver::results_type r) {
      if (ec) return fail(ec, "resolving the host");
      connect(std::move(r));
    });
  }

  // The upgrade went through.
  void opened() {
    {
      std::lock_guard lock(mu_);
      if (state_ != WebSocketReadyState::kConnecting) return;
      state_ = WebSocketReadyState::kOpen;
    }
    deliver([](WebSocket& s, WebSocketDelegate& d) { d.webSocketDidOpen(s); });
    // Only once the event is on the main loop, or a settle could find
    // nothing outstanding in between and move device time past it.
    {
      std::lock_guard lock(mu_);
      work_.reset();
      // While connecting, updateAnswerHoldLocked does nothing, so an answer awaited during
      // connecting (setAwaitingAnswer) takes its hold only now.
      updateAnswerHoldLocked();
    }
    asyncRead();
  }

  // The events below are on the main loop before a hold they end is let go.
  void received(std::string text) {
    deliver([text = std::move(text)](WebSocket& s, WebSocketDelegate& d) {
      d.webSocket_didReceiveMessage(s, text);
    });
    restartAnswerBound();
  }

  // Called from the control callback on the io thread. Clearing pingOutstanding_ ends the hold
  // unless the user or a close still awaits an answer.
  void ponged(std::string payload) {
    deliver([payload = std::move(payload)](WebSocket& s, WebSocketDelegate& d) {
      d.webSocket_didReceivePongFrame(s, payload);
    });
    {
      std::lock_guard lock(mu_);
      pingOutstanding_ = false;
    }
    restartAnswerBound();
  }

  // A read ended the connection.
  void readEnded(beast::error_code ec) {
    auto [code, reason] = closeReason();
    // Once the peer's close frame has arrived the closing handshake is
    // complete; what the transport reports while it is torn down after that
    // (over TLS: a peer that drops the connection without its own
    // close_notify, a shutdown racing the peer's) does not make the close
    // any less clean.
    if (ec == ws::error::closed || code != 0) {
      // Named captures: clang 14 (the fuzz build's) cannot capture bindings.
      return finish([code = code, reason = reason](WebSocket& s, WebSocketDelegate& d) {
        d.webSocket_didCloseWithCode_reason_wasClean(s, code, reason, true);
      });
    }
    fail(ec, "reading");
  }

  // aborted_ means abort or abandon has already reported; finish also drops repeats through
  // state_. The detail reads, for example, "connecting: " followed by the Boost message.
  void fail(beast::error_code ec, const std::string& during) {
    if (aborted_) return;
    closeTransport();
    Error error = SocketError(CodeFor(ec), url_, during + ": " + ec.message());
    finish([error](WebSocket& s, WebSocketDelegate& d) { d.webSocket_didFailWithError(s, error); });
  }

  // Keeps one write in flight: a new item starts a write only when the queue was empty, and
  // written() starts each next one.
  void enqueue(Outgoing item) {
    writes_.push_back(std::move(item));
    if (writes_.size() == 1) asyncWrite(writes_.front());
  }

  // A failed write fails the whole socket; the items still queued are not sent.
  void written(beast::error_code ec) {
    if (ec) return fail(ec, "writing");
    writes_.pop_front();
    if (!writes_.empty()) asyncWrite(writes_.front());
  }

  // io thread: a request went out or the peer spoke, so an answer that is
  // due may still come; the wall bound starts again.
  void restartAnswerBound() {
    {
      std::lock_guard lock(mu_);
      peerSilent_ = false;
      updateAnswerHoldLocked();
      if (!answerWork_) return;
    }
    answerTimer_.expires_after(std::chrono::milliseconds(kAnswerWallBoundMs));
    answerTimer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      std::lock_guard lock(mu_);
      peerSilent_ = true;
      updateAnswerHoldLocked();
    });
  }

  // Guarded by mu_. The last event of a socket lets its holds go itself
  // (finish), once that event is on the main loop.
  void updateAnswerHoldLocked() {
    if (state_ == WebSocketReadyState::kClosed || state_ == WebSocketReadyState::kConnecting) return;
    const bool due = userAwaiting_ || pingOutstanding_ || state_ == WebSocketReadyState::kClosing;
    if (due && !peerSilent_) {
      if (!answerWork_) answerWork_.emplace(RunLoop::main());
    } else {
      answerWork_.reset();
    }
  }

  // ioc_ is declared before the resolver and timer built on it, so they are destroyed before it.
  asio::io_context ioc_;
  tcp::resolver resolver_{ioc_};
  asio::steady_timer answerTimer_{ioc_};
  std::string host_, port_, target_;
  const std::string url_;
  const WebSocketOptions options_;
  beast::flat_buffer buffer_;

 private:
  // For errors open() finds before the io thread runs; finish still posts, so the delegate hears
  // of them on the main loop.
  void failOnMain(Error error) {
    finish([error](WebSocket& s, WebSocketDelegate& d) { d.webSocket_didFailWithError(s, error); });
  }

  // From another thread: ends the connection as failed with `code`.
  void abort(int64_t code, const std::string& why) {
    std::weak_ptr<Engine> weak = shared_from_this();
    asio::post(ioc_, [this, code, why] {
      if (aborted_ || state() == WebSocketReadyState::kClosed) return;
      aborted_ = true;
      closeTransport();
      Error error = SocketError(code, url_, why);
      finish([error](WebSocket& s, WebSocketDelegate& d) { d.webSocket_didFailWithError(s, error); });
    });
  }

  // close() while connecting: the caller asked for it, so it is a close.
  void abandon() {
    asio::post(ioc_, [this] {
      if (aborted_ || state() == WebSocketReadyState::kClosed) return;
      aborted_ = true;
      closeTransport();
      finish([](WebSocket& s, WebSocketDelegate& d) {
        d.webSocket_didCloseWithCode_reason_wasClean(s, 1006, "closed while opening", false);
      });
    });
  }

  // The last event of the connection.
  void finish(Event event) {
    {
      std::lock_guard lock(mu_);
      if (state_ == WebSocketReadyState::kClosed) return;
      state_ = WebSocketReadyState::kClosed;
    }
    NotificationCenter::defaultCenter().removeObserver(networkObserver_);
    deliver(std::move(event));
    // The holds go once the event is on the main loop, so that a settle
    // sees the event before it sees nothing outstanding.
    std::lock_guard lock(mu_);
    answerWork_.reset();
    work_.reset();
  }

  // The delegate is looked up when the event runs on the main loop, not when it is posted, so a
  // delegate set or dropped in between is honoured. Nothing runs once the socket is gone.
  void deliver(Event event) {
    RunLoop::main().post([owner = owner_, event = std::move(event)] {
      auto socket = owner.lock();
      if (!socket) return;
      auto delegate = socket->engine_->delegate().lock();
      if (delegate) event(*socket, *delegate);
    });
  }

  const std::weak_ptr<WebSocket> owner_;
  std::thread thread_;
  // 0 stands for no observer and no timer; shutdown only cancels a timer that is set.
  NotificationCenter::Token networkObserver_ = 0;
  TimerId openTimer_ = 0;
  std::deque<Outgoing> writes_;  // io thread only
  bool aborted_ = false;         // io thread only

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::weak_ptr<WebSocketDelegate> delegate_;
  WebSocketReadyState state_ = WebSocketReadyState::kConnecting;
  // Set once by open(); never cleared.
  bool started_ = false;
  std::optional<WorkScope> work_;        // connecting
  std::optional<WorkScope> answerWork_;  // an answer is due (see the header)
  bool userAwaiting_ = false;
  bool pingOutstanding_ = false;
  bool peerSilent_ = false;  // the wall bound passed since the peer last spoke

  friend class WebSocket;
};

namespace {

// kTLS picks the layers under the websocket stream: a tcp_stream, wrapped in an ssl_stream for
// wss.
template <bool kTLS>
class StreamEngine final : public WebSocket::Engine {
  using Lowest = beast::tcp_stream;
  using Next = std::conditional_t<kTLS, beast::ssl_stream<Lowest>, Lowest>;
  using Stream = ws::stream<Next>;

 public:
  using Engine::Engine;

 protected:
  bool tls() const override { return kTLS; }

  // For TLS: trust comes from options_.caFile when given, else the system paths; the server name
  // is sent for SNI and the certificate is checked against host_. read_message_max makes a longer
  // message fail with message_too_big, which CodeFor turns into a bad server response.
  Status prepare() override {
    if constexpr (kTLS) {
      sslContext_.emplace(asio::ssl::context::tls_client);
      beast::error_code ec;
      if (options_.caFile) {
        sslContext_->load_verify_file(*options_.caFile, ec);
      } else {
        sslContext_->set_default_verify_paths(ec);
      }
      if (ec) {
        return SocketError(kURLErrorSecureConnectionFailed, url_,
                           "loading the trusted authorities: " + ec.message());
      }
      sslContext_->set_verify_mode(asio::ssl::verify_peer);
      stream_.emplace(ioc_, *sslContext_);
      auto& ssl = stream_->next_layer();
      if (!SSL_set_tlsext_host_name(ssl.native_handle(), host_.c_str())) {
        return SocketError(kURLErrorSecureConnectionFailed, url_, "bad TLS host name");
      }
      ssl.set_verify_callback(asio::ssl::host_name_verification(host_));
    } else {
      stream_.emplace(ioc_);
    }
    stream_->read_message_max(options_.maxMessageBytes);
    // Only pongs reach the delegate; other control frames are left to Beast.
    stream_->control_callback([this](ws::frame_type kind, beast::string_view payload) {
      if (kind == ws::frame_type::pong) ponged(std::string(payload));
    });
    return Status::OK();
  }

  void connect(tcp::resolver::results_type endpoints) override {
    beast::get_lowest_layer(*stream_).async_connect(
        endpoints, [this](beast::error_code ec, const tcp::endpoint&) {
          if (ec) return fail(ec, "connecting");
          // Turns off Nagle's algorithm so that small frames go out at once.
          beast::get_lowest_layer(*stream_).socket().set_option(tcp::no_delay(true));
          if constexpr (kTLS) {
            stream_->next_layer().async_handshake(
                asio::ssl::stream_base::client, [this](beast::error_code ec) {
                  if (ec) return fail(ec, "the TLS handshake");
                  upgrade();
                });
          } else {
            upgrade();
          }
        });
  }

  void upgrade() {
    stream_->set_option(ws::stream_base::decorator([](ws::request_type& req) {
      req.set(beast::http::field::user_agent, "Orvik WebSocket");
    }));
    // IPv6 hosts go back into brackets for the Host header: "::1" on port 8080 gives "[::1]:8080".
    std::string hostHeader = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    stream_->async_handshake(hostHeader + ":" + port_, target_, [this](beast::error_code ec) {
      if (ec) return fail(ec, "the WebSocket upgrade");
      opened();
    });
  }

  // Reads one message at a time and re-arms itself after each; the buffer is emptied before the
  // next read. Every message, binary included, is delivered as a string of its bytes.
  void asyncRead() override {
    stream_->async_read(buffer_, [this](beast::error_code ec, size_t) {
      if (ec) return readEnded(ec);
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      received(std::move(text));
      asyncRead();
    });
  }

  void asyncWrite(const Outgoing& item) override {
    auto done = [this](beast::error_code ec, size_t = 0) { written(ec); };
    switch (item.kind) {
      case Outgoing::kText:
        // The text option applies to the writes that follow, so it is set before each write.
        stream_->text(true);
        stream_->async_write(asio::buffer(item.payload), done);
        break;
      case Outgoing::kPing:
        // A ping payload is cut to 125 bytes, the limit for control frames; ping_data is built
        // from a C string, so it also ends at the first NUL.
        stream_->async_ping(ws::ping_data(item.payload.substr(0, 125).c_str()),
                            [done](beast::error_code ec) { done(ec); });
        break;
      case Outgoing::kClose:
        // The read under way sees the peer's answer and ends with "closed".
        stream_->async_close(ws::close_code::normal, [done](beast::error_code ec) {
          // Success does not call written(): the end comes through the read, and a close cut short
          // by abort's teardown is not reported again.
          if (ec && ec != asio::error::operation_aborted) done(ec);
        });
        break;
    }
  }

  // Cancels the answer timer first so that it cannot mark the peer silent after teardown. Socket
  // errors are ignored because the socket may already be closed.
  void closeTransport() override {
    answerTimer_.cancel();
    if (!stream_) return;
    beast::error_code ignored;
    beast::get_lowest_layer(*stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(*stream_).socket().close(ignored);
  }

  // Gives code 0 and an empty reason until a close frame has been received.
  std::pair<int, std::string> closeReason() override {
    const auto& reason = stream_->reason();
    return {static_cast<int>(reason.code), std::string(reason.reason.data(), reason.reason.size())};
  }

 private:
  std::optional<asio::ssl::context> sslContext_;
  std::optional<Stream> stream_;
};

}  // namespace

WebSocket::WebSocket(std::string url, WebSocketOptions options)
    : url_(std::move(url)), options_(std::move(options)) {}

// The engine kind follows the text's "wss:" prefix; open() rejects a URL whose parsed scheme
// disagrees. The engine gets the socket only as a weak owner.
std::shared_ptr<WebSocket> WebSocket::Create(std::string url, WebSocketOptions options) {
  std::shared_ptr<WebSocket> socket(new WebSocket(url, options));
  if (url.starts_with("wss:")) {
    socket->engine_ = std::make_shared<StreamEngine<true>>(url, options, socket);
  } else {
    socket->engine_ = std::make_shared<StreamEngine<false>>(url, options, socket);
  }
  return socket;
}

WebSocket::~WebSocket() { engine_->shutdown(); }

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
  engine_->setDelegate(std::move(delegate));
}

WebSocketReadyState WebSocket::readyState() const { return engine_->state(); }

void WebSocket::open() { engine_->open(); }

void WebSocket::close() { engine_->close(); }

Status WebSocket::send(std::string text) { return engine_->send({Outgoing::kText, std::move(text)}); }

Status WebSocket::sendPing(std::string payload) {
  return engine_->send({Outgoing::kPing, std::move(payload)});
}

void WebSocket::setAwaitingAnswer(bool awaiting) { engine_->setAwaitingAnswer(awaiting); }

}  // namespace platform
