// An HTTP server on 127.0.0.1 for tests and tools (the demo site, peers):
// cpp-httplib (through HTTPServer) on a free port in a background thread,
// serving a directory and/or handlers. Add handlers through server() before
// start().
#ifndef ORVIK_PLATFORM_NET_LOOPBACK_SERVER_H_
#define ORVIK_PLATFORM_NET_LOOPBACK_SERVER_H_

#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/error.h"
#include "platform/net/http_server.h"

namespace platform {

struct LoopbackServerOptions {
  // Serve HTTPS with this certificate and key (PEM files). The server owns
  // nothing of the caller's; paths are read at construction.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  // Requests handled at once.
  int threads = 16;
  // How long an idle kept-alive connection is held open (stop() ends idle
  // connections at once).
  int keepAliveSeconds = 1;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(LoopbackServerOptions options = {});
  // Stops the server if it runs.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The underlying server, for handlers (Get, Post, ...), before start().
  HTTPServer& server() { return *server_; }

  // Serves the files under `directory` at `mountPoint` ("/" by default).
  // Fails when the directory does not exist.
  Status serveDirectory(const std::string& directory, const std::string& mountPoint = "/");

  // Binds 127.0.0.1 on a free port and serves in a background thread;
  // returns once connections are accepted. Fails when the TLS files could
  // not be loaded or nothing could be bound.
  Status start();
  // Stops accepting, ends idle connections, lets requests in progress
  // finish and waits for the serving thread. Safe to call twice.
  void stop();

  bool isRunning() const;
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https for a TLS server), without a slash.
  std::string baseURL() const;

 private:
  LoopbackServerOptions options_;
  std::unique_ptr<HTTPServer> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_LOOPBACK_SERVER_H_
