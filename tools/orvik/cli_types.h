// The few types every part of the command line shares: where output goes, the
// options of a run, the run itself with what it keeps going beside the app,
// and the demo's roads. Everything here is plain data or a thin helper, so
// that any file of the command line can include it without pulling in the
// parts that build on it.
#ifndef ORVIK_TOOLS_ORVIK_CLI_TYPES_H_
#define ORVIK_TOOLS_ORVIK_CLI_TYPES_H_

#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/application.h"
#include "platform/device/device.h"
#include "platform/foundation/error.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/trace.h"
#include "tools/orvik/value_json.h"

namespace orvik {
class AVObject;
}  // namespace orvik
namespace platform {
class LoopbackServer;
class WebPagePainter;
}
namespace orvik::peers {
class TencentStatsService;
class TencentWebServices;
class WeiboWebServices;
}

namespace orvik::cli {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // Whether `in` is a person at a terminal (then `run` without --script
  // prompts instead of reading a script).
  bool interactive = false;
};

enum class ClockKind { kManual, kSystem };

// The peer apps a run can be asked for, in the order they start.
inline const std::vector<std::string> kKnownPeers = {"wechat", "qq", "weibo"};

struct RunOptions {
  std::filesystem::path appDirectory;
  std::optional<std::filesystem::path> deviceDirectory;  // temporary when absent
  // The site the app shows instead of its own: an address, or a folder
  // served on loopback (at most one of the two).
  std::optional<std::string> siteURL;
  std::optional<std::filesystem::path> siteFolder;
  // "none", "embedded" or the backend's URL. Embedded by default, so that a
  // first launch talks to a real backend instead of failing to connect.
  std::string cloud = "embedded";
  std::vector<std::string> peers;  // names from kKnownPeers, no repeats
  std::optional<std::string> script;  // a file or "-" (standard input)
  std::optional<std::filesystem::path> tracePath;
  std::optional<ClockKind> clock;  // absent: manual for scripts, system at the prompt
};

class RunContext;
class CommandRegistry;

// What a started peer app offers the `peer` command; it keeps the peer alive
// for the run.
struct PeerControl {
  std::function<platform::Status(const std::vector<std::string>& words)> runCommand;
  std::string help;  // the peer's command lines, printed by `peer NAME help`
  // A peer whose commands print (the statistics endpoint's `show`) gives
  // this instead of runCommand.
  std::function<platform::Status(const std::vector<std::string>& words, std::ostream& out)>
      runPrintingCommand;
};

// Defined by the parts that start them; the run only holds and ends them.
struct CloudSession;
struct AppSession;

// What a run keeps going beside the app. Ended by `clear` (and with the
// context) in an order that lets the app finish with its servers still up.
struct RunServices {
  std::map<std::string, PeerControl> peers;  // by the name given to --peers
  std::shared_ptr<CloudSession> cloud;       // the configured cloud client (and backend)
  std::shared_ptr<AppSession> app;           // the launched app
  // The site served for the app. It outlives the app's process, so that a
  // relaunch shows the same site at the same address.
  std::shared_ptr<platform::LoopbackServer> site;
  // The Tencent web services the QQ bridge calls, with the device's routes
  // to them; up for every run, so that no run reaches the real services.
  std::shared_ptr<peers::TencentWebServices> tencentWeb;
  // The Weibo web services the Weibo bridge calls without the Weibo app
  // (authorisation page, status updates), likewise up for every run.
  std::shared_ptr<peers::WeiboWebServices> weiboWeb;
  // The Tencent statistics endpoint the QQ bridge's usage reporting uploads
  // to, with the device's route to it; up for every run beside tencentWeb,
  // steered as the peer "qqstats".
  std::shared_ptr<peers::TencentStatsService> tencentStats;
  std::shared_ptr<AVObject> object;  // the object the `object` commands work on
  // Draws the page in pictures of the screen; made on the first picture.
  std::shared_ptr<platform::WebPagePainter> pagePainter;
  // Whether the first picture asked for it already (a run without a browser
  // says so once, not at every picture).
  bool pagePainterAsked = false;

