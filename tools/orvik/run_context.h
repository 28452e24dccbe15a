// Everything one `orvik run` (or the demo) works with: the options it was
// started with, the device and the app under test, the clock, and where output
// goes. Commands read and change it; later parts of the command line keep the
// things they start (peer apps, the cloud backend, the app's screens) here.
#ifndef ORVIK_TOOLS_ORVIK_RUN_CONTEXT_H_
#define ORVIK_TOOLS_ORVIK_RUN_CONTEXT_H_

#include <any>
#include <filesystem>
#include <functional>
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
#include "tools/orvik/value_json.h"

namespace orvik::cli {

class CommandRegistry;

enum class ClockKind { kManual, kSystem };

// The peer apps a run can be asked for, in the order they start.
inline const std::vector<std::string> kKnownPeers = {"wechat", "qq", "weibo"};

struct RunOptions {
  std::filesystem::path appDirectory;
  std::optional<std::filesystem::path> deviceDirectory;  // temporary when absent
  std::optional<std::string> siteURL;                    // the app's own site when absent
  // "none", "embedded" or the backend's URL; absent: the run's default.
  std::optional<std::string> cloud;
  std::vector<std::string> peers;  // names from kKnownPeers, no repeats
  std::optional<std::string> script;  // a file or "-" (standard input)
  std::optional<std::filesystem::path> tracePath;
  std::optional<ClockKind> clock;  // absent: manual for scripts, system at the prompt
};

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

  // Members of `show json` beyond the device's own ("clock", "network",
  // "systemVersion", "badge"), in order. "alerts" and "screen" start empty
  // and are replaced by the parts that own alerts and windows.
  using StateReporter = std::function<Json(RunContext&)>;
  void setStateReporter(const std::string& key, StateReporter reporter);
  const std::vector<std::pair<std::string, StateReporter>>& stateReporters() const {
    return reporters_;
  }

  // Objects that later parts keep for the length of the run, by name
  // ("peer.wechat", "cloud.server", ...). Destroyed with the context.
  std::map<std::string, std::any> services;

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::pair<std::string, StateReporter>> reporters_ = {
      {"alerts", [](RunContext&) { return Json::array(); }},
      {"screen", [](RunContext&) { return Json(nullptr); }},
  };
};

// Starters for what a run can be asked to bring up beside the app. A peer
// name or the embedded backend with no starter is refused with a clear
// error rather than ignored.
class RunServices {
 public:
  using Starter = std::function<platform::Status(RunContext&)>;
  // The process's services, with every starter this build has.
  static RunServices& shared();

  void registerPeer(const std::string& name, Starter starter);
  void registerEmbeddedCloud(Starter starter);
  bool hasPeer(const std::string& name) const { return peers_.count(name) > 0; }

  // Starts the peers and the cloud backend the options ask for.
  platform::Status start(RunContext& context) const;

 private:
  std::map<std::string, Starter> peers_;
  Starter embeddedCloud_;
};

// One error line for the command line's own failures.
platform::Error CliError(const std::string& message);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_RUN_CONTEXT_H_
