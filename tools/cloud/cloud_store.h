// The local backend's storage: objects of every class as JSON documents and
// the log of requests the server answered, in one SQLite database. Every
// statement binds its values, so nothing a client sends can change the SQL.
#ifndef ORVIK_TOOLS_CLOUD_CLOUD_STORE_H_
#define ORVIK_TOOLS_CLOUD_CLOUD_STORE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/error.h"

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
  // Request headers as an object (name -> value), never the signature: it
  // would let whoever reads the log replay the request.
  nlohmann::json headers;
  std::string body;  // empty for a request refused before its body was read
  // The time the request says it was signed at ("" when unsigned), and
  // whether the signature was good.
  std::string signedAt;
  bool signatureValid = false;
};

// The headers without the request's signature and with the session token
// masked, whatever the case of their names.
nlohmann::json WithoutSignatureHeaders(const nlohmann::json& headers);

// A filter over the objects of one class, as SQL that refers to the row as
// "o" (o.id, o.data, o.created, o.updated) with "?" for every value, and
// the values in order. Built by the query engine, which binds everything a
// client sends.
struct SqlFilter {
  std::string where = "1";
  std::vector<nlohmann::json> binds;
  // Empty: oldest first.
  std::string order;
  std::vector<nlohmann::json> orderBinds;
};

// Thread-safe: one connection behind one lock, which is plenty for a
// development server.
class CloudStore {
 public:
  // Holds the store's lock and an SQLite transaction (a savepoint when
  // nested) until commit(); leaving the scope without commit() undoes every
  // write made inside it, so a request that fails halfway writes nothing.
  class Transaction {
   public:
    explicit Transaction(CloudStore& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

   private:
    CloudStore& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    int depth_ = 0;
    bool done_ = false;
  };

  // ":memory:" keeps everything in memory. A new database file is created
  // 0600, and missing folders on its path 0700. Fails when the database
  // cannot be opened or its tables cannot be made.
  static platform::Result<std::unique_ptr<CloudStore>> Open(const std::string& path);
  ~CloudStore();
  CloudStore(const CloudStore&) = delete;
  CloudStore& operator=(const CloudStore&) = delete;

  StoredObject create(const std::string& className, const nlohmann::json& fields,
                      int64_t nowMs);
  std::optional<StoredObject> get(const std::string& className, const std::string& objectId);
  // Merges the fields into the object (a null value removes its key);
  // nullopt when there is none.
  std::optional<StoredObject> update(const std::string& className, const std::string& objectId,
                                     const nlohmann::json& fields, int64_t nowMs);
  // Writes the object's whole field set; nullopt when there is none.
  std::optional<StoredObject> replace(const std::string& className, const std::string& objectId,
                                      const nlohmann::json& fields, int64_t nowMs);
  // Returns how many objects went.
  int remove(const std::string& className, const std::vector<std::string>& objectIds,
             int64_t nowMs);
  // Every object of the class, oldest first.
  std::vector<StoredObject> list(const std::string& className);
  // The objects of the class the filter lets through, in its order; a
  // negative limit means no limit. Fails (an SQLite error's text) only on a
  // filter the engine built wrongly.
  std::vector<StoredObject> select(const std::string& className, const SqlFilter& filter,
                                   int64_t limit, int64_t skip);
  int64_t count(const std::string& className, const SqlFilter& filter);
  // The first object whose top-level `key` holds the text `value`. `key` is
  // one of "username", "email", "mobilePhoneNumber", "tokenHash", which are
  // indexed.
  std::optional<StoredObject> findBy(const std::string& className, const std::string& key,
                                     const std::string& value);
  // The last time anything in the class changed (0 when never).
  int64_t lastWriteMs(const std::string& className);
  // Every class that was ever written to, by name.
  std::vector<std::string> classNames();

  void logRequest(const LoggedRequest& entry);
  std::vector<LoggedRequest> requests();
  void clearRequests();

 private:
  CloudStore() = default;
  void exec(const char* sql);
  void upgradeRequestLog();
  void touch(const std::string& className, int64_t nowMs);

  // Recursive so that a transaction can span several of the calls above.
  std::recursive_mutex mu_;
  sqlite3* db_ = nullptr;     // guarded by mu_
  int transactionDepth_ = 0;  // guarded by mu_
};

// An object as stored: its fields plus "objectId", "createdAt" and
// "updatedAt" in the cloud's date form, relations with their members.
// Fields whose key starts with "_" are the server's own (a user's password
// hash) and never leave it.
nlohmann::json ObjectToJSON(const StoredObject& object);
// The form a client receives: as above, but a relation shows as
// {"__type": "Relation", "className"} without its members.
nlohmann::json ObjectToWireJSON(const StoredObject& object);
nlohmann::json FieldToJSON(const nlohmann::json& stored);
// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC.
std::string CloudDateString(int64_t ms);

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_CLOUD_STORE_H_
