#include "platform/net/loopback_server.h"

#include <chrono>
#include <filesystem>

namespace platform {

LoopbackServer::LoopbackServer(LoopbackServerOptions options) : options_(std::move(options)) {
  // Either path alone makes a TLS server; a missing or unreadable file leaves the server invalid,
  // and start() reports it rather than the constructor.
  if (!options_.tlsCertFile.empty() || !options_.tlsKeyFile.empty()) {
    server_ = std::make_unique<HTTPServer>(options_.tlsCertFile, options_.tlsKeyFile);
    tls_ = true;
  } else {
    server_ = std::make_unique<HTTPServer>();
  }
  // Values below 1 become 1: threads = 0 still gives a one-thread pool, and keepAliveSeconds = -3
  // a one-second keep-alive.
  size_t threads = static_cast<size_t>(std::max(1, options_.threads));
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_keep_alive_timeout(std::max(1, options_.keepAliveSeconds));
  // A head and a body written separately must not wait for a delayed ACK.
  server_->set_tcp_nodelay(true);
}

LoopbackServer::~LoopbackServer() { stop(); }

Status LoopbackServer::serveDirectory(const std::string& directory, const std::string& mountPoint) {
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    return Error::WithMessage(kCocoaErrorDomain, kFileReadNoSuchFileError,
                              "no directory to serve at " + directory);
  }
  if (!server_->set_mount_point(mountPoint, directory)) {
    return Error::WithMessage(kCocoaErrorDomain, kFileReadNoSuchFileError,
                              "cannot serve " + directory + " at " + mountPoint);
  }
  return Status::OK();
}

Status LoopbackServer::start() {
  // A second start() while the thread exists does nothing and succeeds.
  if (thread_.joinable()) return Status::OK();
  if (!server_->is_valid()) {
    return Error::WithMessage(kCocoaErrorDomain, kFileReadNoSuchFileError,
                              "cannot load the TLS certificate " + options_.tlsCertFile +
                                  " or key " + options_.tlsKeyFile);
  }
  // Binding before the thread starts lets start() report the port, or a bind failure, to its
  // caller directly.
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    return Error::WithMessage(kPOSIXErrorDomain, 98, "cannot bind a port on 127.0.0.1");
  }
  port_ = port;
  thread_ = std::thread([this] { server_->serve(); });
  // The socket already listens, so clients queue up; waiting for the accept
  // loop makes an immediate stop() safe.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // After five seconds start() returns OK even if the accept loop is not yet running.
  while (!server_->is_running() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
  }
  return Status::OK();
}

void LoopbackServer::stop() {
  // A stop() before start(), or a second one, finds no joinable thread and returns.
  if (!thread_.joinable()) return;
  server_->stopServing();
  thread_.join();
}

bool LoopbackServer::isRunning() const { return thread_.joinable() && server_->is_running(); }

std::string LoopbackServer::baseURL() const {
  // port_ stays 0 until start() binds, so before that the URL names port 0.
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace platform