  void clear();
  ~RunServices() { clear(); }
};

// How the things a run can be asked to bring up beside the app are started.
// A peer name or the embedded backend with no starter is refused with a
// clear error rather than ignored.
struct ServiceStarters {
  using Starter = std::function<platform::Status(RunContext&)>;
  std::map<std::string, Starter> peers;
  Starter embeddedCloud;
  // The loopback stand-ins of the services the bridges call by their real
  // host names; started for every run, before anything else.
  Starter webServices;
  // Serves a site folder on loopback (the example app's demo site).
  std::function<platform::Result<std::shared_ptr<platform::LoopbackServer>>(
      const std::filesystem::path& folder)>
      serveSite;
  // Makes the page painter of pictures of the screen (a browser engine);
  // none, or null from it, draws the page's title and address instead.
  // Asked only when a picture is taken, so other runs never start it.
  std::function<std::shared_ptr<platform::WebPagePainter>(RunContext&)> pagePainter;

  // Starts the web services, then the peers and the cloud backend the run's
  // options ask for.
  platform::Status start(RunContext& context) const;
  platform::Status startWebServices(RunContext& context) const;
};

// Everything one `orvik run` (or the demo) works with: the options it was
// started with, the device and the app under test, the clock, what it keeps
// going, and where output goes.
class RunContext {
 public:
  RunContext(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

  RunOptions options;
  ClockKind clockKind = ClockKind::kManual;
  std::shared_ptr<platform::Clock> clock;
  std::shared_ptr<platform::Device> device;
  std::shared_ptr<platform::Application> application;
  bool quitRequested = false;
  // The commands of the running engine (for `help`); set by the engine.
  const CommandRegistry* commands = nullptr;
  ServiceStarters starters;
  RunServices services;

  // Members of `show json` beyond the device's own ("clock", "network",
  // "systemVersion", "badge"), in order. "alerts" and "screen" start empty
  // and are replaced by the parts that own alerts and windows.
  using StateReporter = std::function<Json(RunContext&)>;
  void setStateReporter(const std::string& key, StateReporter reporter);
  const std::vector<std::pair<std::string, StateReporter>>& stateReporters() const {
    return reporters_;
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::pair<std::string, StateReporter>> reporters_ = {
      {"alerts", [](RunContext&) { return Json::array(); }},
      {"screen", [](RunContext&) { return Json(nullptr); }},
  };
};

// What the demo's roads share: the run (device, app, output) and every trace
// event so far, for roads that check what was observable.
struct DemoContext {
  RunContext& run;
  std::filesystem::path examples;
  std::vector<platform::TraceEvent> events;
  // Prints one line of what the road saw.
  void say(const std::string& line);
  // Keeps a picture of the screen as the road's key screen (`demo --keep`);
  // does nothing when the demo keeps nothing.
  std::function<void(const std::string& name)> keyScreen = [](const std::string&) {};
  // The events of one kind seen since `from` (an index into `events`).
  std::vector<platform::TraceEvent> eventsSince(size_t from, const std::string& kind) const;
};

// One of the system's main roads, run by `orvik demo`. A broken road is
// reported and the others still run.
struct DemoRoad {
  std::string name;
  std::function<platform::Status(DemoContext&)> run;
};

// One error line for the command line's own failures.
platform::Error CliError(const std::string& message);
// A failed status as one of the command line's errors, "what: reason";
// success passes through.
platform::Status WithReason(const std::string& what, platform::Status status);

// The example app bundle and site: ORVIK_EXAMPLES_DIR when set, else the
// source tree's examples/ this program was built from, else (that tree moved
// or gone) the first examples/ holding an app found in the folders above
// this program.
std::filesystem::path ExamplesDirectory();

// The demo site that ships beside an app bundle: the folder "site" next to
// the bundle's folder (examples/site beside examples/app), wherever the two
// were checked out or copied. Absent when there is none.
std::optional<std::filesystem::path> SiteBesideBundle(const std::filesystem::path& bundle);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_CLI_TYPES_H_
