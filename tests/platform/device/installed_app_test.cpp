/*
 * Exercises the device's app registry. MakeBundle writes an Info.plist into a bundle directory,
 * installApp turns that directory or an info dictionary into an installed app, and canOpenURL and
 * openURL route a URL to the app whose declared schemes match. Delivery goes through the device's
 * run loop, so any test expecting a handler call drives runUntilIdle after openURL. Each open is
 * also checked through the "open-url" events that TestDevice records. The tests cover refusal
 * reasons for bad bundles, redaction in the trace, URLs queued before a handler exists, reinstall
 * keeping the same app object, and uninstall while a URL is still waiting for delivery.
 */
#include "platform/device/installed_app.h"

#include <gtest/gtest.h>

#include "platform/device/atomic_file.h"
#include "platform/device/device.h"
#include "platform/device/test_device.h"
#include "platform/foundation/property_list.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// One delivered URL together with the source identifier passed to openURL; defaulted equality lets
// a whole delivery sequence be compared in one EXPECT_EQ.
struct Opened {
  std::string url, source;
  friend bool operator==(const Opened&, const Opened&) = default;
};

// gtest builds a new fixture for each test, so every test starts from its own TestDevice with only
// the built-in apps.
class InstalledAppTest : public ::testing::Test {
 protected:
  // A bundle directory whose Info.plist is written in `format`.
  fs::path MakeBundle(const std::string& name, const Dictionary& info,
                      PropertyListFormat format = PropertyListFormat::kXML) {
    // Bundles are created inside the test device's directory rather than the working directory.
    fs::path dir = td_.device().directory() / "bundles" / name;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a failure is recorded and the path is still returned.
    EXPECT_TRUE(CreateDirectories(dir).ok());
    // Dereferencing the WritePropertyList result assumes the info dictionary always serializes in
    // both formats.
    EXPECT_TRUE(
        WriteFileAtomically(dir / "Info.plist", *WritePropertyList(Value(info), format)).ok());
    return dir;
  }

  TestDevice td_;
};

// Each pass uses a different identifier, so the binary-plist install is a new app and not a
// reinstall of the XML one.
TEST_F(InstalledAppTest, InstallsFromXMLAndBinaryInfoPlists) {
  for (auto format : {PropertyListFormat::kXML, PropertyListFormat::kBinary}) {
    std::string id = format == PropertyListFormat::kXML ? "com.example.xml" : "com.example.bin";
    auto dir = MakeBundle(id, TestDevice::AppInfo(id, {"wx1234567890abcdef", "QQ05FC5B14"}, "Demo"),
                          format);
    auto app = td_.device().installApp(dir);
    ASSERT_TRUE(app.ok()) << app.error().localizedDescription();
    EXPECT_EQ((*app)->bundleIdentifier(), id);
    EXPECT_EQ((*app)->urlSchemes(), (std::vector<std::string>{"wx1234567890abcdef", "QQ05FC5B14"}));
    EXPECT_EQ((*app)->bundle()->displayName(), "Demo");
    // Comparing with fs::absolute shows that the installed bundle records an absolute path even
    // when given a relative one.
    EXPECT_EQ((*app)->bundle()->bundlePath(), fs::absolute(dir));
    // The registry lookup must hand back the same app pointer that installApp returned.
    EXPECT_EQ(td_.device().app(id), *app);
  }
}

