// URLs other apps open in the launched app reach its delegate; before the
// launch and after termination they wait for the next launch.
#include <gtest/gtest.h>

#include "platform/device/test_device.h"
#include "platform/ui/application_main.h"
#include "platform/ui/ui_state.h"

namespace platform {
namespace {

// Implements only the short form, as many apps do.
class ShortFormDelegate : public ApplicationDelegate {
 public:
  bool application_handleOpenURL(Application&, const URL& url) override {
    received.push_back(url.absoluteString());
    return url.host() == std::optional<std::string>("take");
  }
  std::vector<std::string> received;
};

class OpenURLTest : public ::testing::Test {
 protected:
  OpenURLTest() {
    app_ = td_.installApp(TestDevice::AppInfo("com.example.app", {"exa"}));
    RegisterApplicationDelegateClass("ShortFormDelegate",
                                     [] { return std::make_shared<ShortFormDelegate>(); });
    SetMainInterface(nullptr);
    SetApplicationLoop([] { return 0; });
  }
  ~OpenURLTest() override {
    TerminateApplication();
    SetApplicationLoop(nullptr);
  }
  std::shared_ptr<ShortFormDelegate> launch() {
    char name[] = "app";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(UIApplicationMain(1, argv, std::nullopt, "ShortFormDelegate"), 0);
    return std::dynamic_pointer_cast<ShortFormDelegate>(LaunchedApplicationDelegate());
  }
  size_t callbacks() {
    size_t n = 0;
    for (const auto& e : td_.events("callback"))
      if (e.fields.get("name") == Value("application:openURL:sourceApplication:annotation:")) ++n;
    return n;
  }

  TestDevice td_;
  std::shared_ptr<Application> app_;
};

TEST_F(OpenURLTest, TheLongFormDefaultsToTheShortOneAndItsAnswerIsKept) {
  auto delegate = launch();
  ASSERT_TRUE(delegate);
  EXPECT_TRUE(td_.device().openURL("exa://take/1", kShellBundleIdentifier));
  EXPECT_TRUE(td_.device().openURL("exa://leave/2", kShellBundleIdentifier));
  td_.runUntilIdle();
  EXPECT_EQ(delegate->received, (std::vector<std::string>{"exa://take/1", "exa://leave/2"}));
  EXPECT_EQ(callbacks(), 2u);
}

TEST_F(OpenURLTest, URLsWaitForTheLaunchAndAgainAfterTermination) {
  EXPECT_TRUE(td_.device().openURL("exa://take/early", kShellBundleIdentifier));
  td_.runUntilIdle();
  auto first = launch();
  ASSERT_TRUE(first);
  td_.runUntilIdle();
  EXPECT_EQ(first->received, std::vector<std::string>{"exa://take/early"});

  TerminateApplication();
  EXPECT_TRUE(td_.device().openURL("exa://take/late", kShellBundleIdentifier));
  td_.runUntilIdle();
  EXPECT_EQ(first->received.size(), 1u);  // the ended app hears nothing
  EXPECT_EQ(app_->installedApp()->waitingURLCount(), 1u);
  auto second = launch();
  ASSERT_TRUE(second);
  td_.runUntilIdle();
  EXPECT_EQ(second->received, std::vector<std::string>{"exa://take/late"});
}

}  // namespace
}  // namespace platform
