// Where the command line is put together: which commands a script can give
// and under which heading `help` lists them, which roads the demo runs, and
// how the things a run brings up beside the app are started. A new command,
// road or service is written in its own file and named here, and nowhere
// else.
#ifndef ORVIK_TOOLS_ORVIK_COMPOSITION_H_
#define ORVIK_TOOLS_ORVIK_COMPOSITION_H_

#include <vector>

#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// Every command this build has, by area.
CommandRegistry DefaultCommands();
// The demo's roads, in the order they run.
std::vector<DemoRoad> DemoRoads();
// The peers, the embedded cloud backend and the site server this build has.
ServiceStarters DefaultServiceStarters();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_COMPOSITION_H_
