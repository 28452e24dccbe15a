#include "tools/cloud/cloud_server.h"

#include "tools/cloud/object_operations.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace orvik::cloud {
namespace {

constexpr const char* kAdminHeader = "X-Orvik-Admin-Token";
constexpr const char* kSignHeader = "x-avoscloud-request-sign";
constexpr const char* kAppIdHeader = "X-avoscloud-Application-Id";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string MD5Lower(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string HTTPDate(int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

nlohmann::json ErrorBody(int code, const std::string& text) {
  return {{"code", code}, {"error", text}};
}

// Users' passwords are secrets: the request log keeps the rest of a body.
void RedactPasswords(nlohmann::json& value) {
  if (value.is_array()) {
    for (auto& element : value) RedactPasswords(element);
  } else if (value.is_object()) {
    for (auto& [key, inner] : value.items()) {
      if (key == "password") {
        inner = "(hidden)";
      } else {
        RedactPasswords(inner);
      }
    }
  }
}

// Anything without a password stays as it arrived, byte for byte.
std::string LoggedBody(const std::string& body) {
  if (body.find("\"password\"") == std::string::npos) return body;
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return body;
  RedactPasswords(j);
  return j.dump();
}

bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" ||
         host.rfind("127.", 0) == 0;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Equality constraints only (top-level keys and "$and" of such): the richer
// query language arrives with the query work.
bool MatchesWhere(const nlohmann::json& object, const nlohmann::json& where, std::string* error) {
  for (auto& [key, expected] : where.items()) {
    if (key == "$and") {
      if (!expected.is_array()) {
        *error = "$and needs an array";
        return false;
      }
      for (const auto& part : expected) {
        if (!part.is_object() || !MatchesWhere(object, part, error)) return false;
      }
      continue;
    }
    if (expected.is_object() && !expected.empty() && expected.begin().key().starts_with("$")) {
      if (expected.size() == 1 && expected.contains("$eq")) {
        if (!object.contains(key) || object[key] != expected["$eq"]) return false;
        continue;
      }
      *error = "unsupported constraint on " + key;
      return false;
    }
    if (!object.contains(key) || object[key] != expected) return false;
  }
  return true;
}

std::optional<int> ParseCount(const nlohmann::json& params, const char* name) {
  if (!params.contains(name)) return std::nullopt;
  try {
    return std::stoi(params[name].get<std::string>());
  } catch (...) {
    return -1;
  }
}

}  // namespace

bool VerifyRequestSign(const std::string& sign, const std::string& clientKey) {
  auto parts = Split(sign, ',');
  if (parts.size() < 2) return false;
  const std::string& digest = parts[0];
  const std::string& time = parts[1];
  if (time.empty() || !std::all_of(time.begin(), time.end(), ::isdigit)) return false;
  return SameSecret(digest, MD5Lower(time + clientKey));
}

CloudServer::CloudServer(CloudServerOptions options) : options_(std::move(options)) {
  if (options_.appId.empty()) throw std::runtime_error("an application id is needed");
  if (options_.clientKey.empty()) throw std::runtime_error("a client key is needed");
  if (!IsLoopback(options_.host)) {
    throw std::runtime_error("the local backend listens on loopback only, not " + options_.host);
  }
  if (options_.port < 0 || options_.port > 65535) throw std::runtime_error("bad port");
  store_ = std::make_unique<CloudStore>(options_.dbPath);
}

CloudServer::~CloudServer() { stop(); }

int64_t CloudServer::now() const { return options_.clock ? options_.clock() : NowMs(); }

std::string CloudServer::origin() const {
  std::string host = options_.host == "::1" ? "[::1]" : options_.host;
  return "http://" + host + ":" + std::to_string(port_);
}

void CloudServer::start() {
  if (http_) return;
  http_ = std::make_unique<httplib::Server>();
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  http_->Get(".*", handler);
  http_->Post(".*", handler);
  http_->Put(".*", handler);
  http_->Delete(".*", handler);
  http_->Patch(".*", handler);
  http_->Options(".*", handler);
  http_->set_keep_alive_max_count(1000);
  http_->set_keep_alive_timeout(options_.keepAliveSeconds);
  // The head and the body of an answer are written separately; without this
  // each answer waits for the client's delayed ACK (about 40 ms on loopback).
  http_->set_tcp_nodelay(true);
  http_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(ErrorBody(1, "internal server error").dump(), "application/json");
      });
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port(options_.host);
  } else {
    port_ = http_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    http_.reset();
    throw std::runtime_error("cannot listen on " + options_.host + ":" +
                             std::to_string(options_.port));
  }
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // A stop() before the accept loop runs would be lost and leave the thread
  // blocked in accept, so start() returns only once the server is running.
  while (!http_->is_running()) std::this_thread::yield();
}

