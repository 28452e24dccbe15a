#include "platform/net/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

int Millis(time_t seconds, time_t micros) {
  const int64_t ms = int64_t{seconds} * 1000 + (micros + 999) / 1000;
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

// Waits up to `timeoutMs` for `events` on `fd`; false on time-out or error.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeoutMs);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

// Waits for a kept-alive connection's next request: true when the client
// sent something (or hung up, which the request reader then sees), false
// when the keep-alive time ran out or the server is stopping.
bool WaitForNextRequest(int sock, int stopEvent, int keepAliveMs) {
  pollfd p[2] = {{sock, POLLIN, 0}, {stopEvent, POLLIN, 0}};
  for (;;) {
    int n = ::poll(p, 2, keepAliveMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (p[1].revents != 0) return false;
    return p[0].revents != 0;
  }
}

void Address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// One connection's bytes, read through a buffer (httplib reads request
// heads a byte at a time), over TLS when `ssl` is given. Reads and writes
// wait at most the server's read and write time-outs.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, SSL* ssl, int readMs, int writeMs)
      : sock_(sock), ssl_(ssl), readMs_(readMs), writeMs_(writeMs) {}

  bool hasBuffered() const { return begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0); }

  bool is_readable() const override { return hasBuffered() || WaitFor(sock_, POLLIN, readMs_); }
  bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (begin_ == end_) {
      if (!is_readable()) return -1;
      // A large read goes straight to the caller.
      if (size >= sizeof buffer_) return receive(ptr, size);
      ssize_t n = receive(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      if (!is_writable()) return -1;
      ssize_t n;
      if (ssl_) {
        n = SSL_write(ssl_, ptr + sent, static_cast<int>(std::min<size_t>(size - sent, INT32_MAX)));
        if (n <= 0) return -1;
      } else {
        n = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
          return -1;
        }
      }
      sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      Address(address, ip, port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      Address(address, ip, port);
    }
  }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t receive(char* into, size_t size) {
    if (ssl_) {
      int n = SSL_read(ssl_, into, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
      if (n > 0) return n;
      return SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    for (;;) {
      ssize_t n = ::recv(sock_, into, size, 0);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  const int sock_;
  SSL* const ssl_;
  const int readMs_;
  const int writeMs_;
  char buffer_[4096];
  size_t begin_ = 0, end_ = 0;
};

}  // namespace

HTTPServer::HTTPServer() : stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HTTPServer::HTTPServer(const std::string& certChainFile, const std::string& privateKeyFile)
    : HTTPServer() {
  wantsTLS_ = true;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, certChainFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    SSL_CTX_free(ctx);
    return;
  }
  tls_ = ctx;
}

HTTPServer::~HTTPServer() {
  stopServing();
  if (tls_) SSL_CTX_free(tls_);
  if (stopEvent_ >= 0) ::close(stopEvent_);
}

bool HTTPServer::is_valid() const { return stopEvent_ >= 0 && (!wantsTLS_ || tls_ != nullptr); }

bool HTTPServer::serve() {
  const bool served = listen_after_bind();
  // Ready to serve again.
  uint64_t count;
  while (::read(stopEvent_, &count, sizeof count) > 0) {
  }
  stopping_ = false;
  return served;
}

void HTTPServer::stopServing() {
  stopping_ = true;
  if (stopEvent_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopEvent_, &one, sizeof one);
  }
  stop();
}

bool HTTPServer::process_and_close_socket(socket_t sock) {
  // A client that hangs up while its answer is written must not end the
  // process: writes on a closed socket fail instead (TLS writes through
  // OpenSSL, which cannot ask for MSG_NOSIGNAL). The pool's threads are ours.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  const int readMs = Millis(read_timeout_sec_, read_timeout_usec_);
  const int writeMs = Millis(write_timeout_sec_, write_timeout_usec_);
  const int keepAliveMs = Millis(keep_alive_timeout_sec_, 0);
  bool served = false;
  SSL* ssl = nullptr;
  bool ready = !stopping_;
  if (ready && tls_) {
    // The handshake is bounded by the read and write time-outs.
    timeval rcv{read_timeout_sec_, static_cast<suseconds_t>(read_timeout_usec_)};
    timeval snd{write_timeout_sec_, static_cast<suseconds_t>(write_timeout_usec_)};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
    ssl = SSL_new(tls_);
    ready = ssl && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1;
  }
  if (ready) {
    ConnectionStream stream(sock, ssl, readMs, writeMs);
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!stream.hasBuffered() && !WaitForNextRequest(sock, stopEvent_, keepAliveMs)) break;
      bool closed = false;
      served = process_request(stream, left == 1 || stopping_, closed, nullptr);
      if (!served || closed || stopping_) break;
    }
  }
  if (ssl) {
    if (ready) SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace platform
