// The launched app's life-cycle moves and the push service: delegate calls
// and notifications in the phone's order, the token a device keeps, and the
// answers a person gives once.
#include <gtest/gtest.h>

#include "platform/device/atomic_file.h"
#include "platform/device/test_device.h"
#include "platform/foundation/property_list.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/application_main.h"
#include "platform/ui/ui_state.h"

namespace platform {
namespace {

// Records every callback and every life-cycle notification in one list.
std::vector<std::string>& Journal() {
  // One static list is shared by the delegate and the observers so their interleaving can be
  // checked, and each fixture clears it.
  static std::vector<std::string> journal;
  return journal;
}

class RecordingDelegate : public ApplicationDelegate {
 public:
  // When askAtLaunch is set, launching registers settings with types 7 and no categories and asks
  // for remote notifications. A grant or deny can then be answered without further calls.
  bool application_didFinishLaunchingWithOptions(Application& app, const Dictionary&) override {
    Journal().push_back("didFinishLaunching");
    if (askAtLaunch) {
      app.registerUserNotificationSettings(
          UserNotificationSettings::settingsForTypes_categories(7, Array{}));
      app.registerForRemoteNotifications();
    }
    return true;
  }
  void applicationDidBecomeActive(Application&) override { Journal().push_back("didBecomeActive"); }
  void applicationWillResignActive(Application&) override { Journal().push_back("willResignActive"); }
  void applicationDidEnterBackground(Application&) override {
    Journal().push_back("didEnterBackground");
  }
  void applicationWillEnterForeground(Application&) override {
    Journal().push_back("willEnterForeground");
  }
  void applicationWillTerminate(Application&) override { Journal().push_back("willTerminate"); }
  void application_didRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                    const Data& token) override {
    tokens.push_back(token);
  }
  void application_didFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                    const Error& error) override {
    errors.push_back(error);
  }
  // This is static because the delegate is made by a registered factory during launch. The fixture
  // resets it to true before each test.
  static inline bool askAtLaunch = true;
  std::vector<Data> tokens;
  std::vector<Error> errors;
};

class LifeCycleTest : public ::testing::Test {
 protected:
  LifeCycleTest() {
    Journal().clear();
    RecordingDelegate::askAtLaunch = true;
    td_.installApp(TestDevice::AppInfo("com.example.app"));
    // The delegate class is registered under the name that launch later passes to
    // UIApplicationMain.
    RegisterApplicationDelegateClass("RecordingDelegate",
                                     [] { return std::make_shared<RecordingDelegate>(); });
    SetMainInterface(nullptr);
    // With no main interface and a loop that returns 0 at once, UIApplicationMain returns instead
    // of running.
    SetApplicationLoop([] { return 0; });
    for (const char* name :
         {kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification,
          kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
          kApplicationWillEnterForegroundNotification, kApplicationWillTerminateNotification}) {
      std::string n = name;
      // Each ScopedObserver pairs an observer with its center. Keeping them in the fixture keeps
      // every life-cycle name observed for the whole test.
      observers_.emplace_back(NotificationCenter::defaultCenter(),
                              NotificationCenter::defaultCenter().addObserver(
                                  n, [n](const Notification&) { Journal().push_back(n); }));
    }
  }
  ~LifeCycleTest() override {
    // Terminating here ends any app a test left running before the loop hook is cleared.
    TerminateApplication();
    SetApplicationLoop(nullptr);
  }
  std::shared_ptr<RecordingDelegate> launch() {
    char name[] = "app";
    char* argv[] = {name, nullptr};
    // No principal class is given. The cast hands back the delegate that the launch built from the
    // registered name.
    EXPECT_EQ(UIApplicationMain(1, argv, std::nullopt, "RecordingDelegate"), 0);
    return std::dynamic_pointer_cast<RecordingDelegate>(LaunchedApplicationDelegate());
  }

  TestDevice td_;
  std::vector<ScopedObserver> observers_;
};

