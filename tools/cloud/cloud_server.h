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
// Every request needs the application id and a good signature (and, when a
// signature window is set, a signature time near the server's); the
// headers alone decide, so a refused request's body is never read or
// logged. Oversized heads and bodies are refused the same way (431, 413).
// Each open connection holds a worker thread, so workers are made as
// connections arrive, up to a ceiling well above what a few idle or slow
// clients can hold, and a connection is dropped once a read waits longer
// than the read time-out.
//
// Admin interface (only when an admin token was given at start; the token
// travels in the "X-Orvik-Admin-Token" header):
//   POST   /__admin/faults    {"status": N, "delay": S, "drop": true,
//                              "body": TEXT, "contentType": TYPE,
//                              "path": PREFIX, "times": N}
//          queues a fault for the next `times` (default 1; -1 = until cleared)
//          signed requests whose path starts with PREFIX (default any);
//          unknown keys and values out of range (a delay above 300 s)
//          are refused with 400
//   DELETE /__admin/faults    clears every fault
//   GET    /__admin/requests  the request log as a JSON array
//   DELETE /__admin/requests  empties the log
//   GET    /__admin/smsCodes  the SMS codes waiting to be used (user_operations.h)
//   /__admin/blocks           the block store's failure switch (file_service.h)
//   POST   /__admin/realtime  switches of the realtime server (see
//                             realtime_server.h), which starts and stops
//                             with this server; "/v1/route" names it
#ifndef ORVIK_TOOLS_CLOUD_CLOUD_SERVER_H_
#define ORVIK_TOOLS_CLOUD_CLOUD_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/foundation/error.h"
#include "tools/cloud/cloud_store.h"
#include "tools/cloud/file_service.h"
#include "tools/cloud/object_operations.h"
#include "tools/cloud/user_operations.h"
#include "tools/cloud/realtime_server.h"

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
  // Requests one connection may make before the server closes it.
  int keepAliveMaxRequests = 100;
  // The longest one read from a client may wait before its connection goes.
  std::chrono::milliseconds readTimeout{5000};
  // The request line and headers together.
  size_t maxHeaderBytes = 64 * 1024;
  size_t maxBodyBytes = 16 * 1024 * 1024;
  // Connections served at once (each holds a thread while open); more wait.
  int maxWorkers = 64;
  // 0 (off): a signature of any time is good, as stored offline requests are
  // replayed with the signature they were built with and scripts run on a
  // manual clock. Otherwise the most seconds a signature's time may be from
  // the server's clock.
  int64_t signatureWindowSeconds = 0;
  // Stored files, the block store and the S3 store (file_service.h).
  FileServiceOptions files = {};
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
// Any T is accepted here: the signature window is the server's to apply.
//
// The digest is computed here with OpenSSL directly, not with the platform's
// MD5 that the cloud client signs with, on purpose: the backend is the
// independent check of the client's signatures, so it shares no code with
// the client's side of them.
bool VerifyRequestSign(const std::string& sign, const std::string& clientKey);

class CloudServer {
 public:
  // Checks the options and opens the database; nothing listens yet.
  static platform::Result<std::unique_ptr<CloudServer>> Open(CloudServerOptions options);
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Binds and starts serving on a thread of its own; fails when the address
  // cannot be bound.
  platform::Status start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;

  CloudStore& store() { return *store_; }
  FileService& files() { return *files_; }
  // Null until start().
  RealtimeServer* realtime() { return realtime_.get(); }
  void addFault(Fault fault);
  void clearFaults();

 private:
  CloudServer(CloudServerOptions options, std::unique_ptr<CloudStore> store);

  // Decides from the head alone; true when it answered (and logged) a
  // refusal, so that the body is never read.
  bool refuseEarly(const httplib::Request& req, httplib::Response& res);
  std::optional<Answer> screen(const httplib::Request& req, LoggedRequest& entry);
  LoggedRequest logEntry(const httplib::Request& req) const;
  // `form`: the parts of a multipart body, which httplib reads apart.
  // `block`: a block for the block store, already on disk (file_service.h).
  void handle(const httplib::Request& req, const std::string& body, httplib::Response& res,
              const std::vector<FormPart>* form = nullptr, IncomingBlock* block = nullptr);
  void handleAdmin(const httplib::Request& req, const std::string& body, httplib::Response& res);
  std::optional<Fault> takeFault(const std::string& path);
  Answer route(const std::string& method, const std::string& path, const nlohmann::json& params,
               const nlohmann::json& body, const std::string& ifModifiedSince,
               const Caller& caller);
  Answer routeBatch(const nlohmann::json& body, const Caller& caller);
  // Waits (wall time) unless the server stops first.
  void pause(double seconds);
  int64_t now() const;

  // Constant after construction.
  CloudServerOptions options_;
  std::unique_ptr<CloudStore> store_;
  std::unique_ptr<FileService> files_;

  // Owned by the thread that calls start() and stop().
  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<RealtimeServer> realtime_;
  std::thread thread_;
  int port_ = 0;

  std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopping_ = false;      // guarded by mu_
  std::deque<Fault> faults_;   // guarded by mu_
};

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_CLOUD_SERVER_H_
