// A device with the example app installed from a copy of its bundle whose
// config.ov the test chooses, the demo site on loopback, a manual clock and
// a clean interface state. Launching goes through the app's entry point.
#ifndef ORVIK_TESTS_APP_APP_FIXTURE_H_
#define ORVIK_TESTS_APP_APP_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/app_main.h"
#include "app/ov_community_config.h"
#include "app/view_controller.h"
#include "cloud/av_cache_manager.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_scheduler.h"
#include "platform/device/test_device.h"
#include "platform/net/loopback_server.h"
#include "platform/ui/application_main.h"
#include "platform/ui/pending_animations.h"
#include "platform/ui/ui_state.h"
#include "platform/ui/window.h"

namespace orvik::app {

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    platform::ResetUserInterfaceState();
    OVCommunityConfig::shareConfig()->reset();
    namespace fs = std::filesystem;
    bundle_ = td.device().directory() / "bundle";
    fs::copy(examples() / "app", bundle_, fs::copy_options::recursive);
    // The launch starts the cloud client: its requests stay on this machine
    // (nothing listens there) unless a test gives it a backend.
    AVPaasClient::sharedInstance()->useServer("http://127.0.0.1:9");
  }
  ~AppTest() override {
    platform::TerminateApplication();
    resetCloudClient();
    platform::ResetUserInterfaceState();
    OVCommunityConfig::shareConfig()->reset();
    platform::SetApplicationLoop(nullptr);
  }

  static std::filesystem::path examples() {
    const char* env = std::getenv("ORVIK_SOURCE_DIR");
    return std::filesystem::path(env && *env ? env : ORVIK_SOURCE_DIR) / "examples";
  }

  // nullopt removes config.ov.
  void writeConfig(const std::optional<std::string>& text) {
    if (!text) {
      std::filesystem::remove(bundle_ / "config.ov");
      return;
    }
    std::ofstream(bundle_ / "config.ov", std::ios::trunc) << *text;
  }
  std::string serveSite() {
    EXPECT_TRUE(site_.serveDirectory((examples() / "site").string()).ok());
    EXPECT_TRUE(site_.start().ok());
    return site_.baseURL() + "/";
  }
  void install() { td.installApp(bundle_); }

  // Installs the bundle with the demo site as its address and launches the
  // app, settled on the first page.
  std::shared_ptr<ViewController> launchOnSite() {
    std::string base = serveSite();
    writeConfig("{\"key\": \"" + base + "\", \"site_id\": \"7\"}");
    install();
    return launch();
  }
  std::shared_ptr<ViewController> launch() {
    platform::SetApplicationLoop([] { return 0; });
    char name[] = "app";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AppMain(1, argv), 0);
    settle();
    auto delegate = platform::LaunchedApplicationDelegate();
    if (!delegate || !delegate->window()) return nullptr;
    return std::dynamic_pointer_cast<ViewController>(delegate->window()->rootViewController());
  }
  // Runs until loads and animations are over.
  void settle() {
    td.runUntilIdle();
    platform::RunLoop::main().runUntil(
        [] {
          auto d = platform::LaunchedApplicationDelegate();
          auto vc =
              d && d->window()
                  ? std::dynamic_pointer_cast<ViewController>(d->window()->rootViewController())
                  : nullptr;
          bool busy = vc && (vc->ovWebView()->isLoading() || vc->menu()->isAnimating());
          return !busy && platform::PendingAnimations::shared().empty();
        },
        60);
    td.runUntilIdle();
  }
  // What a new process of the app finds: no cloud client state in memory.
  static void resetCloudClient() {
    auto client = AVPaasClient::sharedInstance();
    if (auto http = client->clientImpl()) http->operationQueue().waitUntilAllOperationsAreFinished();
    client->completionQueue()->drain();
    AVCacheManager::sharedInstance()->drain();
    AVScheduler::resetSharedInstanceForTests();
    AVPaasClient::resetSharedInstanceForTests();
    AVCacheManager::resetSharedInstanceForTests();
    AVOSCloud::resetForTests();
  }
  std::shared_ptr<platform::Window> window() {
    return platform::LaunchedApplicationDelegate()->window();
  }

  platform::TestDevice td;
  std::filesystem::path bundle_;
  platform::LoopbackServer site_;
};

}  // namespace orvik::app

#endif  // ORVIK_TESTS_APP_APP_FIXTURE_H_
