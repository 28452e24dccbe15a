// The simulated peer apps a run can bring up (`--peers`) and the `peer`
// command that steers them: `peer NAME WORDS...` hands the words to the
// peer started under NAME.
#ifndef ORVIK_TOOLS_ORVIK_PEER_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_PEER_COMMANDS_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/command_registry.h"
#include "tools/orvik/run_context.h"

namespace orvik::cli {

// What a started peer leaves in RunContext::services under "peer.<name>";
// the function keeps the peer alive for the run.
struct PeerControl {
  std::function<platform::Status(const std::vector<std::string>& words)> runCommand;
  std::string help;  // the peer's command lines, printed by `peer NAME help`
};

// Registers the starter of every peer app this build has.
void RegisterPeerApps(RunServices& services);
// Adds `peer NAME WORDS...` (and `peer NAME help`).
void AddPeerCommands(CommandRegistry& registry);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_PEER_COMMANDS_H_
