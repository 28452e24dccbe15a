/*
 * Tests AppContext, a registry of services scoped to an app, a device or neither. get<T> makes a
 * service once per context (Client through its factory, which in turn asks for Store), and find<T>
 * only looks one up. Released() records the order of destructor calls, so the tests can see that
 * ending the process releases services newest first and that a later context starts with fresh
 * values.
 */
#include "platform/device/app_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/application.h"
#include "platform/device/test_device.h"

namespace platform {
namespace {

// This is a function-local static shared by every test, so each test that reads it clears it
// first.
std::vector<std::string>& Released() {
  static std::vector<std::string> released;
  return released;
}

struct Store {
  ~Store() { Released().push_back("store"); }
  int value = 0;
};

// Made through its factory, which looks up the service it depends on.
struct Client {
  static std::shared_ptr<Client> CreateInContext(AppContext& context) {
    auto client = std::make_shared<Client>();
    // The factory asks for Store, so Store is made before Client finishes. That makes Store the
    // older service.
    client->store = context.get<Store>();
    client->app = context.application();
    return client;
  }
  ~Client() { Released().push_back("client"); }
  std::shared_ptr<Store> store;
  std::shared_ptr<Application> app;
};

TEST(AppContextTest, ServicesAreMadeOnceAndReleasedNewestFirstWhenTheProcessEnds) {
  Released().clear();
  TestDevice td;
  auto app = td.installApp(TestDevice::AppInfo("com.example.app"));
  auto client = AppContext::Current()->get<Client>();
  EXPECT_EQ(client->app, app);
  EXPECT_EQ(AppContext::Current()->get<Client>(), client);
  EXPECT_EQ(AppContext::Current()->get<Store>(), client->store);
  client->store->value = 7;
  // Dropping the test's own references leaves the context as the only owner, so endProcess is what
  // runs both destructors.
  client->app.reset();
  client.reset();

  app->endProcess();
  // The store was made first (as the client's dependency): it goes last.
  EXPECT_EQ(Released(), (std::vector<std::string>{"client", "store"}));
  EXPECT_EQ(AppContext::Current()->find<Store>(), nullptr);
  // After endProcess, get makes a new Store, and its value is back to 0 instead of 7.
  EXPECT_EQ(AppContext::Current()->get<Store>()->value, 0);
}

TEST(AppContextTest, WithoutAnAppStateBelongsToTheDeviceAndGoesWithIt) {
  {
    TestDevice td;
    // With no app installed, Current() is the device's context, so the value 3 stays from one
    // lookup to the next.
    AppContext::Current()->get<Store>()->value = 3;
    EXPECT_EQ(AppContext::Current()->get<Store>()->value, 3);
    auto app = td.installApp(TestDevice::AppInfo("com.example.app"));
    EXPECT_EQ(AppContext::Current()->get<Store>()->value, 0) << "the app has its own";
  }
  TestDevice next;
  // A new device does not see the value set under the old one.
  EXPECT_EQ(AppContext::Current()->get<Store>()->value, 0);
}

TEST(AppContextTest, WithoutADeviceEachLookUpIsDetached) {
  auto first = AppContext::Current();
  EXPECT_EQ(first->application(), nullptr);
  // Without a device each Current() gives a context of its own, so the 5 set here is not visible
  // to the next lookup.
  first->get<Store>()->value = 5;
  EXPECT_EQ(AppContext::Current()->get<Store>()->value, 0);
}

}  // namespace
}  // namespace platform
