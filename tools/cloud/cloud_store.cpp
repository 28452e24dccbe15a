/*
 * Keeps the local backend's objects, per-class write times and request log in one SQLite
 * connection, and turns stored objects into the JSON clients receive. Open prepares the database
 * file's permissions, creates the schema and indexes, registers query functions and upgrades older
 * request logs. After that, every public method takes the recursive mutex and runs bound
 * statements through the Statement wrapper. Writes to objects call touch, so the classes table
 * records each class's last write time. Transaction nests through transactionDepth_, using BEGIN
 * IMMEDIATE at the outermost level and numbered savepoints inside, and holds the same mutex until
 * it ends.
 */
#include "tools/cloud/cloud_store.h"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/foundation/civil_time.h"
#include "tools/cloud/sql_functions.h"

namespace orvik::cloud {
namespace {

// Owns one prepared statement; values are bound, never spliced into the SQL.
class Statement {
 public:
  // Preparing fails with the connection's error text as an exception, so a constructed Statement
  // always holds a prepared handle.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so binding a temporary such as fields.dump()
    // stays valid after this call returns and before step runs.
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, int64_t n) {
    sqlite3_bind_int64(stmt_, i, n);
    return *this;
  }
  // Maps JSON onto SQLite types: booleans become 0 or 1, integers int64, other numbers doubles,
  // null a NULL, strings text, and arrays or objects their dumped JSON text.
  Statement& bind(int i, const nlohmann::json& v) {
    if (v.is_string()) return bind(i, v.get<std::string>());
    if (v.is_boolean()) return bind(i, int64_t{v.get<bool>()});
    if (v.is_number_integer()) return bind(i, v.get<int64_t>());
    if (v.is_number()) {
      sqlite3_bind_double(stmt_, i, v.get<double>());
      return *this;
    }
    if (v.is_null()) {
      sqlite3_bind_null(stmt_, i);
      return *this;
    }
    return bind(i, v.dump());
  }
  // True while there is a row; throws on failure.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // A finished INSERT, UPDATE or DELETE also returns SQLITE_DONE, so write statements call step
    // once and ignore the false; any other code, such as a constraint violation or a busy timeout,
    // throws below.
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  std::string text(int col) const {
    // A NULL column yields an empty string; the length comes from sqlite3_column_bytes, so
    // embedded NUL bytes survive.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : "";
  }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// 12 random bytes give a 24-character lowercase hex id; an id already used in the same class would
// break the objects primary key and make create throw.
std::string NewObjectId() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static const char* kHex = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

platform::Error StoreError(std::string message) {
  return platform::Error::WithMessage("OrvikCloudStore", 1, std::move(message));
}

nlohmann::json ParseStored(const std::string& text) {
  // Invalid text yields a discarded value rather than an exception; it and any non-object JSON
  // both become an empty object, so readers can index data without checks.
  auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  return j.is_object() ? j : nlohmann::json::object();
}

// Column order must be class, id, data, created, updated, which every SELECT passed here uses.
StoredObject ReadObject(const Statement& s) {
  StoredObject o;
  o.className = s.text(0);
  o.objectId = s.text(1);
  o.data = ParseStored(s.text(2));
  o.createdAtMs = s.integer(3);
  o.updatedAtMs = s.integer(4);
  return o;
}

// The database holds users' password hashes and the request log, so a new
// file is the owner's alone (and so is a folder made for it). SQLite gives
// its journal the mode of the database file.
platform::Status MakePrivateDatabaseFile(const std::string& path) {
  namespace fs = std::filesystem;
  // An empty path, ":memory:" and "file:" URIs name no plain file to prepare, so SQLite is left to
  // handle them as given.
  if (path.empty() || path == ":memory:" || path.starts_with("file:")) return platform::Status::OK();
  fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::exists(folder, ec)) {
    std::vector<fs::path> missing;
    // Walks upward, collecting each missing ancestor deepest first. It stops at the first one that
    // exists, or at the root, where parent_path returns the path itself.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    // Creates from the outermost missing folder down; EEXIST is tolerated in case the folder
    // appeared meanwhile.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
        return StoreError("cannot make the folder " + it->string() + ": " + std::strerror(errno));
      }
    }
  }
  // O_EXCL creates the file only when it is absent, so an existing database keeps its mode.
  // Creating it here, before sqlite3_open, means SQLite opens a 0600 file instead of creating one
  // with its default mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    return StoreError("cannot create the database " + path + ": " + std::strerror(errno));
  }
  return platform::Status::OK();
}

