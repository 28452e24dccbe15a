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
#include "app/util/ov_community_config.h"
#include "app/view_controller.h"
#include "bridges/qq/reporting/mta4qc_build_settings.h"
#include "cloud/av_cache_manager.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_scheduler.h"
#include "platform/device/test_device.h"
#include "platform/net/host_routes.h"
#include "platform/net/loopback_server.h"
#include "platform/ui/application_main.h"
#include "platform/ui/pending_animations.h"
#include "platform/ui/ui_state.h"
#include "platform/ui/window.h"

namespace orvik::app {

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    OVCommunityConfig::shareConfig()->reset();
    namespace fs = std::filesystem;
    bundle_ = td.device().directory() / "bundle";
    fs::copy(examples() / "app", bundle_, fs::copy_options::recursive);
    // The QQ registration fetches the bridge's policy at every launch: the
    // Tencent Connect host answers from loopback, never from the internet.
    tencent_.server().Get("/qqconnectopen/openapi/policy_conf",
                          [](const httplib::Request&, httplib::Response& res) {
                            res.set_content("{\"ret\":0,\"Common_frequency\":24}", "application/json");
                          });
    // The QQ registration starts the bridge's usage reporting too: its
    // uploads are taken here (200, no configuration).
    tencent_.server().Post(orvik::qq::MTA4QCBuildSettings::kUploadPath,
                           [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    EXPECT_TRUE(tencent_.start().ok());
    platform::HostRoutes::ofDevice(td.device())->addRoute("cgi.connect.qq.com", 80, tencent_.port());
    platform::HostRoutes::ofDevice(td.device())
        ->addRoute(orvik::qq::MTA4QCBuildSettings::statisticsHost(), 80, tencent_.port());
  }
  ~AppTest() override {
    platform::TerminateApplication();
    settle();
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
  void install() {
    td.installApp(bundle_);
    connectCloud();
  }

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
  // Runs until loads, animations and the cloud client's work are over.
  void settle() { platform::RunLoop::main().settle(); }
  // The backend belongs to the test, not to the app's process: each new
  // process's client is pointed at it (nothing listens at the default, so
  // requests stay on this machine unless a test gives it a backend).
  void connectCloud() { AVPaasClient::sharedInstance()->useServer(cloudOrigin_); }
  std::shared_ptr<platform::Window> window() {
    return platform::LaunchedApplicationDelegate()->window();
  }

  platform::TestDevice td;
  std::string cloudOrigin_ = "http://127.0.0.1:9";
  std::filesystem::path bundle_;
  platform::LoopbackServer site_;
  platform::LoopbackServer tencent_;
};

}  // namespace orvik::app

#endif  // ORVIK_TESTS_APP_APP_FIXTURE_H_
