// The device's commands: time (advance, wait), network, open, show,
// pasteboard, system-version.
#ifndef ORVIK_TOOLS_ORVIK_DEVICE_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_DEVICE_COMMANDS_H_

#include "tools/orvik/command_registry.h"

namespace orvik::cli {

void AddDeviceCommands(CommandRegistry& registry);

// The state `show json` prints: "clock", "network", "systemVersion", "badge",
// then the context's state reporters ("alerts", "screen", ...).
Json DeviceStateJson(RunContext& context);
void PrintDeviceState(RunContext& context, std::ostream& out);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_DEVICE_COMMANDS_H_
