// The local backend's storage: objects of every class as JSON documents and
// the log of requests the server answered, in one SQLite database. Every
// statement binds its values, so nothing a client sends can change the SQL.
#ifndef ORVIK_TOOLS_CLOUD_CLOUD_STORE_H_
#define ORVIK_TOOLS_CLOUD_CLOUD_STORE_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace orvik::cloud {

struct StoredObject {
  std::string className;
  std::string objectId;
  nlohmann::json data;     // the fields, without objectId/createdAt/updatedAt
  int64_t createdAtMs = 0;
  int64_t updatedAtMs = 0;
};

struct LoggedRequest {
  int64_t id = 0;
  int64_t timeMs = 0;
  std::string method;
  std::string path;     // path and query as received
  int status = 0;
  nlohmann::json headers;  // request headers as an object (name -> value)
  std::string body;
};

// Thread-safe: one connection behind one lock, which is plenty for a
// development server.
class CloudStore {
 public:
  // ":memory:" keeps everything in memory. Throws std::runtime_error when the
  // database cannot be opened or its tables cannot be made.
  explicit CloudStore(const std::string& path);
  ~CloudStore();
  CloudStore(const CloudStore&) = delete;
  CloudStore& operator=(const CloudStore&) = delete;

  StoredObject create(const std::string& className, const nlohmann::json& fields,
                      int64_t nowMs);
  std::optional<StoredObject> get(const std::string& className, const std::string& objectId);
  // Merges the fields into the object; nullopt when there is none.
  std::optional<StoredObject> update(const std::string& className, const std::string& objectId,
                                     const nlohmann::json& fields, int64_t nowMs);
  // Returns how many objects went.
  int remove(const std::string& className, const std::vector<std::string>& objectIds,
             int64_t nowMs);
  // Every object of the class, oldest first.
  std::vector<StoredObject> list(const std::string& className);
  // The last time anything in the class changed (0 when never).
  int64_t lastWriteMs(const std::string& className);

  void logRequest(const LoggedRequest& entry);
  std::vector<LoggedRequest> requests();
  void clearRequests();

 private:
  void exec(const char* sql);
  void touch(const std::string& className, int64_t nowMs);

  std::mutex mu_;
  sqlite3* db_ = nullptr;  // guarded by mu_
};

// The JSON form a client receives for an object: its fields plus "objectId",
// "createdAt" and "updatedAt" in the cloud's date form.
nlohmann::json ObjectToJSON(const StoredObject& object);
// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC.
std::string CloudDateString(int64_t ms);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_CLOUD_STORE_H_
