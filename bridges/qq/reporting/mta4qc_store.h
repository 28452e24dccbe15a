// The unsent events of the Tencent usage reporting (`MTA4QCStore`): the
// SQLite database "tencent_analysis_qc.db" in the app's documents, with the
// tables events, user and config.
//
// The file is kept with a write-ahead log synced at checkpoints, so storing
// an event does not wait for the disk; a crash can lose the last events, not
// the database.
//
// Every statement is prepared once and run with bound parameters, so what an
// event says never becomes part of the SQL. The statements run on the
// store's own serial queue, each under the reporting's process-wide lock
// ("__MTA4QC_LOCK__"); the public operations wait for them (any thread but
// the store's queue).
//
// A statement that finds the database corrupt (SQLITE_CORRUPT, or
// SQLITE_NOTADB for a file that is no database at all) deletes the file,
// creates the tables again and runs once more, so the event at hand is kept
// even though the damaged file's are gone.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_STORE_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_STORE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {
class DispatchQueue;
class UserDefaults;
}  // namespace platform

namespace orvik::qq {

class MTA4QCStore {
 public:
  static constexpr const char* kFileName = "tencent_analysis_qc.db";
  static constexpr const char* kDatabaseVersionKey = "MTA4QC_SDK_DB_VER";
  static constexpr const char* kLockName = "__MTA4QC_LOCK__";
  // How the database file is kept (write-ahead log, synced at checkpoints).
  static const char* const kJournalMode;
  static const char* const kSynchronous;
  static constexpr int kStatusWaiting = 1;
  static constexpr int kStatusSending = 2;

  // The user types of "ut": first launch on this device, a later launch, a
  // later launch after the app's version changed.
  static constexpr int64_t kUserNew = 0;
  static constexpr int64_t kUserReturning = 1;
  static constexpr int64_t kUserUpgraded = 2;

  struct Row {
    int64_t eventId = 0;
    std::string content;
    int status = kStatusWaiting;
    int sendCount = 0;
    int64_t ts = 0;
  };

  // Opens (creating when needed) the database at `file`, records the
  // database version in `defaults` (may be null) and returns every row left
  // being sent by an earlier process to waiting. `lock` is the process-wide
  // statement lock. A database that cannot be opened at all leaves a store
  // whose operations fail (logged); nothing throws.
  static std::shared_ptr<MTA4QCStore> Open(std::filesystem::path file, std::shared_ptr<std::mutex> lock,
                                           std::shared_ptr<platform::UserDefaults> defaults);
  ~MTA4QCStore();
  MTA4QCStore(const MTA4QCStore&) = delete;
  MTA4QCStore& operator=(const MTA4QCStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Stores an event (status waiting, count 0); when `maxStoreEventCount`
  // are stored already, the oldest one goes first. False when the insert
  // failed.
  bool storeEvent(const std::string& content, int64_t ts, int maxStoreEventCount);
  // Up to `limit` waiting events, oldest first, now marked being sent.
  std::vector<Row> loadEvents(int limit);
  // The rows of a batch the service took.
  void deleteEvents(const std::vector<Row>& rows);
  // The rows of a batch that failed: each one's count goes up by one; those
  // still under `maxSendRetryCount` wait again, the others are deleted.
  // Returns how many were deleted.
  int failEvents(const std::vector<Row>& rows, int maxSendRetryCount);

  // The stored count the strategies go by.
  int64_t storedCount() const;
  // Every row, oldest first, for inspection.
  std::vector<Row> allEvents();

  // The user type for "ut" of the user `uid` at `appVersion`; records the
  // user with that version.
  int64_t recordUser(const std::string& uid, const std::string& appVersion, int64_t now);

  // The online configuration kept under `type`.
  struct Config {
    std::string content;
    std::string md5sum;
    int64_t version = 0;
  };
  std::optional<Config> loadConfig(int type);
  bool saveConfig(int type, const Config& config);

  // How often the database was found corrupt and made anew.
  int recoveries() const;

 private:
  MTA4QCStore(std::filesystem::path file, std::shared_ptr<std::mutex> lock,
              std::shared_ptr<platform::UserDefaults> defaults);

  // On the store's queue, under the lock.
  template <typename F>
  auto run(F&& work) -> decltype(work());
  bool openLocked();
  void closeLocked();
  // Drops the damaged file and starts a new one; true when that worked.
  bool recoverLocked(int rc);
  // Runs `attempt` (an SQLite result code); once more after a recovery when
  // it found the database corrupt.
  int withRecoveryLocked(const std::function<int()>& attempt);
  sqlite3_stmt* statementLocked(const char* sql, int* rc);
  void configureLocked();
  int execLocked(const char* sql);
  int countLocked(int64_t* count);

  // Constant after construction.
  const std::filesystem::path file_;
  const std::shared_ptr<std::mutex> lock_;
  const std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<platform::DispatchQueue> queue_;

  // Touched only on queue_ under *lock_.
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;
  bool loggedUnavailable_ = false;
  // Read from any thread.
  mutable std::mutex countMu_;
  int64_t count_ = 0;      // guarded by countMu_
  int recoveries_ = 0;     // guarded by countMu_
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_STORE_H_
