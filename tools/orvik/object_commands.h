// The `object` commands: create, change, save, fetch and delete a cloud
// object of any class through the app's cloud client, one JSON line each.
#ifndef ORVIK_TOOLS_ORVIK_OBJECT_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_OBJECT_COMMANDS_H_

#include "tools/orvik/command_registry.h"

namespace orvik::cli {

void AddObjectCommands(CommandRegistry& registry);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_OBJECT_COMMANDS_H_
