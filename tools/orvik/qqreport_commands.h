// The QQ bridge's usage reporting as a script drives it: custom
// events into the running app's reporting, its strategy, a send of what is
// stored, and a look at the store. The Tencent statistics endpoint on the
// other side is the peer "qqstats" (peer_commands.h).
#ifndef ORVIK_TOOLS_ORVIK_QQREPORT_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_QQREPORT_COMMANDS_H_

#include <vector>

#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// qqreport.
void AddQQReportCommands(CommandRegistry& registry);

// The demo's road: events sent at once on Wi-Fi, stored on a mobile network
// and when the endpoint fails, then sent in a compressed batch, each upload
// deciphered by the loopback endpoint.
std::vector<DemoRoad> QQReportDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_QQREPORT_COMMANDS_H_
