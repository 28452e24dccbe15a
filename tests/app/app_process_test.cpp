// What one process of the app keeps lives and dies with it: a second device,
// or a second process on the same device, starts from the files on disk and
// nothing else.
#include <gtest/gtest.h>

#include "bridges/wechat/wx_api.h"
#include "bridges/weibo/weibo_sdk.h"
#include "cloud/av_cache_manager.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "platform/device/application.h"
#include "platform/device/test_device.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/window.h"

namespace orvik::app {
namespace {

// The WeChat app ID and Weibo app key serve both the installed app's info and the registration in
// UseEverything, so the two always agree.
constexpr const char* kWeChatAppID = "wx1234567890abcdef";
constexpr const char* kWeiboAppKey = "2045436852";

// Builds the app info each TestDevice installs with; the Weibo entry is the app key with "wb" in
// front of it.
platform::Dictionary Info() {
  return platform::TestDevice::AppInfo("com.example.orvik",
                                       {kWeChatAppID, std::string("wb") + kWeiboAppKey});
}

// Leaves a mark in every part that keeps per-process state.
void UseEverything() {
  // ASSERT inside a void helper returns only from the helper, so a failed registration skips the
  // remaining marks while the test goes on.
  ASSERT_TRUE(wechat::WXApi::registerApp(std::string(kWeChatAppID)));
  orvik::weibo::WeiboSDK::enableDebugMode(true);
  ASSERT_TRUE(orvik::weibo::WeiboSDK::registerApp(std::string(kWeiboAppKey)));
  AVOSCloud::setModuleServers({{"data", "https://first.example"}});
  AVOSCloud::setVerbosePolicy(2);
  auto client = AVPaasClient::sharedInstance();
  client->setApplicationId("first");
  client->useServer("http://127.0.0.1:9");
  auto window = std::make_shared<platform::Window>();
  window->makeKeyAndVisible();
}

// Each check is the default that a fresh process must show: no registrations, debug mode off, no
// module servers, verbose policy 0, an empty application ID, no base URL and no key window.
void ExpectNothingOfAnEarlierProcess() {
  EXPECT_FALSE(wechat::WXApi::registeredAppID());
  EXPECT_FALSE(orvik::weibo::WeiboSDK::isDebugMode());
  EXPECT_FALSE(orvik::weibo::WeiboSDK::registeredAppKey());
  EXPECT_TRUE(AVOSCloud::moduleServers().empty());
  EXPECT_EQ(AVOSCloud::verbosePolicy(), 0);
  auto client = AVPaasClient::sharedInstance();
  EXPECT_EQ(client->applicationId(), "");
  EXPECT_FALSE(client->baseURL());
  EXPECT_EQ(platform::Window::keyWindow(), nullptr);
}

// The first device lives in its own scope, so it is destroyed before the second one is built; its
// cache path is kept to show that the second device gets a directory of its own.
TEST(AppProcessTest, ASecondDeviceSeesNothingOfTheFirst) {
  std::filesystem::path firstCaches;
  {
    platform::TestDevice first;
    first.installApp(Info());
    UseEverything();
    firstCaches = AVCacheManager::sharedInstance()->diskCachePath();
  }
  platform::TestDevice second;
  auto app = second.installApp(Info());
  ExpectNothingOfAnEarlierProcess();
  auto caches = AVCacheManager::sharedInstance()->diskCachePath();
  EXPECT_NE(caches, firstCaches);
  // The cache path is the new app's caches directory plus AVPaasCache.
  EXPECT_EQ(caches, app->directories().caches() / "AVPaasCache");
}

// endProcess drops per-process state but leaves files, so user defaults written before it must
// read back after it.
TEST(AppProcessTest, ANewProcessOnTheSameDeviceKeepsOnlyWhatIsOnDisk) {
  platform::TestDevice td;
  auto app = td.installApp(Info());
  UseEverything();
  ASSERT_TRUE(app->standardUserDefaults()->setObject_forKey(platform::Value("kept"), "note").ok());

  app->endProcess();
  ExpectNothingOfAnEarlierProcess();
  EXPECT_EQ(app->standardUserDefaults()->objectForKey("note"), platform::Value("kept"));
}

}  // namespace
}  // namespace orvik::app
