// cpp-httplib's server with a connection loop of our own. httplib waits for
// a kept-alive connection's next request by polling it every 10 ms, and its
// stop() waits until every idle connection's keep-alive time has run out.
// Here an idle connection sleeps in one poll() on its socket and the
// server's stop event, so an idle server wakes no thread, and stopServing()
// ends idle connections at once (requests in progress still get their
// answers, and their connections close after them).
//
// Serves plain HTTP, or HTTPS with a certificate chain and key (PEM files).
#ifndef ORVIK_PLATFORM_NET_HTTP_SERVER_H_
#define ORVIK_PLATFORM_NET_HTTP_SERVER_H_

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <string>

namespace platform {

class HTTPServer : public httplib::Server {
 public:
  // Plain HTTP.
  HTTPServer();
  // HTTPS; is_valid() is false when the files could not be loaded.
  HTTPServer(const std::string& certChainFile, const std::string& privateKeyFile);
  ~HTTPServer() override;
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  bool is_valid() const override;

  // Serves on the bound port until stopServing() (use instead of
  // listen_after_bind, which it wraps: a stopped server can serve again).
  bool serve();
  // Stops accepting and wakes every idle connection, so that serve()
  // returns as soon as requests in progress are answered. Thread-safe.
  void stopServing();
  // True from stopServing() until serve() has returned.
  bool isStopping() const { return stopping_; }

 private:
  bool process_and_close_socket(socket_t sock) override;

  // Constant after construction.
  bool wantsTLS_ = false;
  SSL_CTX* tls_ = nullptr;  // null for plain HTTP, or when the files did not load
  int stopEvent_ = -1;      // an eventfd, readable once stopping
  std::atomic<bool> stopping_{false};
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_HTTP_SERVER_H_
