// The SQLite store: its three tables, bound values (a quote in an event is
// data, never SQL), the 1025th event, the send bookkeeping, the start-up
// reset and a damaged database made anew.
#include "bridges/qq/reporting/mta4qc_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "platform/device/test_device.h"
#include "platform/device/user_defaults.h"

namespace orvik::qq {
namespace {

// Each test gets a fresh test device, so the store file under its Documents directory starts
// absent. The helpers reach that same file through their own SQLite connections, so checks see
// what the store actually committed rather than what its methods report.
class MTA4QCStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return device_.device().directory() / "Documents" / MTA4QCStore::kFileName; }
  // Every call opens a new store on the same file, lock and defaults; a test that lets one store
  // go out of scope and calls this again goes through the start-up path a second time.
  std::shared_ptr<MTA4QCStore> open() {
    return MTA4QCStore::Open(file(), lock_, defaults_);
  }

  // One column of one query, read with SQLite directly.
  std::vector<std::string> query(const std::string& sql) const {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void. The read-only flag keeps the check from touching the store's file.
    EXPECT_EQ(sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // If prepare failed, stmt stays null, the loop is skipped and an empty vector comes back,
    // which then fails the caller's comparison.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // The length comes from sqlite3_column_bytes, so a value with an embedded NUL keeps its
      // tail. A SQL NULL becomes the text "NULL", which keeps the row count right.
      out.emplace_back(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, 0))) : "NULL");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }
  void sql(const std::string& statement) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  platform::TestDevice device_;
  std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
  // The defaults live beside Documents, not in it; the store records its schema version there,
  // which is checked as 1 below.
  std::shared_ptr<platform::UserDefaults> defaults_ =
      std::make_shared<platform::UserDefaults>(device_.device().directory() / "defaults.plist");
};

TEST_F(MTA4QCStoreTest, CreatesItsThreeTables) {
  auto store = open();
  // These are the exact statements SQLite keeps in sqlite_master, sorted by name so the order is
  // config, events, user.
  EXPECT_EQ(query("select sql from sqlite_master where type = 'table' and name in ('events','user','config') "
                  "order by name"),
            (std::vector<std::string>{
                "CREATE TABLE config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY KEY(type))",
                "CREATE TABLE events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, status "
                "INTEGER, send_count INTEGER, ts INTEGER)",
                "CREATE TABLE user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))"}));
  EXPECT_EQ(defaults_->integerForKey(MTA4QCStore::kDatabaseVersionKey), 1);
  EXPECT_EQ(store->storedCount(), 0);
}

TEST_F(MTA4QCStoreTest, QuotesAndNulsAreStoredAsTheyAre) {
  auto store = open();
  // Each string would break a statement built by pasting text. The NUL one is built with an
  // explicit length of 10 so the bytes after the NUL are kept.
  const std::vector<std::string> contents = {
      "{\"ei\":\"it's\"}",
      "'); delete from events; --",
      "x', 2, 9, 0); drop table events; --",
      std::string("nul\0inside", 10),
      "\"double\" and `back`",
  };
  for (const auto& c : contents) ASSERT_TRUE(store->storeEvent(c, 1000, 1024));
  EXPECT_EQ(store->storedCount(), 5);
  EXPECT_EQ(query("select content from events order by event_id"), contents);
  // A new row starts waiting with status 1 and send_count 0, and keeps the timestamp it was given,
  // so every row reads "1,0,1000".
  EXPECT_EQ(query("select status || ',' || send_count || ',' || ts from events"),
            std::vector<std::string>(5, "1,0,1000"));
  const auto rows = store->allEvents();
  ASSERT_EQ(rows.size(), 5u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].content, contents[i]);
}

TEST_F(MTA4QCStoreTest, The1025thEventRemovesTheOldestOnly) {
  auto store = open();
  // All in one second: the oldest is the first stored.
  for (int i = 1; i <= 1024; ++i) ASSERT_TRUE(store->storeEvent("{\"n\":" + std::to_string(i) + "}", 5000, 1024));
  EXPECT_EQ(store->storedCount(), 1024);
  // The count stays at 1024 because only {"n":1} is removed, so the lowest event_id left is
  // {"n":2}.
  ASSERT_TRUE(store->storeEvent("{\"n\":1025}", 5000, 1024));
  EXPECT_EQ(store->storedCount(), 1024);
  EXPECT_EQ(query("select count(*) from events"), std::vector<std::string>{"1024"});
  EXPECT_EQ(query("select content from events order by event_id limit 1"), std::vector<std::string>{"{\"n\":2}"});
  EXPECT_EQ(query("select content from events order by event_id desc limit 1"),
            std::vector<std::string>{"{\"n\":1025}"});
  // An older second goes first, wherever it was stored.
  ASSERT_TRUE(store->storeEvent("{\"old\":1}", 10, 1024));
  ASSERT_TRUE(store->storeEvent("{\"n\":1026}", 5000, 1024));
  EXPECT_EQ(query("select count(*) from events where content = '{\"old\":1}'"), std::vector<std::string>{"0"});
  EXPECT_EQ(query("select content from events order by event_id limit 1"), std::vector<std::string>{"{\"n\":3}"});
}

