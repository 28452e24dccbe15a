/*
 * Registers the script commands that move the running app through its lifecycle. activate,
 * background and foreground share LifeCycle, which calls the platform transition, settles the main
 * run loop and prints the state the app reached. terminate drops the run's cloud object, ends the
 * app and its process, and names the bundle. Failures come back with the command's name as their
 * reason.
 */
#include "tools/orvik/lifecycle_commands.h"

#include "platform/ui/application_main.h"
#include "tools/orvik/app_commands.h"
#include "tools/orvik/app_process.h"
#include "tools/orvik/script_engine.h"

namespace orvik::cli {

using platform::Status;
using Args = std::vector<std::string>;

namespace {

Status RequireRunning() {
  if (!platform::LaunchedApplicationDelegate())
    return CliError("the app is not running (launch it first)");
  return Status::OK();
}

// The transition's own failure stops the command before anything is printed; settling first lets
// what the transition sets off run, so the printed state is the one it led to.
Status LifeCycle(RunContext& ctx, const Args&, const std::string& what,
                 Status (*move)()) {
  if (auto s = move(); !s.ok()) return WithReason(what, s);
  platform::RunLoop::main().settle(0);
  ctx.out() << what << ": the app is "
            << platform::ApplicationStateName(platform::LaunchedApplicationState()) << "\n";
  return Status::OK();
}

Status Terminate(RunContext& ctx, const Args&) {
  if (auto s = RequireRunning(); !s.ok()) return WithReason("terminate", s);
  // The object made by object new is dropped before the app ends, so a later object command needs
  // object new again.
  ctx.services.object.reset();
  EndApp(ctx);
  EndAppProcess(ctx);
  ctx.out() << "terminated " << ctx.application->bundleIdentifier() << "\n";
  return Status::OK();
}

}  // namespace

void AddLifecycleCommands(CommandRegistry& registry) {
  registry.add({"activate", "activate", "the app becomes active (again, after an interruption)",
                0, 0, [](RunContext& c, const Args& a) {
                  return LifeCycle(c, a, "activate", platform::ActivateApplication);
                }});
  registry.add({"background", "background", "the app goes to the background", 0, 0,
                [](RunContext& c, const Args& a) {
                  return LifeCycle(c, a, "background", platform::BackgroundApplication);
                }});
  registry.add({"foreground", "foreground", "the app comes back from the background", 0, 0,
                [](RunContext& c, const Args& a) {
                  return LifeCycle(c, a, "foreground", platform::ForegroundApplication);
                }});
  registry.add({"terminate", "terminate",
                "end the app's process (its files stay; launch starts it again)", 0, 0,
                Terminate});
}

}  // namespace orvik::cli