void CloudServer::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopped_cv_.notify_all();
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
  http_.reset();
}

void CloudServer::pause(double seconds) {
  std::unique_lock lock(mu_);
  stopped_cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

void CloudServer::addFault(Fault fault) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(fault));
}

void CloudServer::clearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::optional<Fault> CloudServer::takeFault(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!path.starts_with(it->pathPrefix)) continue;
    Fault fault = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

void CloudServer::handleAdmin(const httplib::Request& req, httplib::Response& res) {
  auto reply = [&res](int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  };
  if (options_.adminToken.empty()) {
    return reply(404, ErrorBody(404, "unknown path"));
  }
  if (!SameSecret(req.get_header_value(kAdminHeader), options_.adminToken)) {
    return reply(401, ErrorBody(401, "admin token required"));
  }
  if (req.path == "/__admin/faults" && req.method == "POST") {
    auto j = nlohmann::json::parse(req.body, nullptr, false);
    if (!j.is_object()) return reply(400, ErrorBody(107, "fault must be a JSON object"));
    Fault f;
    try {
      if (j.contains("status")) f.status = j["status"].get<int>();
      f.delaySeconds = j.value("delay", 0.0);
      f.drop = j.value("drop", false);
      if (j.contains("body")) f.body = j["body"].get<std::string>();
      if (j.contains("contentType")) f.contentType = j["contentType"].get<std::string>();
      f.pathPrefix = j.value("path", std::string());
      f.times = j.value("times", 1);
    } catch (const nlohmann::json::exception& e) {
      return reply(400, ErrorBody(107, std::string("bad fault: ") + e.what()));
    }
    if (f.times == 0 || f.delaySeconds < 0 || (f.status && (*f.status < 100 || *f.status > 599))) {
      return reply(400, ErrorBody(107, "bad fault"));
    }
    addFault(std::move(f));
    return reply(200, nlohmann::json::object());
  }
  if (req.path == "/__admin/faults" && req.method == "DELETE") {
    clearFaults();
    return reply(200, nlohmann::json::object());
  }
  if (req.path == "/__admin/requests" && req.method == "GET") {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : store_->requests()) {
      out.push_back({{"id", e.id},
                     {"t", e.timeMs},
                     {"method", e.method},
                     {"path", e.path},
                     {"status", e.status},
                     {"headers", e.headers},
                     {"body", e.body}});
    }
    return reply(200, out);
  }
  if (req.path == "/__admin/requests" && req.method == "DELETE") {
    store_->clearRequests();
    return reply(200, nlohmann::json::object());
  }
  reply(404, ErrorBody(404, "unknown admin path"));
}

