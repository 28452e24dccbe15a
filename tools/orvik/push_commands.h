// The app's life as the phone drives it: push permission answered by the
// person, the icon badge set by pushes, activation, background, foreground,
// termination and a new launch on the same device; and the `object`
// commands that create, change, save, fetch and delete a cloud object of any
// class through the app's cloud client.
#ifndef ORVIK_TOOLS_ORVIK_PUSH_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_PUSH_COMMANDS_H_

#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/command_registry.h"
#include "tools/orvik/demo.h"
#include "tools/orvik/run_context.h"

namespace orvik::cli {

// push, badge, activate, background, foreground, terminate, object.
void AddPushCommands(CommandRegistry& registry);

// Called by the launch right before the app starts: the cloud client of a
// new process, pointed at the run's backend. Without one (`--cloud none`)
// the client is pointed at a loopback port nothing listens on, so that the
// app's requests fail at once instead of leaving the machine.
void PrepareAppProcess(RunContext& context);
// What ending the app's process does to the cloud client: requests in
// flight finish, then its singletons are dropped (the server it talks to is
// kept for the next launch). Files on the device stay.
void EndAppProcess(RunContext& context);

// The demo's road through push registration and the badge.
std::vector<DemoRoad> PushDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_PUSH_COMMANDS_H_
