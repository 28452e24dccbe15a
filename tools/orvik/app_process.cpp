#include "tools/orvik/app_process.h"

#include "cloud/av_cache_manager.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_scheduler.h"
#include "tools/orvik/script_engine.h"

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

void EndAppProcess(RunContext&) {
  DrainCloudClient();
  SettleMainLoop();
  auto origin = AVPaasClient::sharedInstance()->baseURL();
  ResetAppServices();
  // The server belongs to the build (or the run), not to the process.
  if (origin) AVPaasClient::sharedInstance()->useServer(*origin);
}

void DrainCloudClient() {
  auto client = AVPaasClient::sharedInstance();
  if (auto http = client->clientImpl()) http->operationQueue().waitUntilAllOperationsAreFinished();
  client->completionQueue()->drain();
  AVCacheManager::sharedInstance()->drain();
}

void ResetAppServices() {
  AVScheduler::resetSharedInstanceForTests();
  AVPaasClient::resetSharedInstanceForTests();
  AVCacheManager::resetSharedInstanceForTests();
  AVOSCloud::resetForTests();
}

}  // namespace orvik::cli
