// The `file` script commands: upload a file from the host through the app's
// upload engine to one of the three stores, with a progress bar on a
// terminal (progress events in the trace otherwise), and cancel it; and the
// demo's road through a block upload that survives a failing block.
#ifndef ORVIK_TOOLS_ORVIK_FILE_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_FILE_COMMANDS_H_

#include <vector>

#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// file upload PATH [type 0|1|2] [background] [cancel-at PERCENT], file cancel.
void AddFileCommands(CommandRegistry& registry);
std::vector<DemoRoad> FileDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_FILE_COMMANDS_H_
