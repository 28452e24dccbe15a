// A device with the app installed, the local backend on loopback (with fault
// switches) and the REST client pointed at it.
#ifndef ORVIK_TESTS_CLOUD_CLOUD_FIXTURE_H_
#define ORVIK_TESTS_CLOUD_CLOUD_FIXTURE_H_

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <optional>

#include "cloud/av_cache_manager.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "platform/device/test_device.h"
#include "platform/runtime/run_loop.h"
#include "tools/cloud/cloud_server.h"

namespace orvik {

struct CallResult {
  int calls = 0;
  platform::Value json;
  std::optional<platform::Error> error;
};

class CloudFixture : public ::testing::Test {
 protected:
  static constexpr const char* kAppId = "testapp";
  static constexpr const char* kClientKey = "test-client-key-0123";

  void SetUp() override {
    device_.installApp(platform::TestDevice::AppInfo("com.example.orvik"));
    auto server = orvik::cloud::CloudServer::Open(
        {.appId = kAppId, .clientKey = kClientKey, .adminToken = "admin-token", .keepAliveSeconds = 1});
    ASSERT_TRUE(server.ok() && (*server)->start().ok());
    server_ = std::move(*server);
    admin_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    connectClient();
  }

  void TearDown() override {
    settle();
    server_->stop();
  }

  void connectClient() {
    client_ = AVPaasClient::sharedInstance();
    client_->setApplicationId(kAppId);
    client_->setClientKey(kClientKey);
    client_->useServer(server_->origin());
  }

  // What a relaunch of the app finds: the files on the device and nothing
  // else; the new process's client is set up as at the first launch.
  void newProcess() {
    settle();
    platform::Application::shared()->endProcess();
    connectClient();
  }

  AVIdResultBlock recorder(std::shared_ptr<CallResult> r) {
    return [r](const platform::Value& json, const std::optional<platform::Error>& error) {
      ++r->calls;
      r->json = json;
      r->error = error;
    };
  }

  // Runs the main loop until `r` has been called `calls` times.
  void waitFor(const std::shared_ptr<CallResult>& r, int calls = 1) {
    platform::RunLoop::main().runUntil([&] { return r->calls >= calls; },
                                       platform::RunLoop::kDefaultSettleSeconds);
    ASSERT_GE(r->calls, calls);
  }
  // Lets every request in flight finish and deliver.
  void settle() { platform::RunLoop::main().settle(); }

  void fault(const std::string& json) {
    auto r = admin_->Post("/__admin/faults", {{"X-Orvik-Admin-Token", "admin-token"}}, json,
                          "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }

  std::vector<orvik::cloud::LoggedRequest> requests() { return server_->store().requests(); }

  platform::TestDevice device_;
  std::unique_ptr<orvik::cloud::CloudServer> server_;
  std::unique_ptr<httplib::Client> admin_;
  std::shared_ptr<AVPaasClient> client_;
};

}  // namespace orvik

#endif  // ORVIK_TESTS_CLOUD_CLOUD_FIXTURE_H_