TEST_F(MTA4QCStoreTest, LoadingMarksABatchBeingSentOldestFirst) {
  auto store = open();
  store->storeEvent("b", 20, 1024);
  store->storeEvent("a", 10, 1024);
  store->storeEvent("c", 20, 1024);
  // The rows come oldest second first, with ties in stored order: a at 10, then b at 20, which was
  // stored before c. Both are marked status 2 in the table.
  auto rows = store->loadEvents(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].content, "a");
  EXPECT_EQ(rows[1].content, "b");
  EXPECT_EQ(rows[0].status, MTA4QCStore::kStatusSending);
  EXPECT_EQ(query("select content || status from events order by event_id"),
            (std::vector<std::string>{"b2", "a2", "c1"}));
  // Rows being sent are not loaded again.
  auto rest = store->loadEvents(30);
  // Only c comes back because a and b are still marked as being sent, even though the limit of 30
  // would allow all three.
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].content, "c");
  // deleteEvents removes exactly the rows it is given, so c, which is still waiting, stays.
  store->deleteEvents(rows);
  EXPECT_EQ(store->storedCount(), 1);
  EXPECT_EQ(query("select content from events"), std::vector<std::string>{"c"});
}

TEST_F(MTA4QCStoreTest, AFailedBatchWaitsAgainUntilItsThirdFailure) {
  auto store = open();
  store->storeEvent("once", 10, 1024);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto rows = store->loadEvents(30);
    ASSERT_EQ(rows.size(), 1u) << attempt;
    // failEvents returns how many rows it deleted. Attempts 1 and 2 put the row back to waiting
    // with send_count 1, then 2; the third reaches the limit of 3 and deletes it, returning 1.
    EXPECT_EQ(store->failEvents(rows, 3), attempt == 3 ? 1 : 0);
    if (attempt < 3) {
      EXPECT_EQ(query("select status || ',' || send_count from events"),
                std::vector<std::string>{"1," + std::to_string(attempt)});
    }
  }
  EXPECT_EQ(store->storedCount(), 0);
  EXPECT_TRUE(query("select * from events").empty());
}

TEST_F(MTA4QCStoreTest, RowsLeftBeingSentWaitAgainAtTheNextStart) {
  {
    auto store = open();
    store->storeEvent("x", 10, 1024);
    store->storeEvent("y", 11, 1024);
    // Closing the store at the end of this scope leaves x at status 2, as a process killed
    // mid-send would.
    ASSERT_EQ(store->loadEvents(1).size(), 1u);
  }
  EXPECT_EQ(query("select status from events order by event_id"), (std::vector<std::string>{"2", "1"}));
  // Opening the store again puts every row being sent back to waiting, so both rows can be loaded
  // again.
  auto store = open();
  EXPECT_EQ(query("select status from events order by event_id"), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(store->storedCount(), 2);
  EXPECT_EQ(store->loadEvents(30).size(), 2u);
}

TEST_F(MTA4QCStoreTest, AFileThatIsNoDatabaseIsReplaced) {
  std::filesystem::create_directories(file().parent_path());
  // 5000 'Z' bytes are not a SQLite file, so Open must replace it and count one recovery.
  std::ofstream(file(), std::ios::binary) << std::string(5000, 'Z');
  auto store = open();
  EXPECT_EQ(store->recoveries(), 1);
  EXPECT_TRUE(store->storeEvent("after", 1, 1024));
  EXPECT_EQ(query("select content from events"), std::vector<std::string>{"after"});
}

TEST_F(MTA4QCStoreTest, ADatabaseDamagedUnderWayIsMadeAnewAndKeepsTheEventAtHand) {
  {
    auto store = open();
    // 400 rows of 200 bytes each spread the table over many pages, so damage past the first 4096
    // bytes hits the data and not the schema.
    for (int i = 0; i < 400; ++i) store->storeEvent(std::string(200, 'a' + i % 26), i, 1024);
  }
  // The pages after the first (the schema) become noise.
  {
    std::fstream f(file(), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4096);
    const std::string noise(std::filesystem::file_size(file()) - 4096, '\x5a');
    f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  auto store = open();
  // The store succeeds despite the damage: the database is made anew, the old rows are lost, and
  // only the event at hand is kept. The integrity check then reports the new file as sound.
  EXPECT_TRUE(store->storeEvent("{\"kept\":true}", 1000, 1024));
  EXPECT_GE(store->recoveries(), 1);
  EXPECT_EQ(store->storedCount(), 1);
  EXPECT_EQ(query("select content from events"), std::vector<std::string>{"{\"kept\":true}"});
  EXPECT_EQ(query("pragma integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(MTA4QCStoreTest, UsersAreNewThenReturningThenUpgraded) {
  auto store = open();
  // recordUser(uid, app version, ts): the first call for a uid is new, the same version is
  // returning, and a changed version is upgraded once before it is returning again.
  EXPECT_EQ(store->recordUser("device", "1.0", 1), MTA4QCStore::kUserNew);
  EXPECT_EQ(store->recordUser("device", "1.0", 2), MTA4QCStore::kUserReturning);
  EXPECT_EQ(store->recordUser("device", "1.1", 3), MTA4QCStore::kUserUpgraded);
  EXPECT_EQ(store->recordUser("device", "1.1", 4), MTA4QCStore::kUserReturning);
  // One row per uid, as uid is the primary key, holding the last version and timestamp.
  EXPECT_EQ(query("select uid || ',' || user_type || ',' || app_ver || ',' || ts from user"),
            std::vector<std::string>{"device,1,1.1,4"});
}

TEST_F(MTA4QCStoreTest, TheConfigurationIsKeptByType) {
  auto store = open();
  // Nothing is stored yet, so loadConfig returns an empty result.
  EXPECT_FALSE(store->loadConfig(1));
  EXPECT_TRUE(store->saveConfig(1, {"{\"cfg\":{\"v\":1}}", "abc", 1}));
  // Type is the primary key, so the second save replaces the first rather than adding a row.
  EXPECT_TRUE(store->saveConfig(1, {"{\"cfg\":{\"v\":2}}", "def", 2}));
  auto config = store->loadConfig(1);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->content, "{\"cfg\":{\"v\":2}}");
  EXPECT_EQ(config->md5sum, "def");
  EXPECT_EQ(config->version, 2);
}

}  // namespace
}  // namespace orvik::qq
