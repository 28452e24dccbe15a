// The local cloud backend: a development server that speaks the cloud REST
// interface on loopback and keeps its data in SQLite. It checks every
// request's application id and signature, keeps a request log, and offers
// fault switches (behind an admin token) so that tests can drive every error
// path of the client over real HTTP.
//
// Objects live under "/1.1/classes/NAME[/ID]", "/1.1/users[/ID]",
// "/1.1/roles[/ID]" and "/1.1/installations[/ID]"; "/1.1/batch" runs
// entries one by one and "/1.1/batch/save" runs a client's save as one
// transaction (object_operations.h has their rules).
//
// Admin interface (only when an admin token was given at start; the token
// travels in the "X-Orvik-Admin-Token" header):
//   POST   /__admin/faults    {"status": N, "delay": S, "drop": true,
//                              "body": TEXT, "contentType": TYPE,
//                              "path": PREFIX, "times": N}
//          queues a fault for the next `times` (default 1; -1 = until cleared)
//          requests whose path starts with PREFIX (default any)
//   DELETE /__admin/faults    clears every fault
//   GET    /__admin/requests  the request log as a JSON array
//   DELETE /__admin/requests  empties the log
#ifndef ORVIK_TOOLS_CLOUD_CLOUD_SERVER_H_
#define ORVIK_TOOLS_CLOUD_CLOUD_SERVER_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/cloud/cloud_store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace orvik::cloud {

struct CloudServerOptions {
  std::string dbPath = ":memory:";
  // Only loopback addresses are accepted: this is a development server.
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free port; read it back with port()
  std::string appId = {};
  std::string clientKey = {};
  // Empty: the admin interface does not exist.
  std::string adminToken = {};
  // The server's own time in milliseconds since 1970; the system clock when
  // empty. Tests pass a fake one.
  std::function<int64_t()> clock = {};
  // How long an idle kept-alive connection is held open; stop() waits for
  // it, so tests use a short one.
  int keepAliveSeconds = 5;
};

struct Fault {
  std::optional<int> status;
  double delaySeconds = 0;
  bool drop = false;
  std::optional<std::string> body;
  std::optional<std::string> contentType;
  std::string pathPrefix;
  int times = 1;  // -1: until cleared
};

// True when `sign` (the "x-avoscloud-request-sign" header: "S,T" optionally
// followed by further ",..." parts) is MD5(T + clientKey) in lower-case hex.
// Any T is accepted: stored offline requests are replayed with the signature
// they were built with.
bool VerifyRequestSign(const std::string& sign, const std::string& clientKey);

class CloudServer {
 public:
  // Throws std::runtime_error for bad options or an unusable database.
  explicit CloudServer(CloudServerOptions options);
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Binds and starts serving on a thread of its own. Throws when the address
  // cannot be bound.
  void start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;

  CloudStore& store() { return *store_; }
  void addFault(Fault fault);
  void clearFaults();

 private:
  struct Answer {
    int status = 200;
    nlohmann::json body;
    std::string lastModified;  // set on conditional-GET capable answers
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  void handleAdmin(const httplib::Request& req, httplib::Response& res);
  std::optional<Fault> takeFault(const std::string& path);
  Answer route(const std::string& method, const std::string& path, const nlohmann::json& params,
               const nlohmann::json& body, const std::string& ifModifiedSince);
  Answer routeBatch(const nlohmann::json& body);
  // Waits (wall time) unless the server stops first.
  void pause(double seconds);
  int64_t now() const;

  CloudServerOptions options_;
  std::unique_ptr<CloudStore> store_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  int port_ = 0;

  std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopping_ = false;      // guarded by mu_
  std::deque<Fault> faults_;   // guarded by mu_
};

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_CLOUD_SERVER_H_