// Header names are compared case-insensitively, as HTTP header names are.
bool IsSignatureHeader(const std::string& name) {
  return strcasecmp(name.c_str(), "x-avoscloud-request-sign") == 0;
}

}  // namespace

nlohmann::json WithoutSignatureHeaders(const nlohmann::json& headers) {
  nlohmann::json out = nlohmann::json::object();
  // A non-object (null, array, string) yields an empty object.
  if (!headers.is_object()) return out;
  for (const auto& [name, value] : headers.items()) {
    if (IsSignatureHeader(name)) continue;
    // Whether a request came with a session shows; the session does not.
    out[name] = strcasecmp(name.c_str(), "x-avoscloud-session-token") == 0 ? nlohmann::json("(hidden)") : value;
  }
  return out;
}

platform::Result<std::unique_ptr<CloudStore>> CloudStore::Open(const std::string& path) {
  if (auto made = MakePrivateDatabaseFile(path); !made.ok()) return made.error();
  std::unique_ptr<CloudStore> store(new CloudStore());
  // On any failure below, the returned error drops the store and ~CloudStore closes db_, including
  // the handle sqlite3_open leaves behind when it fails.
  if (sqlite3_open(path.c_str(), &store->db_) != SQLITE_OK) {
    std::string message = store->db_ ? sqlite3_errmsg(store->db_) : "out of memory";
    return StoreError("cannot open database " + path + ": " + message);
  }
  // Waits up to 5000 ms for another connection's lock before a statement fails with SQLITE_BUSY.
  sqlite3_busy_timeout(store->db_, 5000);
  try {
    // IF NOT EXISTS leaves an existing database's tables and rows alone. The index expressions
    // must match findBy's json_extract text exactly for SQLite to use them.
    store->exec(
        "CREATE TABLE IF NOT EXISTS objects ("
        " class TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL,"
        " created INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY (class, id));"
        "CREATE TABLE IF NOT EXISTS classes (class TEXT PRIMARY KEY, written INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS requests ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT, t INTEGER NOT NULL, method TEXT NOT NULL,"
        " path TEXT NOT NULL, status INTEGER NOT NULL, headers TEXT NOT NULL, body TEXT NOT NULL,"
        " signed_at TEXT NOT NULL DEFAULT '', signature_valid INTEGER NOT NULL DEFAULT 0);"
        // Queries page through a class oldest first, and log-ins and
        // sessions look their record up by one field.
        "CREATE INDEX IF NOT EXISTS objects_by_age ON objects (class, created);"
        "CREATE INDEX IF NOT EXISTS objects_by_username ON objects (class, json_extract(data, '$.username'));"
        "CREATE INDEX IF NOT EXISTS objects_by_email ON objects (class, json_extract(data, '$.email'));"
        "CREATE INDEX IF NOT EXISTS objects_by_phone ON objects (class, json_extract(data, '$.mobilePhoneNumber'));"
        "CREATE INDEX IF NOT EXISTS objects_by_token ON objects (class, json_extract(data, '$.tokenHash'));");
    RegisterQueryFunctions(store->db_);
    // Runs after the CREATE TABLE, so a new database already has signed_at and the upgrade returns
    // at once.
    store->upgradeRequestLog();
  } catch (const std::exception& e) {
    return StoreError("cannot use database " + path + ": " + e.what());
  }
  return store;
}

// Logs written before the log kept the signature's outcome instead of the
// signature get the new columns, and lose the signatures they held.
void CloudStore::upgradeRequestLog() {
  Statement columns(db_, "SELECT COUNT(*) FROM pragma_table_info('requests') WHERE name = 'signed_at'");
  if (columns.step() && columns.integer(0) == 1) return;
  // The ALTERs and the header rewrite share one transaction, so a failure anywhere returns the log
  // to its old shape and the next Open tries again.
  Transaction all(*this);
  exec("ALTER TABLE requests ADD COLUMN signed_at TEXT NOT NULL DEFAULT '';"
       "ALTER TABLE requests ADD COLUMN signature_valid INTEGER NOT NULL DEFAULT 0;");
  // All rows are read before any is updated, so no UPDATE runs while the SELECT is still stepping
  // over the same table.
  std::vector<std::pair<int64_t, std::string>> scrubbed;
  Statement rows(db_, "SELECT id, headers FROM requests");
  while (rows.step()) {
    // Old headers pass through the same scrub as new log entries, dropping the signature and
    // masking the session token.
    scrubbed.emplace_back(rows.integer(0), WithoutSignatureHeaders(ParseStored(rows.text(1))).dump());
  }
  for (const auto& [id, headers] : scrubbed) {
    Statement update(db_, "UPDATE requests SET headers = ? WHERE id = ?");
    update.bind(1, headers).bind(2, id).step();
  }
  all.commit();
}

