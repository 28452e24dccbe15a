/*
 * Keeps the run's ordered state reporters and the process-wide table of starters. shared() builds
 * that table once by calling the peer and cloud registration functions. start() runs the starters
 * for the requested peers in option order, then the embedded cloud, and returns the first failure.
 */
#include "tools/orvik/run_context.h"

#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/peer_commands.h"

namespace orvik::cli {

platform::Error CliError(const std::string& message) {
  return platform::Error::WithMessage("orvik", 1, message);
}

// An existing key is replaced where it stands, so it keeps its place in the `show json` order;
// only a new key is appended.
void RunContext::setStateReporter(const std::string& key, StateReporter reporter) {
  for (auto& [k, r] : reporters_) {
    if (k == key) {
      r = std::move(reporter);
      return;
    }
  }
  reporters_.emplace_back(key, std::move(reporter));
}

RunServices& RunServices::shared() {
  static RunServices services = [] {
    RunServices built;
    RegisterPeerApps(built);
    RegisterCloudBackend(built);
    return built;
  }();
  return services;
}

void RunServices::registerPeer(const std::string& name, Starter starter) {
  peers_[name] = std::move(starter);
}

void RunServices::registerEmbeddedCloud(Starter starter) { embeddedCloud_ = std::move(starter); }

platform::Status RunServices::start(RunContext& context) const {
  for (const auto& name : context.options.peers) {
    auto it = peers_.find(name);
    if (it == peers_.end())
      return CliError("the simulated " + name + " app is not available in this build");
    if (auto started = it->second(context); !started.ok()) return started;
  }
  if (context.options.cloud == "embedded") {
    if (!embeddedCloud_)
      return CliError("the embedded cloud backend is not available in this build");
    if (auto started = embeddedCloud_(context); !started.ok()) return started;
  }
  return platform::Status::OK();
}

}  // namespace orvik::cli