// Each bad bundle must be refused with an error whose text contains a phrase naming the reason.
TEST_F(InstalledAppTest, BadBundlesAreRefusedWithTheReason) {
  // This directory is never created.
  fs::path missing = td_.device().directory() / "bundles" / "none";
  fs::path notPlist = MakeBundle("garbage", {});
  // Replaces the valid plist that MakeBundle wrote with bytes that do not parse.
  ASSERT_TRUE(WriteFileAtomically(notPlist / "Info.plist", DataFromString("{oops")).ok());
  fs::path noId = MakeBundle("noid", Dictionary{{"CFBundleName", Value("x")}});
  // An identifier with a parent-directory component must be refused.
  fs::path escaping = MakeBundle("escape", TestDevice::AppInfo("../evil"));
  struct Case {
    fs::path dir;
    const char* mentions;
  } cases[] = {{missing, "not a directory"},
               {notPlist, "not a property list"},
               {noId, "CFBundleIdentifier"},
               {escaping, "not a valid bundle identifier"}};
  for (const auto& c : cases) {
    auto app = td_.device().installApp(c.dir);
    ASSERT_FALSE(app.ok()) << c.dir;
    EXPECT_NE(app.error().localizedDescription().find(c.mentions), std::string::npos)
        << app.error().localizedDescription();
  }
  // Only the two built-in apps remain, so none of the four refused installs left an entry behind.
  EXPECT_EQ(td_.device().apps().size(), 2u);  // the built-in browser and store only
}

TEST_F(InstalledAppTest, CanOpenURLMatchesDeclaredSchemesIgnoringCase) {
  // This installApp overload takes the info dictionary directly, with no bundle directory on disk.
  ASSERT_TRUE(td_.device().installApp(TestDevice::AppInfo("com.tencent.mqq", {"mqqapi"})).ok());
  EXPECT_TRUE(td_.device().canOpenURL("mqqapi://share/to_fri?x=1"));
  // Scheme matching ignores case: "MQQAPI" matches the declared "mqqapi".
  EXPECT_TRUE(td_.device().canOpenURL("MQQAPI://share"));
  // The https scheme is taken by the built-in browser app, not by an installed one.
  EXPECT_TRUE(td_.device().canOpenURL("https://example.com/"));  // the browser
  EXPECT_FALSE(td_.device().canOpenURL("weixin://app/wx1/"));
  // Text without a scheme, and the empty string, can never be opened.
  EXPECT_FALSE(td_.device().canOpenURL("not a url"));
  EXPECT_FALSE(td_.device().canOpenURL(""));
}

TEST_F(InstalledAppTest, OpenURLDeliversOnTheMainLoopAndTraces) {
  auto peer = *td_.device().installApp(TestDevice::AppInfo("com.tencent.xin", {"weixin"}));
  std::vector<Opened> opened;
  peer->setOpenURLHandler([&](const std::string& url, const std::string& source) {
    opened.push_back({url, source});
    return true;
  });
  // Clearing here drops the install events, so only events from the openURL call remain.
  td_.clearEvents();
  EXPECT_TRUE(td_.device().openURL("weixin://app/wx1/sendreq/?", "com.orvik.community"));
  // openURL returns true as soon as a taker is found, but the handler must not run yet.
  EXPECT_TRUE(opened.empty()) << "the handler must run from the run loop, not inside openURL";
  td_.runUntilIdle();
  EXPECT_EQ(opened, (std::vector<Opened>{{"weixin://app/wx1/sendreq/?", "com.orvik.community"}}));

  auto events = td_.events("open-url");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].fields.get("url"), Value("weixin://app/wx1/sendreq/?"));
  EXPECT_EQ(events[0].fields.get("from"), Value("com.orvik.community"));
  EXPECT_EQ(events[0].fields.get("to"), Value("com.tencent.xin"));
  EXPECT_EQ(events[0].fields.get("result"), Value(true));
  // The event is stamped with the device clock's current time.
  EXPECT_EQ(events[0].t, td_.clock().now());
}

TEST_F(InstalledAppTest, OpenURLWithoutATakerFailsAndTracesNullTarget) {
  td_.clearEvents();
  // No app declares this scheme, so the open fails.
  EXPECT_FALSE(td_.device().openURL("mqqapi://share/to_fri", "com.orvik.community"));
  // Unparseable input also fails, yet it still produces a trace event, which gives two events in
  // total.
  EXPECT_FALSE(td_.device().openURL("::::", "com.orvik.community"));
  auto events = td_.events("open-url");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].fields.get("to").isNull());
  EXPECT_EQ(events[0].fields.get("result"), Value(false));
}