CloudStore::~CloudStore() { sqlite3_close(db_); }

void CloudStore::exec(const char* sql) {
  char* message = nullptr;
  // sqlite3_exec runs every semicolon-separated statement in sql in turn and stops at the first
  // error.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown";
    sqlite3_free(message);
    throw std::runtime_error("sqlite: " + text);
  }
}

void CloudStore::touch(const std::string& className, int64_t nowMs) {
  // An upsert: ?2 is bound once and serves both the new row and the update of an existing class.
  Statement s(db_,
              "INSERT INTO classes (class, written) VALUES (?1, ?2)"
              " ON CONFLICT(class) DO UPDATE SET written = ?2");
  s.bind(1, className).bind(2, nowMs).step();
}

StoredObject CloudStore::create(const std::string& className, const nlohmann::json& fields,
                                int64_t nowMs) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Created and updated start equal; the object returned is built from the inputs, not re-read.
  StoredObject o{className, NewObjectId(), fields, nowMs, nowMs};
  Statement s(db_, "INSERT INTO objects (class, id, data, created, updated) VALUES (?,?,?,?,?)");
  s.bind(1, className).bind(2, o.objectId).bind(3, fields.dump()).bind(4, nowMs).bind(5, nowMs);
  s.step();
  // touch runs under the same lock after the insert, so lastWriteMs moves only when the insert
  // succeeded.
  touch(className, nowMs);
  return o;
}

std::optional<StoredObject> CloudStore::get(const std::string& className,
                                            const std::string& objectId) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Statement s(db_,
              "SELECT class, id, data, created, updated FROM objects WHERE class = ? AND id = ?");
  s.bind(1, className).bind(2, objectId);
  if (!s.step()) return std::nullopt;
  return ReadObject(s);
}

std::optional<StoredObject> CloudStore::update(const std::string& className,
                                               const std::string& objectId,
                                               const nlohmann::json& fields, int64_t nowMs) {
  // The lock is held across the read and the write in replace, so no other thread using this store
  // can change the object between them; replace and get lock the recursive mutex again.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::optional<StoredObject> current;
  {
    Statement s(db_,
                "SELECT class, id, data, created, updated FROM objects WHERE class = ? AND id = ?");
    s.bind(1, className).bind(2, objectId);
    if (!s.step()) return std::nullopt;
    current = ReadObject(s);
  }
  // Merge rule by example: stored {a:1,b:2} with fields {b:null,c:3} becomes {a:1,c:3}.
  for (auto& [key, value] : fields.items()) {
    if (value.is_null()) {
      current->data.erase(key);
    } else {
      current->data[key] = value;
    }
  }
  return replace(className, objectId, current->data, nowMs);
}

std::optional<StoredObject> CloudStore::replace(const std::string& className,
                                                const std::string& objectId,
                                                const nlohmann::json& fields, int64_t nowMs) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Statement s(db_, "UPDATE objects SET data = ?, updated = ? WHERE class = ? AND id = ?");
  s.bind(1, fields.dump()).bind(2, nowMs).bind(3, className).bind(4, objectId).step();
  // sqlite3_changes counts the rows the UPDATE touched; 0 means there is no object with that class
  // and id.
  if (sqlite3_changes(db_) == 0) return std::nullopt;
  touch(className, nowMs);
  // Re-reading returns the row as stored, with its original createdAtMs.
  return get(className, objectId);
}

