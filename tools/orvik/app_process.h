// The app's process as a phone gives it: what a new process of the app starts
// with, and what ending one does to the cloud client's process-wide objects.
// The only place the command line touches those objects' life directly.
#ifndef ORVIK_TOOLS_ORVIK_APP_PROCESS_H_
#define ORVIK_TOOLS_ORVIK_APP_PROCESS_H_

#include "tools/orvik/cli_types.h"

namespace orvik::cli {

// Called by the launch right before the app starts: the cloud client of a
// new process, pointed at the run's backend. Without one (`--cloud none`)
// the client is pointed at a loopback port nothing listens on, so that the
// app's requests fail at once instead of leaving the machine.
void PrepareAppProcess(RunContext& context);
// What ending the app's process does to the cloud client: requests in
// flight finish, then its process-wide objects are dropped (the server it
// talks to is kept for the next launch). Files on the device stay.
void EndAppProcess(RunContext& context);

// Lets the cloud client's requests in flight finish and hands their answers
// and cache writes over, so that nothing is cut off by what comes next.
void DrainCloudClient();
// Drops the cloud client's process-wide objects (client, cache, scheduler,
// facade), as a new process starts without them.
void ResetAppServices();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_APP_PROCESS_H_
