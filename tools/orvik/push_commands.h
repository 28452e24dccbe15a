// Push as the phone delivers it: the person's answer to the app's request
// for push notifications, and the icon badge a push sets.
#ifndef ORVIK_TOOLS_ORVIK_PUSH_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_PUSH_COMMANDS_H_

#include <vector>

#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// push, badge.
void AddPushCommands(CommandRegistry& registry);

// The demo's road through push registration and the badge.
std::vector<DemoRoad> PushDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_PUSH_COMMANDS_H_