// lock_ is initialised in the member list, so the mutex is held before transactionDepth_ is read
// and for the transaction's whole life.
CloudStore::Transaction::Transaction(CloudStore& store) : store_(store), lock_(store.mu_) {
  depth_ = store_.transactionDepth_;
  // BEGIN IMMEDIATE takes SQLite's write lock at once rather than at the first write. Inner levels
  // open savepoints named s1, s2 and so on after their depth. The temporary string lives to the
  // end of the full expression, so its c_str stays valid during exec.
  store_.exec(depth_ == 0 ? "BEGIN IMMEDIATE"
                          : ("SAVEPOINT s" + std::to_string(depth_)).c_str());
  ++store_.transactionDepth_;
}

void CloudStore::Transaction::commit() {
  if (done_) return;
  // If COMMIT or RELEASE throws, done_ stays false and the depth unchanged, so the destructor
  // still rolls back.
  store_.exec(depth_ == 0 ? "COMMIT" : ("RELEASE s" + std::to_string(depth_)).c_str());
  done_ = true;
  --store_.transactionDepth_;
}

CloudStore::Transaction::~Transaction() {
  if (done_) return;
  // The depth drops before the rollback, since the transaction is over whether or not the rollback
  // succeeds.
  --store_.transactionDepth_;
  try {
    if (depth_ == 0) {
      store_.exec("ROLLBACK");
    } else {
      std::string name = "s" + std::to_string(depth_);
      // ROLLBACK TO undoes the savepoint's writes but keeps it open, so RELEASE then removes it
      // while the outer transaction continues.
      store_.exec(("ROLLBACK TO " + name + "; RELEASE " + name).c_str());
    }
  } catch (const std::exception&) {
    // The connection is gone or the transaction already ended; there is
    // nothing left to undo.
  }
}

int CloudStore::remove(const std::string& className, const std::vector<std::string>& objectIds,
                       int64_t nowMs) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  int removed = 0;
  // Each id is deleted separately, and an unknown id adds 0, so a repeated id counts once. The
  // class's write time moves only when something was removed.
  for (const auto& id : objectIds) {
    Statement s(db_, "DELETE FROM objects WHERE class = ? AND id = ?");
    s.bind(1, className).bind(2, id).step();
    removed += sqlite3_changes(db_);
  }
  if (removed > 0) touch(className, nowMs);
  return removed;
}

std::vector<StoredObject> CloudStore::list(const std::string& className) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Statement s(db_,
              "SELECT class, id, data, created, updated FROM objects WHERE class = ?"
              " ORDER BY created, rowid");
  s.bind(1, className);
  std::vector<StoredObject> out;
  while (s.step()) out.push_back(ReadObject(s));
  return out;
}

std::vector<StoredObject> CloudStore::select(const std::string& className,
                                             const SqlFilter& filter, int64_t limit, int64_t skip) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // filter.where is pasted into the SQL, and its placeholders are bound below in statement order:
  // class, filter.binds, filter.orderBinds, then limit and skip. With an empty order, results run
  // oldest first by created, then rowid; SQLite treats a negative LIMIT as no limit.
  std::string sql = "SELECT o.class, o.id, o.data, o.created, o.updated FROM objects AS o"
                    " WHERE o.class = ? AND (" + filter.where + ") ORDER BY " +
                    (filter.order.empty() ? "" : filter.order + ", ") +
                    "o.created, o.rowid LIMIT ? OFFSET ?";
  Statement s(db_, sql.c_str());
  int i = 1;
  s.bind(i++, className);
  for (const auto& v : filter.binds) s.bind(i++, v);
  for (const auto& v : filter.orderBinds) s.bind(i++, v);
  s.bind(i++, limit);
  s.bind(i++, skip);
  std::vector<StoredObject> out;
  while (s.step()) out.push_back(ReadObject(s));
  return out;
}

int64_t CloudStore::count(const std::string& className, const SqlFilter& filter) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Uses only filter.where and its binds, since ordering does not affect a count.
  std::string sql = "SELECT COUNT(*) FROM objects AS o WHERE o.class = ? AND (" + filter.where + ")";
  Statement s(db_, sql.c_str());
  int i = 1;
  s.bind(i++, className);
  for (const auto& v : filter.binds) s.bind(i++, v);
  return s.step() ? s.integer(0) : 0;
}

