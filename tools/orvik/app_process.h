// The app's process as a phone gives it: what a new process of the app starts
// with, and what follows the end of one. The process's objects themselves
// live and die with the app's context (platform::AppContext).
#ifndef ORVIK_TOOLS_ORVIK_APP_PROCESS_H_
#define ORVIK_TOOLS_ORVIK_APP_PROCESS_H_

#include "tools/orvik/cli_types.h"

namespace orvik::cli {

// Called by the launch right before the app starts: the cloud client of a
// new process, pointed at the run's backend. Without one (`--cloud none`)
// the client is pointed at a loopback port nothing listens on, so that the
// app's requests fail at once instead of leaving the machine.
void PrepareAppProcess(RunContext& context);
// After the app's process ended (its context went with the termination):
// requests in flight finish, and the new process's cloud client is pointed
// at the run's backend (the server belongs to the run). Files on the device
// stay.
void EndAppProcess(RunContext& context);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_APP_PROCESS_H_