void CloudServer::handle(const httplib::Request& req, httplib::Response& res) {
  if (req.path.starts_with("/__admin/")) return handleAdmin(req, res);

  std::string target = req.path;
  if (!req.params.empty()) {
    target += "?";
    bool first = true;
    for (const auto& [k, v] : req.params) {
      if (!first) target += "&";
      first = false;
      target += httplib::detail::encode_query_param(k) + "=" +
                httplib::detail::encode_query_param(v);
    }
  }
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : req.headers) {
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    headers[name] = value;
  }
  LoggedRequest entry{0, now(), req.method, target, 0, headers, LoggedBody(req.body)};
  auto finish = [&](int status, const std::string& body, const std::string& type) {
    res.status = status;
    res.set_content(body, type);
    entry.status = status;
    store_->logRequest(entry);
  };

  if (auto fault = takeFault(req.path)) {
    if (fault->delaySeconds > 0) pause(fault->delaySeconds);
    if (fault->drop) {
      entry.status = 0;
      store_->logRequest(entry);
      // Headers go out, then the connection closes before any body.
      res.set_chunked_content_provider("application/json",
                                       [](size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (fault->status || fault->body || fault->contentType) {
      int status = fault->status.value_or(200);
      std::string body = fault->body.value_or(
          status >= 200 && status < 300 ? "{}" : ErrorBody(status, "injected fault").dump());
      return finish(status, body, fault->contentType.value_or("application/json"));
    }
  }

  if (!SameSecret(req.get_header_value(kAppIdHeader), options_.appId)) {
    return finish(401, ErrorBody(401, "Unauthorized.").dump(), "application/json");
  }
  if (!VerifyRequestSign(req.get_header_value(kSignHeader), options_.clientKey)) {
    return finish(401, ErrorBody(401, "Unauthorized.").dump(), "application/json");
  }

  nlohmann::json params = nlohmann::json::object();
  for (const auto& [k, v] : req.params) params[k] = v;
  nlohmann::json body = nlohmann::json::object();
  if (!req.body.empty()) {
    body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
      return finish(400, ErrorBody(107, "Malformed json object. A json dictionary is expected.").dump(),
                    "application/json");
    }
  }
  Answer answer = route(req.method, req.path, params, body,
                        req.get_header_value("If-Modified-Since"));
  if (!answer.lastModified.empty()) res.set_header("Last-Modified", answer.lastModified);
  if (answer.status == 304) {
    res.status = 304;
    entry.status = 304;
    store_->logRequest(entry);
    return;
  }
  finish(answer.status, answer.body.dump(), "application/json; charset=utf-8");
}

CloudServer::Answer CloudServer::route(const std::string& method, const std::string& fullPath,
                                       const nlohmann::json& params, const nlohmann::json& body,
                                       const std::string& ifModifiedSince) {
  auto notFound = [&] {
    return Answer{404, ErrorBody(404, "Unknown path: " + method + " " + fullPath), {}};
  };
  const std::string prefix = "/1.1/";
  if (!fullPath.starts_with(prefix)) return notFound();
  std::string path = fullPath.substr(prefix.size());
  while (!path.empty() && path.back() == '/') path.pop_back();

  if (path == "appHosts" && method == "GET") {
    return Answer{200, {{"hosts", nlohmann::json::array({origin()})}}, {}};
  }
  if (path == "batch/save" && method == "POST") {
    BatchSaveAnswer saved = BatchSave(*store_, body, now());
    return Answer{saved.status, saved.body, {}};
  }
  if (path == "batch" && method == "POST") return routeBatch(body);

  auto address = ParseObjectPath(path);
  if (!address) return notFound();
  const std::string& className = address->className;
  if (!ValidClassName(className)) {
    return Answer{400, ErrorBody(kCodeInvalidClassName, "Invalid class name: " + className), {}};
  }
  auto fromObjects = [](const ObjectAnswer& a) { return Answer{a.status, a.body, {}}; };

  int64_t now = this->now();
  if (!address->objectId) {
    if (method == "POST") return fromObjects(CreateObject(*store_, className, body, params, now));
    if (method != "GET") return notFound();
    nlohmann::json where = nlohmann::json::object();
    if (params.contains("where")) {
      where = nlohmann::json::parse(params["where"].get<std::string>(), nullptr, false);
      if (!where.is_object()) return Answer{400, ErrorBody(102, "where must be a JSON object"), {}};
    }
    auto limit = ParseCount(params, "limit").value_or(100);
    auto skip = ParseCount(params, "skip").value_or(0);
    if (limit < 0 || skip < 0) return Answer{400, ErrorBody(102, "bad limit or skip"), {}};
    std::string written = HTTPDate(store_->lastWriteMs(className));
    bool closedSecond = store_->lastWriteMs(className) / 1000 < now / 1000;
    if (!ifModifiedSince.empty() && ifModifiedSince == written && closedSecond) {
      return Answer{304, nullptr, written};
    }
    nlohmann::json results = nlohmann::json::array();
    std::string error;
    for (const auto& o : store_->list(className)) {
      nlohmann::json j = ObjectToWireJSON(o);
      if (MatchesWhere(j, where, &error)) results.push_back(std::move(j));
      if (!error.empty()) return Answer{400, ErrorBody(102, error), {}};
    }
    if (params.contains("order")) {
      auto keys = Split(params["order"].get<std::string>(), ',');
      std::stable_sort(results.begin(), results.end(), [&](const auto& a, const auto& b) {
        for (auto key : keys) {
          bool descending = key.starts_with("-");
          if (descending) key = key.substr(1);
          const auto& x = a.contains(key) ? a[key] : nlohmann::json();
          const auto& y = b.contains(key) ? b[key] : nlohmann::json();
          if (x == y) continue;
          return descending ? y < x : x < y;
        }
        return false;
      });
    }
    nlohmann::json answer = nlohmann::json::object();
    size_t total = results.size();
    nlohmann::json page = nlohmann::json::array();
    for (size_t i = static_cast<size_t>(skip); i < results.size() && page.size() < static_cast<size_t>(limit); ++i) {
      page.push_back(results[i]);
    }
    answer["results"] = page;
    if (params.contains("count") && params["count"] == "1") answer["count"] = total;
    return Answer{200, answer, written};
  }

  auto idList = Split(*address->objectId, ',');
  if (method == "DELETE") return fromObjects(DeleteObjects(*store_, className, idList, now));
  if (idList.size() != 1) return notFound();
  if (method == "GET") {
    std::string written = HTTPDate(store_->lastWriteMs(className));
    bool closedSecond = store_->lastWriteMs(className) / 1000 < now / 1000;
    if (!ifModifiedSince.empty() && ifModifiedSince == written && closedSecond) {
      return Answer{304, nullptr, written};
    }
    Answer answer = fromObjects(ReadObject(*store_, className, idList[0], params));
    answer.lastModified = written;
    return answer;
  }
  if (method == "PUT") return fromObjects(UpdateObject(*store_, className, idList[0], body, params, now));
  return notFound();
}

CloudServer::Answer CloudServer::routeBatch(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("requests") || !body["requests"].is_array()) {
    return Answer{400, ErrorBody(kCodeInvalidJSON, "batch needs a \"requests\" array"), {}};
  }
  // A malformed entry refuses the whole request before anything is written;
  // after that each entry succeeds or fails on its own, and a failed entry
  // leaves nothing behind.
  for (const auto& entry : body["requests"]) {
    if (!entry.is_object() || !entry.contains("method") || !entry.contains("path") ||
        !entry["method"].is_string() || !entry["path"].is_string() ||
        (entry.contains("body") && !entry["body"].is_object() && !entry["body"].is_null()) ||
        (entry.contains("params") && !entry["params"].is_object())) {
      return Answer{400, ErrorBody(kCodeInvalidJSON, "bad batch entry " + entry.dump()), {}};
    }
    if (entry["path"].get<std::string>().find("batch") != std::string::npos) {
      return Answer{400, ErrorBody(kCodeInvalidJSON, "a batch cannot hold a batch"), {}};
    }
  }
  nlohmann::json out = nlohmann::json::array();
  CloudStore::Transaction all(*store_);
  for (const auto& entry : body["requests"]) {
    nlohmann::json params = nlohmann::json::object();
    if (entry.contains("params")) {
      for (auto& [k, v] : entry["params"].items()) params[k] = v.is_string() ? v : nlohmann::json(v.dump());
    }
    CloudStore::Transaction one(*store_);
    nlohmann::json entryBody = entry.value("body", nlohmann::json::object());
    if (entryBody.is_null()) entryBody = nlohmann::json::object();
    Answer a = route(entry["method"].get<std::string>(), entry["path"].get<std::string>(), params,
                     entryBody, {});
    if (a.status >= 200 && a.status < 300) {
      one.commit();
      out.push_back({{"success", a.body}});
    } else {
      out.push_back({{"error", a.body}});
    }
  }
  all.commit();
  return Answer{200, out, {}};
}

}  // namespace orvik::cloud
