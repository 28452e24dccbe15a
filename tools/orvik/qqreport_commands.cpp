/*
 * Implements the qqreport script command and a demo road on top of the app's usage-reporting
 * facade. Each QQReport verb checks its words first, then gets the facade through Reporting, which
 * requires a running app and lets the launch settle. It then records events, starts a send,
 * changes the strategy or smart flag on the config singleton, or prints the store through Show.
 * Verbs that read results call drain first, so queued work is already in the store and counters.
 * ReportingRoad drives the same facade while switching the device's network and forcing failures
 * on the stats peer, and it puts the original network back on its success path and in its fail
 * helper.
 */
#include "tools/orvik/qqreport_commands.h"

#include <charconv>

#include "bridges/qq/reporting/mta4qc.h"
#include "bridges/qq/reporting/mta4qc_store.h"
#include "platform/foundation/json.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/application_main.h"
#include "tools/orvik/app_commands.h"
#include "tools/peers/tencent_stats_service.h"

namespace orvik::cli {

using platform::Status;
using Args = std::vector<std::string>;

namespace {

constexpr const char* kUsage =
    "qqreport event ID [KEY=VALUE...] | qqreport events PREFIX N | qqreport send [N] | qqreport strategy N | "
    "qqreport smart on|off | qqreport show [json]";

// Accepts only a string that parses as an integer in full: "12x", "" and "+5" give nullopt, while
// "-3" parses to -3 and is left to each caller's range check.
std::optional<int64_t> ParseInteger(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

platform::Result<std::shared_ptr<qq::MTA4QC>> Reporting(const std::string& what) {
  // Checked before settling the run loop, so a command against a stopped app fails at once.
  if (!platform::LaunchedApplicationDelegate()) return CliError(what + ": the app is not running");
  // The reporting starts with the QQ registration, on a background queue of
  // the launch: let it get there.
  platform::RunLoop::main().settle(0);
  // Null here means the reporting never started, for either of the two reasons the error text
  // names.
  auto facade = qq::MTA4QC::sharedInstance();
  if (!facade)
    return CliError(what + ": the QQ usage reporting is not running (the app has no QQ application id, "
                           "or the bridge's policy switched it off)");
  return facade;
}

Json RowJSON(const qq::MTA4QCStore::Row& row) {
  // Parsing with exceptions off yields a discarded value on bad input, so a row whose content is
  // "{\"a\":1}" shows as an object, while content "abc" falls back to the raw string below.
  Json content = Json::parse(row.content, nullptr, false);
  return Json{{"event_id", row.eventId},
              {"status", row.status},
              {"send_count", row.sendCount},
              {"ts", row.ts},
              {"content", content.is_discarded() ? Json(row.content) : content}};
}

Status Show(RunContext& ctx, const std::shared_ptr<qq::MTA4QC>& facade, bool json) {
  // Drained first so that events tracked by earlier commands have reached the store and the
  // counters before they are read.
  facade->drain();
  const auto settings = qq::MTA4QCConfig::getInstance()->settings();
  const auto counters = facade->counters();
  const auto rows = facade->store()->allEvents();
  if (json) {
    Json stored = Json::array();
    for (const auto& row : rows) stored.push_back(RowJSON(row));
    Json out{{"appkey", facade->appkey()},
             {"statEnable", settings.statEnable},
             {"reportStrategy", settings.reportStrategy},
             {"smartReporting", settings.smartReporting},
             {"channel", settings.channel},
             {"database", facade->store()->file().string()},
             {"reported", counters.reported},
             {"uploads", counters.uploads},
             {"uploadFailures", counters.uploadFailures},
             {"eventsSent", counters.eventsSent},
             {"stored", stored}};
    ctx.out() << out.dump(2) << "\n";
    return Status::OK();
  }
  ctx.out() << "reporting   " << facade->appkey() << ", " << (settings.statEnable ? "on" : "off") << ", strategy "
            << settings.reportStrategy << (settings.smartReporting ? " (1 on Wi-Fi)" : "") << ", channel "
            << settings.channel << "\n";
  ctx.out() << "database    " << facade->store()->file().string() << "\n";
  // The successful upload count is uploads minus failures, for example 5 uploads with 1 failure
  // print "sent in 4 uploads, 1 failed uploads".
  ctx.out() << "events      " << counters.reported << " reported, " << counters.eventsSent << " sent in "
            << (counters.uploads - counters.uploadFailures) << " uploads, " << counters.uploadFailures
            << " failed uploads\n";
  ctx.out() << "stored      " << rows.size() << "\n";
  for (const auto& row : rows) {
    ctx.out() << "  " << row.eventId << " status " << row.status << " sent " << row.sendCount << "x ts " << row.ts
              << " " << row.content << "\n";
  }
  return Status::OK();
}

Status QQReport(RunContext& ctx, const Args& args) {
  const std::string& verb = args[0];
  if (verb == "event") {
    // An event needs its ID in args[1]; every word after it must be a property.
    if (args.size() < 2) return CliError("usage: " + std::string(kUsage));
    platform::Dictionary props;
    for (size_t i = 2; i < args.size(); ++i) {
      const size_t eq = args[i].find('=');
      // The split is at the first '=', so "a=b=c" sets key a to "b=c" and "k=" sets an empty
      // value, but "=x" has no key and is refused.
      if (eq == std::string::npos || eq == 0)
        return CliError("qqreport event: \"" + args[i] + "\" is not KEY=VALUE");
      props.set(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
    // The words are validated before the app is touched, so a malformed property fails even when
    // the app is not running.
    auto facade = Reporting("qqreport event");
    if (!facade.ok()) return facade.error();
    (*facade)->trackCustomEvent(args[1], std::nullopt,
                                props.empty() ? std::nullopt : std::optional<platform::Dictionary>(props));
    ctx.out() << "qqreport event " << args[1] << " reported\n";
    return Status::OK();
  }
  // Only the exact form "events PREFIX N" matches; other counts of words fall through to the usage
  // error at the end.
  if (verb == "events" && args.size() == 3) {
    auto n = ParseInteger(args[2]);
    if (!n || *n < 1 || *n > 100000) return CliError("qqreport events: \"" + args[2] + "\" is not a count (1 to 100000)");
    auto facade = Reporting("qqreport events");
    if (!facade.ok()) return facade.error();
    // Names are PREFIX followed by 1..N, for example prefix "p" and N 3 give p1, p2 and p3. The
    // drain after the loop lets all of them be handled before the message prints.
    for (int64_t i = 1; i <= *n; ++i) (*facade)->trackCustomEvent(args[1] + std::to_string(i), std::nullopt, std::nullopt);
    (*facade)->drain();
    ctx.out() << "qqreport events " << args[1] << "1.." << args[1] << *n << " reported\n";
    return Status::OK();
  }
  if (verb == "send") {
    // -1 is what goes to sendStoredEvents when no N is given; a given N must be 1 or more.
    int64_t count = -1;
    if (args.size() == 2) {
      auto n = ParseInteger(args[1]);
      if (!n || *n < 1) return CliError("qqreport send: \"" + args[1] + "\" is not a positive count");
      count = *n;
    } else if (args.size() > 2) {
      return CliError("usage: " + std::string(kUsage));
    }
    auto facade = Reporting("qqreport send");
    if (!facade.ok()) return facade.error();
    (*facade)->sendStoredEvents(count);
    (*facade)->drain();
    // Read after the drain, so the count reflects the send that was just started.
    ctx.out() << "qqreport: " << (*facade)->store()->storedCount() << " events left stored\n";
    return Status::OK();
  }
  if (verb == "strategy" && args.size() == 2) {
    auto n = ParseInteger(args[1]);
    // The accepted range here is 0 to 100, wider than the five strategies the help text lists.
    if (!n || *n < 0 || *n > 100) return CliError("qqreport strategy: \"" + args[1] + "\" is not a strategy");
    auto facade = Reporting("qqreport strategy");
    if (!facade.ok()) return facade.error();
    qq::MTA4QCConfig::getInstance()->setReportStrategy(static_cast<int>(*n));
    ctx.out() << "qqreport: strategy " << *n << "\n";
    return Status::OK();
  }
  // Any word other than on or off leaves this branch and ends in the usage error.
  if (verb == "smart" && args.size() == 2 && (args[1] == "on" || args[1] == "off")) {
    auto facade = Reporting("qqreport smart");
    if (!facade.ok()) return facade.error();
    qq::MTA4QCConfig::getInstance()->setSmartReporting(args[1] == "on");
    ctx.out() << "qqreport: smart reporting " << args[1] << "\n";
    return Status::OK();
  }
  // Accepts "show" alone or "show json"; the second word picks the JSON form in Show.
  if (verb == "show" && (args.size() == 1 || (args.size() == 2 && args[1] == "json"))) {
    auto facade = Reporting("qqreport show");
    if (!facade.ok()) return facade.error();
    return Show(ctx, *facade, args.size() == 2);
  }
  return CliError("usage: " + std::string(kUsage));
}

}  // namespace

void AddQQReportCommands(CommandRegistry& registry) {
  registry.add({"qqreport", kUsage,
                "the QQ bridge's usage reporting: a custom event (a word with = is a property), N events "
                "PREFIX1..PREFIXN, a send of "
                "the stored events, the report strategy (1 at once, 2 batch, 3 at launch, 4 Wi-Fi, 5 "
                "period), smart reporting (1 on Wi-Fi), the store",
                1, 64, QQReport});
}

// --- the demo's road ---------------------------------------------------------------------

namespace {

Status Broken(const std::string& why) { return CliError(why); }

// Falls back to "?" when the value cannot be written as JSON, so a message can still be built.
std::string Quoted(const platform::Value& value) {
  auto text = platform::WriteJSON(value);
  return text.ok() ? *text : std::string("?");
}

Status ReportingRoad(DemoContext& demo) {
  auto& run = demo.run;
  auto stats = run.services.tencentStats;
  if (!stats) return Broken("the run has no Tencent statistics endpoint");
  // The app is launched only when it is not already running, but the settle below runs in both
  // cases so the reporting has time to start.
  if (!platform::LaunchedApplicationDelegate()) {
    if (auto s = LaunchApp(run); !s.ok()) return s;
  }
  if (auto s = WaitUntilSettled(run); !s.ok()) return s;
  auto facade = qq::MTA4QC::sharedInstance();
  if (!facade) return Broken("the QQ usage reporting did not start with the app");
  auto store = facade->store();
  // Kept so both the fail helper and the success path can put the device back on the network it
  // started with.
  const auto network = run.device->networkState();
  // Drains the facade and then lets the main run loop settle, so an upload the drain starts has
  // reached the peer before the checks read it.
  auto settle = [&] {
    facade->drain();
    platform::RunLoop::main().settle(0);
  };
  // Every failure after the network changes goes through here, which restores the network and
  // clears forced failures on the peer with failNext(0).
  auto fail = [&](const std::string& why) {
    (void)run.device->setNetworkState(network);
    stats->failNext(0);
    return Broken(why);
  };

  // Wi-Fi: smart reporting sends every event at once.
  if (auto s = run.device->setNetworkState(platform::NetworkState::kWifi); !s.ok()) return s;
  settle();
  // This baseline lets the checks look only at uploads made by this step.
  size_t before = stats->uploads().size();
  facade->trackCustomEvent("share", std::nullopt,
                           platform::Dictionary{{"title", "Orvik 社区"}, {"note", "it's \"quoted\""}});
  settle();
  auto uploads = stats->uploads();
  // One new upload at least: the event's own upload, possibly followed by batches of what was
  // already stored.
  if (uploads.size() < before + 1) return fail("the event on Wi-Fi was not sent at once");
  // The event's own upload comes first; what was stored before follows it.
  const auto& first = uploads[before];
  // A missing batchText parses as "" and fails, so an upload without readable JSON counts as not
  // intact.
  auto batch = platform::ParseJSON(first.batchText.value_or(""));
  // The first new batch must hold exactly the one event, and its quoted note must arrive unchanged
  // after the round trip.
  if (!batch.ok() || !batch->isArray() || batch->asArray().size() != 1 ||
      batch->asArray()[0]["kv"]["note"] != platform::Value("it's \"quoted\""))
    return fail("the endpoint did not get the event intact");
  demo.say("on Wi-Fi the event went at once: " + std::to_string(first.body.size()) + " bytes, Content-Encoding " +
           first.contentEncoding + "; the endpoint deciphered " + Quoted(batch->asArray()[0]["kv"]));

  // A mobile network: strategy 5 keeps events for the daily send.
  if (auto s = run.device->setNetworkState(platform::NetworkState::kCellular); !s.ok()) return fail(s.error().localizedDescription());
  // The store may already hold rows from earlier steps, so counts are checked against this
  // baseline.
  const int64_t storedBefore = store->storedCount();
  for (int i = 1; i <= 12; ++i)
    facade->trackCustomEvent("page", std::nullopt, platform::Dictionary{{"n", static_cast<int64_t>(i)}});
  settle();
  // Exactly 12 more rows are expected; a send or a lost event would change the total.
  if (store->storedCount() != storedBefore + 12) return fail("the events on the mobile network were not stored");
  demo.say("on a mobile network (strategy 5, once a day) 12 events were stored in " +
           store->file().filename().string() + ": " + std::to_string(store->storedCount()) + " rows");

  // The endpoint fails: the event sent at once is kept.
  if (auto s = run.device->setNetworkState(platform::NetworkState::kWifi); !s.ok()) return fail(s.error().localizedDescription());
  // Makes the peer fail the next single upload; the check below expects it to answer 503.
  stats->failNext(1);
  before = stats->uploads().size();
  facade->trackCustomEvent("refresh", std::nullopt, std::nullopt);
  settle();
  uploads = stats->uploads();
  if (uploads.size() != before + 1 || uploads.back().status != 503) return fail("the endpoint did not fail as told");
  // storedBefore + 13 is the 12 page events plus the refresh whose upload failed.
  if (store->storedCount() != storedBefore + 13) return fail("the event whose upload failed was not stored");
  demo.say("the endpoint answered 503: the event was stored too (" + std::to_string(store->storedCount()) + " rows)");

  // Back: the next event goes at once and everything stored follows.
  before = stats->uploads().size();
  // Baseline for the peer's received events, used for the closing count.
  const size_t eventsBefore = stats->events().size();
  facade->trackCustomEvent("back", std::nullopt, std::nullopt);
  settle();
  uploads = stats->uploads();
  // A successful send on Wi-Fi must flush the whole store, the 12 page rows and the failed refresh
  // included.
  if (store->storedCount() != 0) return fail("stored events were left after a successful send");
  size_t compressed = 0;
  // Index before is the back event's own upload; only the batches after it (i > before) are
  // counted as compressed.
  for (size_t i = before; i < uploads.size(); ++i) {
    if (uploads[i].status != 200) return fail("an upload was refused: " + uploads[i].refusal.value_or("?"));
    if (i > before && uploads[i].compressed) ++compressed;
  }
  const auto& last = uploads.back();
  // uploads.size() - before - 1 is the number of batches that carried stored events, leaving out
  // the back event's own upload.
  demo.say("the next event went at once and the " + std::to_string(storedBefore + 13) + " stored ones followed in " +
           std::to_string(uploads.size() - before - 1) + " batch(es), " + std::to_string(compressed) +
           " of them compressed; the last: " + std::to_string(last.body.size()) + " bytes, Content-Encoding " +
           last.contentEncoding + ", " + std::to_string(last.batchText ? last.batchText->size() : 0) +
           " bytes of JSON, " + std::to_string(last.events) + " events");
  demo.say("the endpoint keeps " + std::to_string(stats->events().size() - eventsBefore) +
           " more events; the store is empty");
  (void)run.device->setNetworkState(network);
  return Status::OK();
}

}  // namespace

std::vector<DemoRoad> QQReportDemoRoads() {
  return {{"the QQ bridge's usage reporting to the Tencent statistics endpoint", ReportingRoad}};
}

}  // namespace orvik::cli
