// The QQ bridge's usage reporting: events stored and then sent (custom
// events through the reporting's queue into its SQLite store, then the
// stored batches packed, enciphered and posted to the statistics endpoint on
// loopback, then deleted), beside what the same work costs at its plainest
// in the same run: raw prepared SQLite inserts of the same rows into a table
// of the same layout (one statement each, as the store runs them, with the
// store's database settings: write-ahead log, synchronous NORMAL) and one plain libcurl POST of all of them as one body
// to the same endpoint. The last line gives the reporting's rate as a
// fraction of the plain one.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridges/qq/reporting/mta4qc.h"
#include "bridges/qq/reporting/mta4qc_build_settings.h"
#include "bridges/qq/reporting/mta4qc_store.h"
#include "bridges/qq/reporting/mta4qc_upload_coding.h"
#include "platform/device/test_device.h"
#include "platform/runtime/run_loop.h"
#include "tools/peers/tencent_stats_service.h"

namespace orvik::qq {

namespace {

constexpr int kEvents = 300;

// Aborts, because every later step depends on the set-up and checks before it.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "qq_reporting_bench: %s\n", why.c_str());
  std::abort();
}

// Everything shared by both sides is built once, in order: the device on Wi-Fi, the stats service
// to receive posts, the reporting started against it, then the baseline database and the curl
// handle.
struct Rig {
  Rig() {
    app = device.installApp(platform::TestDevice::AppInfo("com.orvik.bench", {"tencent100371282"}, "Bench"));
    if (!device.device().setNetworkState(platform::NetworkState::kWifi).ok()) Fail("no network");
    auto started = peers::TencentStatsService::Start(device.devicePtr());
    if (!started.ok()) Fail(started.error().localizedDescription());
    stats = *started;
    MTA4QCConfig::getInstance()->setSmartReporting(false);
    MTA4QC::start4QQConnect("100371282");
    facade = MTA4QC::sharedInstance();
    if (!facade) Fail("the reporting did not start");
    MTA4QCConfig::getInstance()->setReportStrategy(MTA4QC_STRATEGY_APP_LAUNCH);
    // Sends and drains whatever the start left stored, so the warm-up below begins with an empty
    // store.
    facade->drain();
    facade->sendStoredEvents(-1);
    facade->drain();
    // The rows the reporting stores, for the plain side.
    track();
    // The warm-up round's stored rows are read back, so the plain side inserts exactly the content
    // strings the store wrote. A count other than kEvents means the store was not empty before it.
    for (const auto& row : facade->store()->allEvents()) rows.push_back(row.content);
    if (rows.size() != static_cast<size_t>(kEvents)) Fail("the warm-up stored " + std::to_string(rows.size()));
    // Sends the warm-up rows away, so the first timed round also starts with an empty store.
    facade->sendStoredEvents(-1);
    facade->drain();
    // The plain POST's body is packed and enciphered here, once, from the same rows and with the
    // reporting's key. That work is therefore outside the plain side's timing.
    body = MTA4QCUploadCoding::encode(MTA4QCUploadCoding::batchText(rows), MTA4QCBuildSettings::reportingKey());

    baselineFile = app->directories().documents() / "baseline.db";
    if (sqlite3_open(baselineFile.c_str(), &baseline) != SQLITE_OK) Fail("baseline database");
    // The store's own database settings.
    sqlite3_exec(baseline, MTA4QCStore::kJournalMode, nullptr, nullptr, nullptr);
    sqlite3_exec(baseline, MTA4QCStore::kSynchronous, nullptr, nullptr, nullptr);
    // Same columns as the store's events table, so each row costs the same kind of insert.
    sqlite3_exec(baseline,
                 "create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                 "content TEXT, status INTEGER, send_count INTEGER, ts INTEGER)",
                 nullptr, nullptr, nullptr);
    // Prepared once and reset for each row, like the store's one statement per row.
    sqlite3_prepare_v2(baseline, "insert into events(content, status, send_count,ts) values(?, ?, ?, ?)", -1,
                       &insert, nullptr);
    // One easy handle for all rounds. curl_easy_reset clears its options but keeps its open
    // connections.
    curl = curl_easy_init();
  }
  ~Rig() {
    curl_easy_cleanup(curl);
    // The statement is finalized before its database is closed, since sqlite3_close refuses while
    // statements remain.
    sqlite3_finalize(insert);
    sqlite3_close(baseline);
    facade.reset();
    app->endProcess();
  }

  // Queues 300 custom events whose titles hold quotes, an apostrophe and non-ASCII text, then
  // drains so every event has reached the store.
  void track() {
    for (int i = 0; i < kEvents; ++i) {
      facade->trackCustomEvent("read", std::nullopt,
                               platform::Dictionary{{"i", static_cast<int64_t>(i)},
                                                    {"page", "https://bbs.example.com/t/" + std::to_string(i)},
                                                    {"title", "Orvik 社区 it's \"news\""}});
    }
    facade->drain();
  }