std::optional<StoredObject> CloudStore::findBy(const std::string& className,
                                               const std::string& key, const std::string& value) {
  // The path is written out so that SQLite can use the field's index.
  static const char* kKeys[] = {"username", "email", "mobilePhoneNumber", "tokenHash"};
  // key is matched against kKeys and path points at the matching constant, so the SQL only ever
  // contains one of the four names and never the caller's string. An unknown key returns nullopt
  // without a query.
  const char* path = nullptr;
  for (const char* k : kKeys) {
    if (key == k) path = k;
  }
  if (!path) return std::nullopt;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::string sql = std::string("SELECT class, id, data, created, updated FROM objects"
                                " WHERE class = ? AND json_extract(data, '$.") +
                    path + "') = ? ORDER BY created, rowid LIMIT 1";
  Statement s(db_, sql.c_str());
  s.bind(1, className).bind(2, value);
  if (!s.step()) return std::nullopt;
  return ReadObject(s);
}

int64_t CloudStore::lastWriteMs(const std::string& className) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Statement s(db_, "SELECT written FROM classes WHERE class = ?");
  s.bind(1, className);
  // A class with no row in classes was never written, giving 0.
  return s.step() ? s.integer(0) : 0;
}

std::vector<std::string> CloudStore::classNames() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Classes stay listed after all their objects are removed, since remove does not delete the
  // classes row.
  Statement s(db_, "SELECT class FROM classes ORDER BY class");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

void CloudStore::logRequest(const LoggedRequest& e) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Statement s(db_,
              "INSERT INTO requests (t, method, path, status, headers, body, signed_at,"
              " signature_valid) VALUES (?,?,?,?,?,?,?,?)");
  s.bind(1, e.timeMs).bind(2, e.method).bind(3, e.path).bind(4, int64_t{e.status});
  // Headers are scrubbed here whatever the caller did, so the log never stores a signature header.
  s.bind(5, WithoutSignatureHeaders(e.headers).dump()).bind(6, e.body);
  s.bind(7, e.signedAt).bind(8, int64_t{e.signatureValid}).step();
}

std::vector<LoggedRequest> CloudStore::requests() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  Statement s(db_,
              "SELECT id, t, method, path, status, headers, body, signed_at, signature_valid"
              " FROM requests ORDER BY id");
  std::vector<LoggedRequest> out;
  while (s.step()) {
    LoggedRequest e;
    e.id = s.integer(0);
    e.timeMs = s.integer(1);
    e.method = s.text(2);
    e.path = s.text(3);
    e.status = static_cast<int>(s.integer(4));
    e.headers = ParseStored(s.text(5));
    e.body = s.text(6);
    e.signedAt = s.text(7);
    e.signatureValid = s.integer(8) != 0;
    out.push_back(std::move(e));
  }
  return out;
}

void CloudStore::clearRequests() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // With AUTOINCREMENT, SQLite keeps the largest id used in sqlite_sequence, so entries logged
  // after clearing continue the numbering rather than restarting at 1.
  exec("DELETE FROM requests");
}

std::string CloudDateString(int64_t ms) {
  return platform::FormatISO8601(ms, platform::ISO8601Fraction::kMilliseconds);
}

nlohmann::json FieldToJSON(const nlohmann::json& stored) {
  // A stored relation is reduced to its type and className, so clients never see its other keys;
  // any other value passes through unchanged.
  if (stored.is_object() && stored.value("__type", "") == "Relation") {
    nlohmann::json relation = {{"__type", "Relation"}};
    if (stored.contains("className")) relation["className"] = stored["className"];
    return relation;
  }
  return stored;
}

namespace {
nlohmann::json ObjectJSON(const StoredObject& o, bool wire) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [key, value] : o.data.items()) {
    // Keys starting with "_" are skipped in both forms; wire selects FieldToJSON for each value.
    if (!key.starts_with("_")) j[key] = wire ? FieldToJSON(value) : value;
  }
  // These are set after the fields, so a stored field with one of these names is overwritten.
  j["objectId"] = o.objectId;
  j["createdAt"] = CloudDateString(o.createdAtMs);
  j["updatedAt"] = CloudDateString(o.updatedAtMs);
  return j;
}
}  // namespace

nlohmann::json ObjectToJSON(const StoredObject& o) { return ObjectJSON(o, false); }
nlohmann::json ObjectToWireJSON(const StoredObject& o) { return ObjectJSON(o, true); }

}  // namespace orvik::cloud
