/*
 * Keeps the events waiting for upload, the user record and the online configuration in one SQLite
 * file with three tables. Every method that touches the database does its work through run, on the
 * store's serial queue while holding lock_, which callers may share between stores. Each operation
 * goes through withRecoveryLocked, which deletes and recreates a damaged database and repeats the
 * attempt once. An event moves from waiting to sending in loadEvents, then leaves through
 * deleteEvents after a successful upload or through failEvents, which either puts it back or drops
 * it after too many tries. Open returns rows an earlier process left sending to waiting. The row
 * count is cached in count_ under countMu_, so the table can be capped without counting it on
 * every insert.
 */
#include "bridges/qq/reporting/mta4qc_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "platform/device/user_defaults.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/trace.h"

namespace orvik::qq {

namespace {

// The store's statements. Values travel as bound parameters, never inside
// the text: an event is outside input, and a quote in it formatted between
// single quotes would break the insert or change what it does.
constexpr const char* kCreateEvents =
    "create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, "
    "status INTEGER, send_count INTEGER, ts INTEGER)";
// The primary key allows one row per uid, so "insert or replace" overwrites a user's earlier row.
constexpr const char* kCreateUser =
    "create table if not exists user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))";
// One row per type, replaced whole by kReplaceConfig.
constexpr const char* kCreateConfig =
    "create table if not exists config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, "
    "PRIMARY KEY(type))";
constexpr const char* kInsertEvent = "insert into events(content, status, send_count,ts) values(?, ?, ?, ?)";
// Only the oldest single event goes (ties by insertion order): deleting
// "where ts in (select min(ts) from events)" would drop every event of the
// oldest second, which for a burst within one second is all of them.
constexpr const char* kDeleteOldestEvent =
    "delete from events where event_id in (select event_id from events order by ts, event_id limit 1)";
// Ties in ts load in insertion order.
constexpr const char* kLoadEvents =
    "select event_id, content, status, send_count,ts from events where status = ? order by ts, event_id "
    "limit ?";
// Sets status and send count together: loadEvents passes the old count back unchanged, and
// failEvents passes the raised one.
constexpr const char* kUpdateEvent = "update events set status=?,send_count=? where event_id = ?";
constexpr const char* kDeleteEvent = "delete from events where event_id = ?";
// The first parameter is the new status; the second is the status of the rows to change.
constexpr const char* kResetStatus = "update events set status=?  where status = ?";
constexpr const char* kCountEvents = "select count(*) from events";
constexpr const char* kAllEvents =
    "select event_id, content, status, send_count,ts from events order by ts, event_id";
constexpr const char* kSelectUser = "select user_type, app_ver from user where uid = ?";
constexpr const char* kReplaceUser = "insert or replace into user(uid, user_type, app_ver, ts) values(?, ?, ?, ?)";
constexpr const char* kSelectConfig = "select content, md5sum, version from config where type = ?";
constexpr const char* kReplaceConfig =
    "insert or replace into config(type, content, md5sum, version) values(?, ?, ?, ?)";

}  // namespace

const char* const MTA4QCStore::kJournalMode = "pragma journal_mode=WAL";
const char* const MTA4QCStore::kSynchronous = "pragma synchronous=NORMAL";

namespace {

bool IsCorrupt(int rc) {
  // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB, 267, masks
  // to 11, which is SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  // A NULL column reads as an empty string, and using the byte count keeps any embedded NUL.
  if (!text) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

int BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the bind.
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

MTA4QCStore::Row ReadRow(sqlite3_stmt* stmt) {
  MTA4QCStore::Row row;
  row.eventId = sqlite3_column_int64(stmt, 0);
  row.content = ColumnText(stmt, 1);
  row.status = sqlite3_column_int(stmt, 2);
  row.sendCount = sqlite3_column_int(stmt, 3);
  row.ts = sqlite3_column_int64(stmt, 4);
  return row;
}

}  // namespace

MTA4QCStore::MTA4QCStore(std::filesystem::path file, std::shared_ptr<std::mutex> lock,
                         std::shared_ptr<platform::UserDefaults> defaults)
    : file_(std::move(file)),
      lock_(lock ? std::move(lock) : std::make_shared<std::mutex>()),
      defaults_(std::move(defaults)),
      queue_(platform::DispatchQueue::CreateSerial("MTA4QCStore")) {}

std::shared_ptr<MTA4QCStore> MTA4QCStore::Open(std::filesystem::path file, std::shared_ptr<std::mutex> lock,
                                               std::shared_ptr<platform::UserDefaults> defaults) {
  std::shared_ptr<MTA4QCStore> store(new MTA4QCStore(std::move(file), std::move(lock), std::move(defaults)));
  // Opening runs like any other operation, on the queue and under the lock, before the store is
  // handed out.
  store->run([&store] {
    if (!store->openLocked()) return 0;
    // Rows an earlier process left being sent wait again.
    store->withRecoveryLocked([&store] {
      int rc = SQLITE_OK;
      sqlite3_stmt* stmt = store->statementLocked(kResetStatus, &rc);
      if (!stmt) return rc;
      sqlite3_bind_int(stmt, 1, kStatusWaiting);
      sqlite3_bind_int(stmt, 2, kStatusSending);
      return sqlite3_step(stmt);
    });
    int64_t count = 0;
    // countLocked reports success as SQLITE_ROW; on any other result count_ is left as it was.
    if (store->withRecoveryLocked([&] { return store->countLocked(&count); }) == SQLITE_ROW) {
      std::lock_guard lock(store->countMu_);
      store->count_ = count;
    }
    return 0;
  });
  return store;
}

MTA4QCStore::~MTA4QCStore() {
  if (queue_) {
    // Closing runs on the queue under the lock, so it never overlaps an operation in progress.
    queue_->sync([this] {
      std::lock_guard lock(*lock_);
      closeLocked();
    });
  }
}

template <typename F>
auto MTA4QCStore::run(F&& work) -> decltype(work()) {
  // An optional holds the result because the work's return type need not be default-constructible.
  // The work runs on the store's queue and uses the ...Locked helpers, not run.
  std::optional<decltype(work())> result;
  queue_->sync([&] {
    std::lock_guard lock(*lock_);
    result.emplace(work());
  });
  return std::move(*result);
}

bool MTA4QCStore::openLocked() {
  std::error_code ec;
  // A failure to create the folder is ignored here; sqlite3_open_v2 reports it.
  std::filesystem::create_directories(file_.parent_path(), ec);
  int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // sqlite3_open_v2 can return a handle even when it fails, so closeLocked releases it;
  // loggedUnavailable_ limits the message to once per store.
  if (rc != SQLITE_OK) {
    if (!loggedUnavailable_) {
      platform::Log(std::string(kFileName) + " cannot be opened: " +
                    (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)) + "; Tencent usage events are not kept");
      loggedUnavailable_ = true;
    }
    closeLocked();
    return false;
  }
  for (const char* create : {kCreateEvents, kCreateUser, kCreateConfig}) {
    rc = execLocked(create);
    if (rc == SQLITE_OK) continue;
    // A damaged file shows up at the first statement, so recovery is tried here; any other error
    // is logged and open reports failure.
    if (IsCorrupt(rc)) return recoverLocked(rc);
    platform::Log(std::string(kFileName) + ": " + sqlite3_errstr(rc));
    return false;
  }
  configureLocked();
  // The schema version in the defaults is written only when it is not already 1.
  if (defaults_ && defaults_->integerForKey(kDatabaseVersionKey) != 1)
    (void)defaults_->setInteger_forKey(1, kDatabaseVersionKey);
  return true;
}

void MTA4QCStore::closeLocked() {
  // Statements belong to the connection being closed, so the cache is emptied with it and a
  // reopened database prepares them again.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool MTA4QCStore::recoverLocked(int rc) {
  platform::Log(std::string(kFileName) + " is damaged (" + sqlite3_errstr(rc) +
                "); it is deleted and its tables made again");
  closeLocked();
  std::error_code ec;
  // The journal, WAL and shared-memory files are removed too, so nothing of the damaged database
  // carries into the new one.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    std::filesystem::remove(file_.string() + suffix, ec);
  {
    std::lock_guard lock(countMu_);
    count_ = 0;
    // The new file holds no events, so count_ restarts at 0, and recoveries_ counts how often this
    // has happened.
    ++recoveries_;
  }
  int status = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // If the file cannot be made again, db_ stays null and every later operation returns
  // SQLITE_CANTOPEN.
  if (status != SQLITE_OK) {
    closeLocked();
    return false;
  }
  for (const char* create : {kCreateEvents, kCreateUser, kCreateConfig}) {
    if (execLocked(create) != SQLITE_OK) {
      closeLocked();
      return false;
    }
  }
  configureLocked();
  if (defaults_) (void)defaults_->setInteger_forKey(1, kDatabaseVersionKey);
  return true;
}

int MTA4QCStore::withRecoveryLocked(const std::function<int()>& attempt) {
  // attempt may run twice, so each caller's lambda resets its outputs when it starts.
  if (!db_) return SQLITE_CANTOPEN;
  int rc = attempt();
  if (IsCorrupt(rc)) {
    if (!recoverLocked(rc)) return rc;
    // There is only one retry: a second corrupt result is returned as it is.
    rc = attempt();
  }
  return rc;
}

sqlite3_stmt* MTA4QCStore::statementLocked(const char* sql, int* rc) {
  *rc = SQLITE_OK;
  if (!db_) {
    *rc = SQLITE_CANTOPEN;
    return nullptr;
  }
  // Statements are cached by their SQL and reused. Resetting one and clearing its bindings makes a
  // reused statement start like a freshly prepared one.
  auto found = statements_.find(sql);
  if (found != statements_.end()) {
    sqlite3_reset(found->second);
    sqlite3_clear_bindings(found->second);
    return found->second;
  }
  sqlite3_stmt* stmt = nullptr;
  *rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (*rc != SQLITE_OK) {
    // A failed prepare can leave stmt null, which sqlite3_finalize accepts.
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

void MTA4QCStore::configureLocked() {
  // A write-ahead log, synced at checkpoints: a store written one event at a
  // time does not wait for the disk at every insert, and a crash loses at
  // most the last events, never the database (the phone's own databases run
  // the same way).
  execLocked(kJournalMode);
  execLocked(kSynchronous);
}

int MTA4QCStore::execLocked(const char* sql) {
  if (!db_) return SQLITE_CANTOPEN;
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

int MTA4QCStore::countLocked(int64_t* count) {
  int rc = SQLITE_OK;
  sqlite3_stmt* stmt = statementLocked(kCountEvents, &rc);
  if (!stmt) return rc;
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) *count = sqlite3_column_int64(stmt, 0);
  // The statement is reset at once so the read does not stay open on the connection.
  sqlite3_reset(stmt);
  return rc;
}

bool MTA4QCStore::storeEvent(const std::string& content, int64_t ts, int maxStoreEventCount) {
  return run([&] {
    bool stored = false;
    const int rc = withRecoveryLocked([&] {
      int status = SQLITE_OK;
      int64_t count = 0;
      {
        std::lock_guard lock(countMu_);
        count = count_;
      }
      // The cap uses the cached count: with maxStoreEventCount 1024 and 1024 rows, the oldest row
      // is deleted, count_ drops to 1023, and the insert brings it back to 1024.
      if (count >= maxStoreEventCount) {
        sqlite3_stmt* drop = statementLocked(kDeleteOldestEvent, &status);
        if (!drop) return status;
        status = sqlite3_step(drop);
        sqlite3_reset(drop);
        if (status != SQLITE_DONE) return status;
        std::lock_guard lock(countMu_);
        // sqlite3_changes gives the number of rows the delete removed, which is 0 when the table
        // was already empty. The clamp keeps count_ from going negative.
        count_ -= sqlite3_changes(db_);
        if (count_ < 0) count_ = 0;
      }
      sqlite3_stmt* insert = statementLocked(kInsertEvent, &status);
      if (!insert) return status;
      BindText(insert, 1, content);
      sqlite3_bind_int(insert, 2, kStatusWaiting);
      sqlite3_bind_int(insert, 3, 0);
      sqlite3_bind_int64(insert, 4, ts);
      status = sqlite3_step(insert);
      sqlite3_reset(insert);
      if (status == SQLITE_DONE) {
        stored = true;
        std::lock_guard lock(countMu_);
        ++count_;
      }
      return status;
    });
    // SQLITE_CANTOPEN means the open already failed and was logged, so it is not logged again for
    // each event.
    if (!stored && rc != SQLITE_CANTOPEN)
      platform::Log(std::string(kFileName) + ": an event could not be stored: " + sqlite3_errstr(rc));
    return stored;
  });
}

std::vector<MTA4QCStore::Row> MTA4QCStore::loadEvents(int limit) {
  return run([&] {
    std::vector<Row> rows;
    // A limit of 0 or less returns no rows without touching the database.
    if (limit <= 0) return rows;
    withRecoveryLocked([&] {
      rows.clear();
      int rc = SQLITE_OK;
      sqlite3_stmt* select = statementLocked(kLoadEvents, &rc);
      if (!select) return rc;
      sqlite3_bind_int(select, 1, kStatusWaiting);
      sqlite3_bind_int(select, 2, limit);
      while ((rc = sqlite3_step(select)) == SQLITE_ROW) rows.push_back(ReadRow(select));
      sqlite3_reset(select);
      if (rc != SQLITE_DONE) {
        rows.clear();
        return rc;
      }
      // When no row is waiting, the select's SQLITE_DONE is returned and nothing is written.
      if (rows.empty()) return rc;
      // One transaction marks the whole batch.
      if ((rc = execLocked("begin")) != SQLITE_OK) {
        rows.clear();
        return rc;
      }
      // Marking the rows as sending stops the next loadEvents from handing out the same rows while
      // this batch is uploaded. sendCount is written back unchanged.
      for (auto& row : rows) {
        sqlite3_stmt* mark = statementLocked(kUpdateEvent, &rc);
        if (!mark) break;
        sqlite3_bind_int(mark, 1, kStatusSending);
        sqlite3_bind_int(mark, 2, row.sendCount);
        sqlite3_bind_int64(mark, 3, row.eventId);
        rc = sqlite3_step(mark);
        sqlite3_reset(mark);
        if (rc != SQLITE_DONE) break;
        row.status = kStatusSending;
      }
      if (rc == SQLITE_DONE) rc = execLocked("commit");
      // Any failure in the loop or the commit rolls the marks back and returns no rows, so no row
      // is left sending without the caller holding it.
      if (rc != SQLITE_OK) {
        execLocked("rollback");
        rows.clear();
      }
      return rc;
    });
    return rows;
  });
}

void MTA4QCStore::deleteEvents(const std::vector<Row>& rows) {
  if (rows.empty()) return;
  run([&] {
    withRecoveryLocked([&] {
      int rc = execLocked("begin");
      if (rc != SQLITE_OK) return rc;
      int64_t deleted = 0;
      for (const auto& row : rows) {
        sqlite3_stmt* drop = statementLocked(kDeleteEvent, &rc);
        if (!drop) break;
        sqlite3_bind_int64(drop, 1, row.eventId);
        rc = sqlite3_step(drop);
        sqlite3_reset(drop);
        if (rc != SQLITE_DONE) break;
        // Rows already gone add 0, so count_ falls only by what was actually deleted.
        deleted += sqlite3_changes(db_);
      }
      if (rc == SQLITE_DONE) rc = execLocked("commit");
      if (rc != SQLITE_OK) {
        execLocked("rollback");
        return rc;
      }
      std::lock_guard lock(countMu_);
      count_ = std::max<int64_t>(0, count_ - deleted);
      return rc;
    });
    return 0;
  });
}

int MTA4QCStore::failEvents(const std::vector<Row>& rows, int maxSendRetryCount) {
  if (rows.empty()) return 0;
  return run([&] {
    int deletedRows = 0;
    withRecoveryLocked([&] {
      deletedRows = 0;
      int rc = execLocked("begin");
      if (rc != SQLITE_OK) return rc;
      int64_t deleted = 0;
      for (const auto& row : rows) {
        // The failed try is counted first. With maxSendRetryCount 3, rows at send counts 0 and 1
        // go back to waiting as 1 and 2, and a row at 2 reaches 3 and is deleted, so each row is
        // sent at most three times.
        const int count = row.sendCount + 1;
        sqlite3_stmt* stmt = nullptr;
        if (count < maxSendRetryCount) {
          stmt = statementLocked(kUpdateEvent, &rc);
          if (!stmt) break;
          sqlite3_bind_int(stmt, 1, kStatusWaiting);
          sqlite3_bind_int(stmt, 2, count);
          sqlite3_bind_int64(stmt, 3, row.eventId);
        } else {
          stmt = statementLocked(kDeleteEvent, &rc);
          if (!stmt) break;
          sqlite3_bind_int64(stmt, 1, row.eventId);
        }
        rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) break;
        if (count >= maxSendRetryCount) {
          deleted += sqlite3_changes(db_);
          ++deletedRows;
        }
      }
      if (rc == SQLITE_DONE) rc = execLocked("commit");
      if (rc != SQLITE_OK) {
        execLocked("rollback");
        // After a rollback nothing was deleted, so the result is 0.
        deletedRows = 0;
        return rc;
      }
      std::lock_guard lock(countMu_);
      count_ = std::max<int64_t>(0, count_ - deleted);
      return rc;
    });
    // The result is the number of rows dropped for reaching the retry limit.
    return deletedRows;
  });
}

int64_t MTA4QCStore::storedCount() const {
  std::lock_guard lock(countMu_);
  return count_;
}

int MTA4QCStore::recoveries() const {
  std::lock_guard lock(countMu_);
  return recoveries_;
}

std::vector<MTA4QCStore::Row> MTA4QCStore::allEvents() {
  return run([&] {
    std::vector<Row> rows;
    // Every row is returned whatever its status, oldest first, with ties in insertion order.
    withRecoveryLocked([&] {
      rows.clear();
      int rc = SQLITE_OK;
      sqlite3_stmt* select = statementLocked(kAllEvents, &rc);
      if (!select) return rc;
      while ((rc = sqlite3_step(select)) == SQLITE_ROW) rows.push_back(ReadRow(select));
      sqlite3_reset(select);
      return rc;
    });
    return rows;
  });
}

int64_t MTA4QCStore::recordUser(const std::string& uid, const std::string& appVersion, int64_t now) {
  return run([&] {
    int64_t type = kUserNew;
    withRecoveryLocked([&] {
      type = kUserNew;
      int rc = SQLITE_OK;
      sqlite3_stmt* select = statementLocked(kSelectUser, &rc);
      if (!select) return rc;
      BindText(select, 1, uid);
      rc = sqlite3_step(select);
      // Column 1 is app_ver. A known uid with the same app version is returning, and one with a
      // different version is upgraded; an unknown uid stays kUserNew.
      if (rc == SQLITE_ROW) type = ColumnText(select, 1) == appVersion ? kUserReturning : kUserUpgraded;
      sqlite3_reset(select);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
      // The row is rewritten on every call, so the stored type, app version and ts always follow
      // the latest call.
      sqlite3_stmt* replace = statementLocked(kReplaceUser, &rc);
      if (!replace) return rc;
      BindText(replace, 1, uid);
      sqlite3_bind_int64(replace, 2, type);
      BindText(replace, 3, appVersion);
      sqlite3_bind_int64(replace, 4, now);
      rc = sqlite3_step(replace);
      sqlite3_reset(replace);
      return rc;
    });
    // The type is returned even when the write fails.
    return type;
  });
}

std::optional<MTA4QCStore::Config> MTA4QCStore::loadConfig(int type) {
  return run([&] {
    std::optional<Config> config;
    withRecoveryLocked([&] {
      config.reset();
      int rc = SQLITE_OK;
      sqlite3_stmt* select = statementLocked(kSelectConfig, &rc);
      if (!select) return rc;
      sqlite3_bind_int(select, 1, type);
      rc = sqlite3_step(select);
      // The columns follow kSelectConfig: content, md5sum, version. When there is no row, the
      // result stays empty.
      if (rc == SQLITE_ROW) config = Config{ColumnText(select, 0), ColumnText(select, 1), sqlite3_column_int64(select, 2)};
      sqlite3_reset(select);
      return rc;
    });
    return config;
  });
}

bool MTA4QCStore::saveConfig(int type, const Config& config) {
  return run([&] {
    // Only a completed write counts as saved; a failed prepare or step gives false.
    return withRecoveryLocked([&] {
             int rc = SQLITE_OK;
             sqlite3_stmt* replace = statementLocked(kReplaceConfig, &rc);
             if (!replace) return rc;
             sqlite3_bind_int(replace, 1, type);
             BindText(replace, 2, config.content);
             BindText(replace, 3, config.md5sum);
             sqlite3_bind_int64(replace, 4, config.version);
             rc = sqlite3_step(replace);
             sqlite3_reset(replace);
             return rc;
           }) == SQLITE_DONE;
  });
}

}  // namespace orvik::qq