TEST_F(LifeCycleTest, MovesCallTheDelegateThenPostInThePhonesOrder) {
  launch();
  EXPECT_EQ(LaunchedApplicationState(), ApplicationState::kActive);
  ASSERT_TRUE(ActivateApplication().ok());
  ASSERT_TRUE(BackgroundApplication().ok());
  // A move into the state already held is refused, and so is activating from the background.
  EXPECT_FALSE(BackgroundApplication().ok());
  EXPECT_FALSE(ActivateApplication().ok());  // from the background: foreground first
  ASSERT_TRUE(ForegroundApplication().ok());
  EXPECT_FALSE(ForegroundApplication().ok());
  TerminateApplication();
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "didFinishLaunching", kApplicationDidFinishLaunchingNotification,
                           "didBecomeActive", kApplicationDidBecomeActiveNotification,
                           // activate: an interruption that ends
                           "willResignActive", kApplicationWillResignActiveNotification,
                           "didBecomeActive", kApplicationDidBecomeActiveNotification,
                           "willResignActive", kApplicationWillResignActiveNotification,
                           "didEnterBackground", kApplicationDidEnterBackgroundNotification,
                           "willEnterForeground", kApplicationWillEnterForegroundNotification,
                           "didBecomeActive", kApplicationDidBecomeActiveNotification,
                           "willTerminate", kApplicationWillTerminateNotification}));
  // After termination the state reads not running, and further moves fail.
  EXPECT_EQ(LaunchedApplicationState(), ApplicationState::kNotRunning);
  EXPECT_FALSE(ActivateApplication().ok());
}

TEST_F(LifeCycleTest, GrantDeliversTheDevicesTokenFromTheMainLoopAndIsRemembered) {
  EXPECT_FALSE(GrantRemoteNotifications().ok());  // nothing running
  // With asking off, the launch makes no request, so a grant fails until both calls below have
  // been made.
  RecordingDelegate::askAtLaunch = false;
  auto delegate = launch();
  EXPECT_FALSE(GrantRemoteNotifications().ok());  // the app has not asked
  auto app = Application::shared();
  app->registerUserNotificationSettings(UserNotificationSettings{7, {}});
  EXPECT_FALSE(GrantRemoteNotifications().ok());  // settings alone are no registration
  app->registerForRemoteNotifications();
  // The grant succeeds, but the token reaches the delegate only once the loop runs.
  ASSERT_TRUE(GrantRemoteNotifications().ok());
  EXPECT_TRUE(delegate->tokens.empty());
  td_.runUntilIdle();
  ASSERT_EQ(delegate->tokens.size(), 1u);
  // The token is 32 bytes and is the same one the device has stored.
  EXPECT_EQ(delegate->tokens[0].size(), 32u);
  EXPECT_EQ(td_.device().pushToken(), delegate->tokens[0]);

  // The same device keeps its token; a new launch asking again gets it
  // without anyone answering.
  auto reopened = Device::Open(td_.device().directory());
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->pushToken(), delegate->tokens[0]);
  TerminateApplication();
  RecordingDelegate::askAtLaunch = true;
  auto again = launch();
  td_.runUntilIdle();
  EXPECT_EQ(again->tokens, delegate->tokens);
}

TEST_F(LifeCycleTest, DenyGivesTheFailureCallbackAndNoToken) {
  auto delegate = launch();
  ASSERT_TRUE(DenyRemoteNotifications().ok());
  td_.runUntilIdle();
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].code(), RemoteNotificationsDeniedError().code());
  EXPECT_TRUE(delegate->tokens.empty());
  EXPECT_FALSE(td_.device().pushToken());
  // An answer that would arrive after the app ended reaches nobody.
  ASSERT_TRUE(DenyRemoteNotifications().ok());
  TerminateApplication();
  td_.runUntilIdle();
  EXPECT_EQ(delegate->errors.size(), 1u);
}

TEST(DevicePushStateTest, AFaultyPermissionRecordIsRefusedNotOverwritten) {
  TestDevice td;
  auto path = td.device().directory() / "device.plist";
  ASSERT_TRUE(td.device().setPushPermission("com.example.app", true).ok());
  auto bytes = ReadFileContents(path);
  ASSERT_TRUE(bytes);
  auto state = ReadPropertyList(*bytes);
  ASSERT_TRUE(state);
  // The app's stored permission is replaced with the integer 1 instead of the boolean written
  // above, and the record is written back in binary form.
  state->asDictionary().set("pushPermissions", Value(Dictionary{{"com.example.app", Value(1)}}));
  auto written = WritePropertyList(*state, PropertyListFormat::kBinary);
  ASSERT_TRUE(written);
  ASSERT_TRUE(WriteFileAtomically(path, *written, 0600).ok());
  auto reopened = Device::Open(td.device().directory());
  // Opening the device with this record fails with an error that names the field.
  ASSERT_FALSE(reopened);
  EXPECT_NE(reopened.error().localizedDescription().find("pushPermissions"), std::string::npos);
}

}  // namespace
}  // namespace platform
