// The `im` commands: one realtime session of the app (open, watch, send,
// close), its events printed as lines and traced; and the demo's road of two
// peers exchanging direct messages through the local backend.
#ifndef ORVIK_TOOLS_ORVIK_IM_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_IM_COMMANDS_H_

#include <vector>

#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

void AddImCommands(CommandRegistry& registry);
std::vector<DemoRoad> ImDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_IM_COMMANDS_H_
