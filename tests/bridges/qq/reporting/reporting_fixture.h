// A simulated phone with the app installed, the Tencent statistics endpoint
// on loopback (the build's host routed to it, so uploads go through the real
// URL loader), a manual clock that starts at 01:00 UTC and the zone set to
// UTC, so that "midnight" is the same on every machine.
#ifndef ORVIK_TESTS_BRIDGES_QQ_REPORTING_REPORTING_FIXTURE_H_
#define ORVIK_TESTS_BRIDGES_QQ_REPORTING_REPORTING_FIXTURE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridges/qq/reporting/mta4qc.h"
#include "bridges/qq/reporting/mta4qc_build_settings.h"
#include "bridges/qq/reporting/mta4qc_store.h"
#include "platform/device/application.h"
#include "platform/device/test_device.h"
#include "platform/device/user_defaults.h"
#include "platform/foundation/json.h"
#include "platform/runtime/run_loop.h"
#include "tools/peers/tencent_stats_service.h"

namespace orvik::qq::testing {

inline constexpr const char* kAppId = "100371282";
inline constexpr const char* kAppKey = "Iqc100371282";
// 2026-01-01 01:00:00 UTC.
inline constexpr double kStart = platform::ManualClock::kDefaultStart + 3600;

inline platform::TestDevice::Options UTCOptions() {
  setenv("TZ", "UTC", 1);
  tzset();
  return platform::TestDevice::Options{.startTime = kStart};
}

class ReportingTest : public ::testing::Test {
 protected:
  ReportingTest() : device_(UTCOptions()) {
    app_ = device_.installApp(platform::TestDevice::AppInfo("com.orvik.community", {"tencent100371282"}, "Orvik"));
    auto started = peers::TencentStatsService::Start(device_.devicePtr());
    EXPECT_TRUE(started.ok()) << started.error().localizedDescription();
    if (started.ok()) stats_ = *started;
  }
  ~ReportingTest() override {
    // The app's process ends first: its reporting finishes with the
    // endpoint still up.
    settle();
    app_->endProcess();
  }

  void network(platform::NetworkState state) { ASSERT_TRUE(device_.device().setNetworkState(state).ok()); }

  // The QQ bridge's start, settled.
  std::shared_ptr<MTA4QC> start() {
    MTA4QC::start4QQConnect(kAppId);
    auto facade = MTA4QC::sharedInstance();
    EXPECT_TRUE(facade);
    settle();
    return facade;
  }
  // A start whose events stay stored (strategy 3, no smart reporting).
  std::shared_ptr<MTA4QC> startStoring() {
    MTA4QCConfig::getInstance()->update([](MTA4QCSettings& s) { s.smartReporting = false; });
    auto facade = start();
    MTA4QCConfig::getInstance()->setReportStrategy(MTA4QC_STRATEGY_APP_LAUNCH);
    return facade;
  }

  void settle() {
    if (auto facade = MTA4QC::sharedInstance()) facade->drain();
    platform::RunLoop::main().settle(0);
  }
  void advance(double seconds) {
    device_.advance(seconds);
    settle();
  }

  std::filesystem::path database() const { return app_->directories().documents() / MTA4QCStore::kFileName; }
  std::shared_ptr<platform::UserDefaults> defaults() const { return app_->standardUserDefaults(); }

  // The rows' contents as the database holds them, read with SQLite directly.
  std::vector<std::string> storedContents() const {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      ADD_FAILURE() << "cannot open " << database();
      return out;
    }
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select content from events order by event_id", -1, &stmt, nullptr);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  static platform::Value Parse(const std::string& text) {
    auto parsed = platform::ParseJSON(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : platform::Value();
  }

  platform::TestDevice device_;
  std::shared_ptr<platform::Application> app_;
  std::shared_ptr<peers::TencentStatsService> stats_;
};

}  // namespace orvik::qq::testing

#endif  // ORVIK_TESTS_BRIDGES_QQ_REPORTING_REPORTING_FIXTURE_H_
