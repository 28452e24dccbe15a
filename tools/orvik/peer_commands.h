// The simulated peer apps a run can bring up (`--peers`) and the `peer`
// command that steers them: `peer NAME WORDS...` hands the words to the
// peer started under NAME.
#ifndef ORVIK_TOOLS_ORVIK_PEER_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_PEER_COMMANDS_H_

#include "platform/foundation/error.h"
#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// Install the simulated app on the run's device and keep it in the run's
// services under its name.
platform::Status StartWeChatPeer(RunContext& context);
platform::Status StartWeiboPeer(RunContext& context);
// Adds `peer NAME WORDS...` (and `peer NAME help`).
void AddPeerCommands(CommandRegistry& registry);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_PEER_COMMANDS_H_
