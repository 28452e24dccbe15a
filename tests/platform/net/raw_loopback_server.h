// A hostile server for tests: a TCP socket on 127.0.0.1, port 0, whose every
// connection is handed to a script of the test's on a thread of its own, for
// answers no HTTP server library sends (a head trickled a byte at a time, an
// endless body, text that is not HTTP). Waits are on the socket itself and
// the server's stop event, so a script notices at once when the client gives
// up or the server stops.
#ifndef ORVIK_TESTS_PLATFORM_NET_RAW_LOOPBACK_SERVER_H_
#define ORVIK_TESTS_PLATFORM_NET_RAW_LOOPBACK_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::testing {

class RawConnection {
 public:
  RawConnection(int fd, const std::atomic<bool>& stopping, int stopEvent)
      : fd_(fd), stopping_(stopping), stopEvent_(stopEvent) {}

  // Reads up to the blank line that ends the request head; false when the
  // client went away first.
  bool readHead() {
    std::string seen;
    char buffer[4096];
    while (seen.find("\r\n\r\n") == std::string::npos) {
      if (!readable(-1)) return false;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // Sends every byte; false when the client went away (or the server stops).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      if (stopping_) return false;
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Waits up to `ms` milliseconds (-1: as long as it takes) for the client
  // to hang up; true when it did (or the server stops). What the client
  // sends meanwhile is dropped.
  bool clientGoneWithin(int ms) {
    if (stopping_) return true;
    if (!readable(ms)) return stopping_;
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // Keeps the connection open, saying nothing, until the client hangs up.
  void holdSilently() {
    while (!clientGoneWithin(-1)) {
    }
  }

 private:
  // False on time-out and once the server stops.
  bool readable(int ms) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
    return ::poll(p, 2, ms) > 0 && p[1].revents == 0;
  }

  int fd_;
  const std::atomic<bool>& stopping_;
  const int stopEvent_;
};

class RawLoopbackServer {
 public:
  using Script = std::function<void(RawConnection&)>;

  explicit RawLoopbackServer(Script script) : script_(std::move(script)) {
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  // Hangs up on every client and waits for the scripts to return.
  ~RawLoopbackServer() {
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopEvent_, &one, sizeof one);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
    if (listener_ >= 0) ::close(listener_);
    ::close(stopEvent_);
  }
  RawLoopbackServer(const RawLoopbackServer&) = delete;
  RawLoopbackServer& operator=(const RawLoopbackServer&) = delete;

  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return accepted_; }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd p[2] = {{listener_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || p[1].revents != 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // A send blocked on a client that stopped reading wakes to see a stop.
      timeval wake{0, 200000};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wake, sizeof wake);
      ++accepted_;
      std::lock_guard lock(mu_);
      connections_.emplace_back([this, fd] {
        RawConnection connection(fd, stopping_, stopEvent_);
        script_(connection);
        ::close(fd);
      });
    }
  }

  Script script_;
  int listener_ = -1;
  int stopEvent_ = -1;  // readable once stopping
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> connections_;  // guarded by mu_
};

}  // namespace platform::testing

#endif  // ORVIK_TESTS_PLATFORM_NET_RAW_LOOPBACK_SERVER_H_