  platform::TestDevice device;
  std::shared_ptr<platform::Application> app;
  std::shared_ptr<peers::TencentStatsService> stats;
  std::shared_ptr<MTA4QC> facade;
  std::vector<std::string> rows;
  MTA4QCUploadBody body;
  std::filesystem::path baselineFile;
  sqlite3* baseline = nullptr;
  sqlite3_stmt* insert = nullptr;
  CURL* curl = nullptr;
};

Rig* rig = nullptr;
// Accumulated over all timed rounds and read by main after the run, for the final rate line.
double reportingSeconds = 0, plainSeconds = 0;
int64_t reportingEvents = 0, plainEvents = 0;

using Clock = std::chrono::steady_clock;

// Times storing, sending and draining with a steady clock and hands that time to the benchmark as
// manual time. Afterwards the store must be empty and the service must have received exactly 300
// new events, so a dropped event aborts the run instead of raising the rate.
void BM_ReportingStoreAndSend(benchmark::State& state) {
  for (auto _ : state) {
    const size_t before = rig->stats->events().size();
    const auto start = Clock::now();
    rig->track();
    rig->facade->sendStoredEvents(-1);
    rig->facade->drain();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (rig->facade->store()->storedCount() != 0 || rig->stats->events().size() != before + kEvents)
      Fail("the reporting did not store and send every event");
    reportingSeconds += seconds;
    reportingEvents += kEvents;
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_RawInsertsAndOnePost(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(rig->stats->port()) + MTA4QCBuildSettings::kUploadPath;
  for (auto _ : state) {
    // Emptying the table happens before the clock starts, so each round inserts into an empty
    // table.
    sqlite3_exec(rig->baseline, "delete from events", nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    for (const auto& content : rig->rows) {
      sqlite3_reset(rig->insert);
      // SQLITE_STATIC is enough because the strings live in the rig for the whole run.
      sqlite3_bind_text(rig->insert, 1, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
      sqlite3_bind_int(rig->insert, 2, 1);
      sqlite3_bind_int(rig->insert, 3, 0);
      // Each row gets a status of 1, a send count of 0 and one fixed timestamp.
      sqlite3_bind_int64(rig->insert, 4, 1767229200);
      if (sqlite3_step(rig->insert) != SQLITE_DONE) Fail("baseline insert");
    }
    curl_easy_reset(rig->curl);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: json");
    headers = curl_slist_append(headers, ("Content-Encoding: " + rig->body.contentEncoding).c_str());
    // An empty Expect header stops libcurl from waiting for a 100-continue answer before sending
    // the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(rig->curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(rig->curl, CURLOPT_HTTPHEADER, headers);
    // libcurl does not copy POSTFIELDS. The body stays alive in the rig.
    curl_easy_setopt(rig->curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(rig->body.body.data()));
    curl_easy_setopt(rig->curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rig->body.body.size()));
    curl_easy_setopt(rig->curl, CURLOPT_WRITEFUNCTION, &Discard);
    // Bypasses any proxy set in the environment, so the POST goes straight to loopback.
    curl_easy_setopt(rig->curl, CURLOPT_NOPROXY, "*");
    long status = 0;
    // If the transfer fails, status stays 0, and the check below aborts with "answered 0".
    if (curl_easy_perform(rig->curl) == CURLE_OK) curl_easy_getinfo(rig->curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (status != 200) Fail("the plain POST was answered " + std::to_string(status));
    plainSeconds += seconds;
    plainEvents += kEvents;
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// Six rounds each, reporting first. Manual time makes only the measured span count.
BENCHMARK(BM_ReportingStoreAndSend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_RawInsertsAndOnePost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

}  // namespace orvik::qq

// Arguments are checked before the rig is built, so a bad command line exits without the set-up.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orvik::qq::Rig rig;
  orvik::qq::rig = &rig;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using namespace orvik::qq;
  // Printed only when both sides ran, since a filter may select one. For example, 1800 events in
  // 0.9 s give 2000/s, and 1800 in 0.3 s give 6000/s: 0.33x.
  if (reportingEvents > 0 && plainEvents > 0) {
    const double reportingRate = reportingEvents / reportingSeconds;
    const double plainRate = plainEvents / plainSeconds;
    std::printf("events stored and sent: %.0f/s by the reporting, %.0f/s by raw inserts and one POST: %.2fx\n",
                reportingRate, plainRate, reportingRate / plainRate);
  }
  orvik::qq::rig = nullptr;
  return 0;
}