TEST_F(InstalledAppTest, TracedURLsKeepSecretsOut) {
  auto peer = *td_.device().installApp(TestDevice::AppInfo("com.example.peer", {"wx9"}));
  td_.clearEvents();
  // The receiving app still gets the whole URL; only the trace hides the code.
  std::string received;
  peer->setOpenURLHandler([&](const std::string& url, const std::string&) {
    received = url;
    return true;
  });
  // The URL carries a code query parameter that must not appear in the trace.
  ASSERT_TRUE(td_.device().openURL("wx9://oauth?code=S3CRET&state=x", "com.tencent.xin"));
  td_.runUntilIdle();
  EXPECT_EQ(received, "wx9://oauth?code=S3CRET&state=x");
  auto events = td_.events("open-url");
  ASSERT_EQ(events.size(), 1u);
  // Only the value of the code parameter is replaced with "<redacted>"; the other parameters, such
  // as state, stay readable.
  EXPECT_EQ(events[0].fields.get("url"), Value("wx9://oauth?code=<redacted>&state=x"));
}

TEST_F(InstalledAppTest, URLsOpenedBeforeTheHandlerWaitAndArriveInOrder) {
  auto peer = *td_.device().installApp(TestDevice::AppInfo("com.sina.weibo", {"weibosdk"}));
  ASSERT_TRUE(td_.device().openURL("weibosdk://request?id=1", "a"));
  ASSERT_TRUE(td_.device().openURL("weibosdk://request?id=2", "b"));
  // Running the loop with no handler set leaves both URLs waiting on the app rather than dropping
  // them.
  td_.runUntilIdle();
  EXPECT_EQ(peer->waitingURLCount(), 2u);

  std::vector<Opened> opened;
  // Once a handler is set and the loop runs, the two waiting URLs arrive before the new one, in
  // the order they were opened.
  peer->setOpenURLHandler([&](const std::string& url, const std::string& source) {
    opened.push_back({url, source});
    return true;
  });
  ASSERT_TRUE(td_.device().openURL("weibosdk://request?id=3", "c"));
  td_.runUntilIdle();
  EXPECT_EQ(opened, (std::vector<Opened>{{"weibosdk://request?id=1", "a"},
                                         {"weibosdk://request?id=2", "b"},
                                         {"weibosdk://request?id=3", "c"}}));
  EXPECT_EQ(peer->waitingURLCount(), 0u);
}

TEST_F(InstalledAppTest, ReinstallUpdatesSchemesAndKeepsTheHandler) {
  auto first = *td_.device().installApp(TestDevice::AppInfo("com.example.peer", {"old"}));
  int calls = 0;
  // The handler counts its calls and always reports success, because ++calls > 0 is true for every
  // call.
  first->setOpenURLHandler([&](const std::string&, const std::string&) { return ++calls > 0; });
  auto second = *td_.device().installApp(TestDevice::AppInfo("com.example.peer", {"new"}));
  // Reinstalling the same identifier returns the existing app object, so the handler set on it
  // survives.
  EXPECT_EQ(first, second);
  // The reinstall replaces the declared schemes rather than adding to them.
  EXPECT_FALSE(td_.device().canOpenURL("old://x"));
  ASSERT_TRUE(td_.device().openURL("new://x", "shell"));
  td_.runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(td_.device().uninstallApp("com.example.peer"));
  // Uninstalling removes the app's schemes from URL matching.
  EXPECT_FALSE(td_.device().canOpenURL("new://x"));
}

// The URL is queued, then the app is uninstalled and the test drops its own reference before the
// loop runs; running the loop must not crash or fail.
TEST_F(InstalledAppTest, UninstalledAppDropsAURLStillInFlight) {
  auto peer = *td_.device().installApp(TestDevice::AppInfo("com.example.gone", {"gone"}));
  ASSERT_TRUE(td_.device().openURL("gone://x", "shell"));
  ASSERT_TRUE(td_.device().uninstallApp("com.example.gone"));
  peer.reset();
  EXPECT_NO_FATAL_FAILURE(td_.runUntilIdle());
}

}  // namespace
}  // namespace platform
