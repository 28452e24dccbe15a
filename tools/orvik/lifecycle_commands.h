// The app's life as the phone drives it: activation, background, foreground,
// and the end of its process (a new launch then starts it on the same device).
#ifndef ORVIK_TOOLS_ORVIK_LIFECYCLE_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_LIFECYCLE_COMMANDS_H_

#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// activate, background, foreground, terminate.
void AddLifecycleCommands(CommandRegistry& registry);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_LIFECYCLE_COMMANDS_H_
