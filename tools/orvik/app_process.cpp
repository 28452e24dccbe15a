#include "tools/orvik/app_process.h"

#include "cloud/av_paas_client.h"
#include "platform/runtime/run_loop.h"
#include "tools/orvik/cloud_commands.h"

namespace orvik::cli {

namespace {

// A loopback address nothing serves (the discard port): requests of a run
// without a backend fail at once, on this machine.
constexpr const char* kNoBackendOrigin = "http://127.0.0.1:9";

}  // namespace

void PrepareAppProcess(RunContext& context) {
  auto client = AVPaasClient::sharedInstance();
  if (!context.services.cloud && !client->baseURL()) client->useServer(kNoBackendOrigin);
}

void EndAppProcess(RunContext& context) {
  // The ended process's requests still in flight deliver (to nobody) first.
  platform::RunLoop::main().settle(0);
  // The server belongs to the run, not to the process: the next process's
  // client talks to it too.
  if (auto origin = CloudOrigin(context)) AVPaasClient::sharedInstance()->useServer(*origin);
}

}  // namespace orvik::cli
