/*
 * Registers the script commands event, page, crash and analytics, and supplies one demo road that
 * exercises them end to end. Event, page and crash act on the running app through its analytics
 * singleton, and each refuses with an error while no application delegate is launched. The
 * analytics command talks only to the embedded cloud server's store. Crash forks the run so that
 * only a child process dies, then ends the app in the parent. The demo road chains LaunchApp,
 * backgrounding, Crash and relaunch, and checks the store's record counts before and after.
 */
#include "tools/orvik/analytics_commands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "cloud/services/analytics/av_analytics.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/application_main.h"
#include "tools/cloud/analytics_endpoints.h"
#include "tools/cloud/cloud_server.h"
#include "tools/orvik/app_commands.h"
#include "tools/orvik/app_process.h"
#include "tools/orvik/cloud_commands.h"

namespace orvik::cli {

using platform::Status;
using Args = std::vector<std::string>;

namespace {

// Accepts only a whole base-10 integer with an optional minus sign, because from_chars must
// consume every character: "11" gives 11, while "", "+5", " 5" and "12x" give nullopt.
std::optional<int64_t> ParseInteger(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gates the commands that need the app on whether a launched application delegate exists; the
// error carries the command's name as its prefix.
Status RequireRunning(const std::string& what) {
  if (!platform::LaunchedApplicationDelegate()) return CliError(what + ": the app is not running");
  return Status::OK();
}

// event NAME [LABEL] [KEY=VALUE...]: a word with "=" is an attribute.
Status Event(RunContext& ctx, const Args& args) {
  if (auto s = RequireRunning("event"); !s.ok()) return s;
  std::optional<std::string> label;
  platform::Dictionary attributes;
  // args[0] is the event name, so the scan starts at the second word, and only that second word
  // may lack "=" and become the label. For "buy shop price=3" the label is "shop" and the
  // attributes are {price: "3"}; "buy price=3 shop" fails because "shop" is at index 2; "k=" sets
  // k to the empty string.
  for (size_t i = 1; i < args.size(); ++i) {
    auto eq = args[i].find('=');
    if (eq == std::string::npos) {
      if (label || i != 1) return CliError("event: \"" + args[i] + "\" is not KEY=VALUE");
      label = args[i];
    } else if (eq == 0) {
      return CliError("event: \"" + args[i] + "\" has no key");
    } else {
      attributes.set(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
  }
  // The label stays unset when none was given, the fixed values nullopt, 1 and 0 follow it, and a
  // null pointer goes in place of an empty attribute dictionary.
  AVAnalyticsImpl::sharedInstance()->addEvent_label_key_acc_du_attributes(
      args[0], label, std::nullopt, 1, 0, attributes.empty() ? nullptr : &attributes);
  ctx.out() << "event " << args[0] << " recorded\n";
  return Status::OK();
}

Status Page(RunContext& ctx, const Args& args) {
  if (auto s = RequireRunning("page"); !s.ok()) return s;
  // args[1] exists because the registry admits page with exactly two words; any first word other
  // than begin or end is a usage error, raised before anything is printed.
  if (args[0] == "begin") AVAnalytics::beginLogPageView(args[1]);
  else if (args[0] == "end") AVAnalytics::endLogPageView(args[1]);
  else return CliError("usage: page begin|end NAME");
  ctx.out() << "page " << args[1] << " " << (args[0] == "begin" ? "begun" : "ended") << "\n";
  return Status::OK();
}

void ThrowUncaught() { throw std::runtime_error("crash requested by the script"); }
// An exception leaving a noexcept function makes the C++ runtime call std::terminate, which aborts
// by default, so the exception form ends the child through that path.
void ThrowThroughNoexcept() noexcept { ThrowUncaught(); }

// Crash signal accepts only these signals; a parsed number outside the list, or a missing or extra
// word, gives the error below.
constexpr int kFatalSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE};

// The app's process dies, as it would on the phone; the run must survive it,
// so the crash happens in a child of the run (fork), which shares the
// device's files with it. The run then ends the app's process too: the next
// `launch` is the app's next launch, which delivers the crash record.
Status Crash(RunContext& ctx, const Args& args) {
  if (auto s = RequireRunning("crash"); !s.ok()) return s;
  int signal = 0;
  if (args[0] == "signal") {
    auto n = args.size() == 2 ? ParseInteger(args[1]) : std::nullopt;
    bool fatal = n && std::find(std::begin(kFatalSignals), std::end(kFatalSignals), *n) !=
                          std::end(kFatalSignals);
    if (!fatal) return CliError("crash signal: N must be one of 6, 4, 11, 8, 7, 13 (the fatal signals)");
    signal = static_cast<int>(*n);
  } else if (args[0] != "exception" || args.size() != 1) {
    return CliError("usage: crash exception|signal N");
  }
  // Lets pending main-loop work run before the fork so the child starts from a settled state, and
  // flushes the output so text buffered in the run is not copied into the child.
  platform::RunLoop::main().settle(0);
  ctx.out().flush();
  pid_t child = ::fork();
  if (child < 0) return CliError(std::string("crash: cannot start the crashing process: ") + std::strerror(errno));
  // The child is the process that dies: it raises the chosen signal, or sends an exception through
  // noexcept when signal is 0.
  if (child == 0) {
    if (signal) ::raise(signal);
    else ThrowThroughNoexcept();
    ::_exit(70);  // not reached
  }
  int status = 0;
  // Retries while waitpid is interrupted by a signal, so an interruption does not leave the
  // child's status unread.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Reports how the child ended; crash signal 11 is expected to print "ended by signal 11".
  if (WIFSIGNALED(status)) {
    ctx.out() << "crash: the app's process ended by signal " << WTERMSIG(status) << "\n";
  } else {
    ctx.out() << "crash: the app's process exited with status " << WEXITSTATUS(status) << "\n";
  }
  // Both are ended whatever way the child ended, so a later LaunchApp never finds the app still
  // running.
  EndApp(ctx);
  EndAppProcess(ctx);
  return Status::OK();
}

// server is null when the run has no embedded backend; each branch checks it only after validating
// its arguments, so a malformed command reports its usage error first.
Status Analytics(RunContext& ctx, const Args& args) {
  auto* server = EmbeddedCloudServer(ctx);
  if (args[0] == "policy") {
    if (args.size() != 2) return CliError("usage: analytics policy N");
    auto n = ParseInteger(args[1]);
    if (!n) return CliError("analytics policy: \"" + args[1] + "\" is not a number");
    if (!server) return CliError("analytics policy: the run has no embedded backend");
    // SetSendPolicy returns an error text on failure and nothing on success; the policy is written
    // with enable set to true, and as the message says it applies only from analytics' next start.
    if (auto e = cloud::SetSendPolicy(server->store(), {{"policy", *n}, {"enable", true}}, 0))
      return CliError("analytics policy: " + *e);
    ctx.out() << "send policy " << *n << " from the next start of analytics\n";
    return Status::OK();
  }
  if (args[0] == "show" && args.size() == 1) {
    if (!server) return CliError("analytics show: the run has no embedded backend");
    // Prints the counts, then one summary line per record; missing fields print as empty text, 0,
    // or an events count of 0, through the json value() defaults.
    auto sessions = server->store().list(cloud::kAnalyticsSessionClass);
    auto crashes = server->store().list(cloud::kAnalyticsCrashClass);
    ctx.out() << "sessions " << sessions.size() << "\n";
    for (const auto& s : sessions) {
      ctx.out() << "  session channel " << s.data["device"].value("channel", "") << " duration "
                << s.data["events"]["terminate"].value("duration", 0) << " ms, events "
                << s.data["events"].value("event", nlohmann::json::array()).size() << "\n";
    }
    ctx.out() << "crashes " << crashes.size() << "\n";
    for (const auto& c : crashes) {
      ctx.out() << "  crash " << c.data.value("type", "") << ": " << c.data.value("reason", "")
                << " build " << c.data.value("build_uuid", "") << "\n";
    }
    return Status::OK();
  }
  return CliError("usage: analytics policy N | analytics show");
}

}  // namespace

// The two numbers after the help text are the minimum and maximum word counts after the command
// name; event admits up to 64, a name, a label and 62 attributes.
void AddAnalyticsCommands(CommandRegistry& registry) {
  registry.add({"event", "event NAME [LABEL] [KEY=VALUE...]", "record an analytics event", 1, 64,
                Event});
  registry.add({"page", "page begin|end NAME", "begin or end a page view", 2, 2, Page});
  registry.add({"crash", "crash exception|signal N",
                "the app's process dies by an uncaught exception or a fatal signal", 1, 2, Crash});
  registry.add({"analytics", "analytics policy N | analytics show",
                "the embedded backend's send policy; the records it holds", 1, 2, Analytics});
}

// --- the demo's road ---------------------------------------------------------------------

namespace {

// Each stage checks its own result and returns a CliError naming what went wrong, and nothing
// after a failing stage runs.
Status AnalyticsRoadSteps(DemoContext& demo) {
  auto& run = demo.run;
  // Starts the embedded backend when the run has none, since every check of the road reads its
  // store.
  if (!run.services.cloud) {
    if (auto s = StartEmbeddedCloud(run); !s.ok()) return s;
  }
  auto* server = EmbeddedCloudServer(run);
  if (!server) return CliError("the analytics road needs the embedded backend");
  // An app left running by an earlier step is ended first, so any record its ending produces is
  // already in the counts taken next.
  if (platform::LaunchedApplicationDelegate()) {
    EndApp(run);
    EndAppProcess(run);
  }
  size_t sessionsBefore = server->store().list(cloud::kAnalyticsSessionClass).size();
  size_t crashesBefore = server->store().list(cloud::kAnalyticsCrashClass).size();
  // First launch: one event is recorded, then the app spends 25 seconds in the background and 3 in
  // the foreground before it is ended.
  if (auto s = LaunchApp(run); !s.ok()) return s;
  platform::RunLoop::main().settle(0);
  AVAnalytics::event_label("demo", "road");
  if (auto s = platform::BackgroundApplication(); !s.ok()) return s;
  platform::RunLoop::main().runFor(25);
  if (auto s = platform::ForegroundApplication(); !s.ok()) return s;
  platform::RunLoop::main().runFor(3);
  EndApp(run);
  EndAppProcess(run);
  auto sessions = server->store().list(cloud::kAnalyticsSessionClass);
  // The background split must yield exactly two new session records: with 3 sessions before, the
  // store must hold 5, and the message reports the difference found.
  if (sessions.size() != sessionsBefore + 2)
    return CliError("expected two new session records, found " +
                    std::to_string(sessions.size() - sessionsBefore));
  // Only the new records, from index sessionsBefore on, are checked, which relies on list
  // returning older records first.
  for (size_t i = sessionsBefore; i < sessions.size(); ++i) {
    const auto& d = sessions[i].data;
    if (d["device"].value("channel", "") != "iw") return CliError("a session without channel iw");
    demo.say("session of " + std::to_string(d["events"]["terminate"].value("duration", 0)) +
             " ms, channel iw, " +
             std::to_string(d["events"].value("event", nlohmann::json::array()).size()) + " events");
  }

  if (auto s = LaunchApp(run); !s.ok()) return s;
  platform::RunLoop::main().settle(0);
  // This launch exists only to be crashed with signal 11; the launch after it is the one that
  // delivers the crash record to the backend.
  if (auto s = Crash(run, {"signal", "11"}); !s.ok()) return s;
  if (auto s = LaunchApp(run); !s.ok()) return s;
  platform::RunLoop::main().settle(0);
  auto crashes = server->store().list(cloud::kAnalyticsCrashClass);
  // Exactly one new crash record is expected, and the newest, taken as the last listed, must carry
  // a non-empty stack trace.
  if (crashes.size() != crashesBefore + 1) return CliError("the crash record did not reach the backend");
  const auto& c = crashes.back().data;
  std::string stack = c.value("stack_trace", "");
  if (stack.empty()) return CliError("the crash record has no stack");
  // Stack lines are counted as newlines plus one, so "a\nb" counts 2 and a trace ending in a
  // newline counts one extra.
  demo.say("crash by signal 11 reported at the next launch: " + c.value("reason", "") + ", " +
           std::to_string(std::count(stack.begin(), stack.end(), '\n') + 1) + " stack lines, build " +
           c.value("build_uuid", ""));
  EndApp(run);
  EndAppProcess(run);
  return Status::OK();
}

}  // namespace

// One road, whose title sums up the steps AnalyticsRoadSteps runs.
std::vector<DemoRoad> AnalyticsDemoRoads() {
  return {{"analytics: sessions around a 25 s background, a crash by signal 11", AnalyticsRoadSteps}};
}

}  // namespace orvik::cli
