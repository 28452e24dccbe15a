// The app's commands: launch it on the device (with its site served on
// loopback, or the site --site names), wait until it settles, and act on its
// screen as a finger would (scroll, taps on the menu, the back button and
// the share sheet, answers to alerts). `show` and `show json` then include
// the screen.
#ifndef ORVIK_TOOLS_ORVIK_APP_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_APP_COMMANDS_H_

#include <memory>
#include <vector>

#include "app/view_controller.h"
#include "platform/foundation/error.h"
#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// launch, wait, scroll, tap, share, alert, show (replacing the device's
// wait and show, whose behaviour they keep before a launch).
void AddAppCommands(CommandRegistry& registry);

// Launches the app of the run (what `launch` does, without printing).
platform::Status LaunchApp(RunContext& context);
// Ends the launched app's process as the phone does (terminate); the site
// it showed stays served for the next launch.
void EndApp(RunContext& context);
// Runs the device until no page load, menu sequence or animation is
// pending (at most ten minutes of device time).
platform::Status WaitUntilSettled(RunContext& context);
// The launched app's screen; null before launch.
std::shared_ptr<orvik::app::ViewController> LaunchedScreen();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_APP_COMMANDS_H_
