/*
 * Tests Application and its neighbours on a fresh TestDevice for each test. It covers bundle
 * resource and image lookup, a bundle without files, URL opening and badge storage in
 * device.plist, app folders made on demand, UserDefaults persistence and corrupt-file handling,
 * and how Reachability maps network states and reports changes.
 */
#include "platform/device/application.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/device/atomic_file.h"
#include "platform/device/reachability.h"
#include "platform/device/test_device.h"
#include "platform/foundation/property_list.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ApplicationTest : public ::testing::Test {
 protected:
  TestDevice td_;
};

TEST_F(ApplicationTest, BundleFindsResourcesAndPrefersImagesForTheScale) {
  fs::path dir = td_.device().directory() / "Orvik.app";
  ASSERT_TRUE(CreateDirectories(dir).ok());
  ASSERT_TRUE(WriteFileAtomically(dir / "Info.plist",
                                  *WritePropertyList(Value(TestDevice::AppInfo("com.orvik.t")),
                                                     PropertyListFormat::kXML))
                  .ok());
  // Each file holds one byte, because only names matter to the lookups.
  for (const char* f : {"config.ov", "load_err.png", "load_err@2x.png", "weibo.png",
                        "icon29_29@2x.png"})
    ASSERT_TRUE(WriteFileAtomically(dir / f, Data{1}).ok());
  auto app = td_.installApp(dir);
  auto bundle = app->bundle();
  ASSERT_EQ(Bundle::mainBundle(), bundle);

  EXPECT_EQ(bundle->pathForResource_ofType("config", "ov"), fs::absolute(dir / "config.ov"));
  EXPECT_FALSE(bundle->pathForResource_ofType("config", "json"));
  // Names that point outside the bundle folder, whether relative or absolute, find nothing.
  EXPECT_FALSE(bundle->pathForResource_ofType("../Orvik.app/config", "ov"));
  EXPECT_FALSE(bundle->pathForResource_ofType("/etc/passwd", ""));

  // With no scale given, the @2x file wins, which matches the device's default screen scale of 2.
  // Asking for scale 1 gets the plain file.
  auto retina = bundle->imageNamed("load_err");
  ASSERT_TRUE(retina);
  EXPECT_EQ(retina->path.filename(), "load_err@2x.png");
  EXPECT_EQ(retina->scale, 2);
  EXPECT_EQ(bundle->imageNamed("load_err", 1)->path.filename(), "load_err.png");
  EXPECT_EQ(bundle->imageNamed("weibo")->scale, 1) << "falls back to the plain file";
  // A name that already includes "@2x.png" is used as written, and its scale is taken from the
  // suffix.
  EXPECT_EQ(bundle->imageNamed("icon29_29@2x.png")->scale, 2);
  EXPECT_FALSE(bundle->imageNamed("missing"));
}

TEST_F(ApplicationTest, PeerBundleHasNoFiles) {
  // A bundle built only from an info dictionary has no path, so every lookup of files in it fails.
  auto bundle = *Bundle::FromInfoDictionary(
      Dictionary{{"CFBundleIdentifier", Value("com.tencent.mqq")}, {"CFBundleName", Value("QQ")}});
  EXPECT_EQ(bundle->displayName(), "QQ");
  EXPECT_FALSE(bundle->bundlePath());
  EXPECT_FALSE(bundle->pathForResource_ofType("Info", "plist"));
  EXPECT_FALSE(bundle->imageNamed("icon"));
}

TEST_F(ApplicationTest, OpensURLsAsItselfAndKeepsTheBadgeInTheDeviceState) {
  auto app = td_.installApp(TestDevice::AppInfo("com.orvik.community", {"wx1234567890abcdef"}));
  ASSERT_EQ(Application::shared(), app);
  EXPECT_TRUE(app->canOpenURL("https://example.org/"));
  EXPECT_TRUE(app->openURL("https://example.org/"));
  // The device records each opened URL as an "open-url" event whose "from" field is the bundle
  // identifier of the opening app.
  EXPECT_EQ(td_.events("open-url").back().fields.get("from"), Value("com.orvik.community"));

  app->setApplicationIconBadgeNumber(3);
  EXPECT_EQ(app->applicationIconBadgeNumber(), 3);
  auto plist = *ReadPropertyList(*ReadFileContents(td_.device().directory() / "device.plist"));
  // The badge lives in the device's state file under badges, keyed by bundle identifier, not in
  // the app's own files.
  EXPECT_EQ(plist["badges"]["com.orvik.community"], Value(3));
}

TEST_F(ApplicationTest, DirectoriesAppearUnderTheAppsDataDirectoryOnDemand) {
  auto app = td_.installApp(TestDevice::AppInfo("com.orvik.community"));
  fs::path root = td_.device().directory() / "apps" / "com.orvik.community";
  // The app folder does not exist until one of its directories is asked for.
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(app->directories().documents(), root / "Documents");
  EXPECT_EQ(app->directories().caches(), root / "Library" / "Caches");
  EXPECT_EQ(app->directories().tmp(), root / "tmp");
  for (const char* d : {"Documents", "Library/Caches", "tmp"})
    EXPECT_TRUE(fs::is_directory(root / d)) << d;
}

TEST_F(ApplicationTest, UserDefaultsPersistAcrossInstances) {
  auto app = td_.installApp(TestDevice::AppInfo("com.orvik.community"));
  auto defaults = UserDefaults::standardUserDefaults();
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->filePath(), td_.device().directory() /
                                      "apps/com.orvik.community/Library/Preferences/"
                                      "com.orvik.community.plist");
  ASSERT_TRUE(defaults->setObject_forKey(Value("abc"), "token").ok());
  ASSERT_TRUE(defaults->setInteger_forKey(42, "launches").ok());
  ASSERT_TRUE(defaults->setBool_forKey(true, "seen").ok());
  ASSERT_TRUE(defaults->setObject_forKey(Value("gone"), "temp").ok());
  ASSERT_TRUE(defaults->removeObjectForKey("temp").ok());
  // An array that holds a null Value cannot be stored, so nothing is written under "bad".
  EXPECT_FALSE(defaults->setObject_forKey(Value(Array{Value()}), "bad").ok());

  // A second UserDefaults on the same path reads only what is on disk, which proves the writes
  // above were persisted.
  UserDefaults again(defaults->filePath());
  EXPECT_EQ(again.stringForKey("token"), "abc");
  EXPECT_EQ(again.integerForKey("launches"), 42);
  EXPECT_TRUE(again.boolForKey("seen"));
  EXPECT_TRUE(again.objectForKey("temp").isNull());
  EXPECT_TRUE(again.objectForKey("bad").isNull());
  EXPECT_EQ(again.integerForKey("token"), 0) << "a text is not a number";

  // Another writer's change shows after synchronize.
  UserDefaults other(defaults->filePath());
  ASSERT_TRUE(other.setInteger_forKey(43, "launches").ok());
  // again keeps its loaded copy until synchronize re-reads the file, and only then sees the other
  // writer's 43.
  ASSERT_TRUE(again.synchronize().ok());
  EXPECT_EQ(again.integerForKey("launches"), 43);

  struct stat st {};
  ASSERT_EQ(::stat(defaults->filePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ApplicationTest, UnreadableDefaultsFileIsKeptAsideNotLost) {
  fs::path file = td_.device().directory() / "prefs" / "x.plist";
  ASSERT_TRUE(CreateDirectories(file.parent_path()).ok());
  ASSERT_TRUE(WriteFileAtomically(file, DataFromString("precious junk")).ok());
  // The junk cannot be parsed, so the defaults start empty. The first write moves the old file to
  // x.plist.corrupt before saving the new contents.
  UserDefaults defaults(file);
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  EXPECT_EQ(StringFromData(*ReadFileContents(file)), "precious junk") << "reading keeps it";
  ASSERT_TRUE(defaults.setBool_forKey(true, "k").ok());
  EXPECT_EQ(StringFromData(*ReadFileContents(fs::path(file.string() + ".corrupt"))),
            "precious junk");
  EXPECT_TRUE(UserDefaults(file).boolForKey("k"));
}

TEST_F(ApplicationTest, ReachabilityFollowsTheNetworkAndNotifiesChangesOnly) {
  auto reach = Reachability::reachabilityWithHostName(td_.device(), "api.example.com");
  struct Case {
    NetworkState state;
    ReachabilityStatus status;
  } cases[] = {{NetworkState::kWifi, ReachabilityStatus::kReachableViaWiFi},
               {NetworkState::kCellular, ReachabilityStatus::kReachableViaWWAN},
               {NetworkState::kOff, ReachabilityStatus::kNotReachable}};
  // Wifi maps to kReachableViaWiFi, cellular to kReachableViaWWAN, and off to kNotReachable. The
  // loop leaves the network off.
  for (const auto& c : cases) {
    ASSERT_TRUE(td_.device().setNetworkState(c.state).ok());
    EXPECT_EQ(reach->currentReachabilityStatus(), c.status);
  }

  std::vector<ReachabilityStatus> seen;
  int posted = 0;
  ScopedObserver observer(NotificationCenter::defaultCenter(),
                          NotificationCenter::defaultCenter().addObserver(
                              kReachabilityChangedNotification, [&](const Notification&) { ++posted; },
                              reach.get()));
  ASSERT_TRUE(reach->startNotifier([&](ReachabilityStatus s) { seen.push_back(s); }));
  // A second startNotifier while one is running returns false.
  EXPECT_FALSE(reach->startNotifier());
  ASSERT_TRUE(td_.device().setNetworkState(NetworkState::kWifi).ok());
  ASSERT_TRUE(td_.device().setNetworkState(NetworkState::kCellular).ok());
  reach->stopNotifier();
  ASSERT_TRUE(td_.device().setNetworkState(NetworkState::kOff).ok());
  // From off to wifi to cellular gives two changes. The change to off after stopNotifier is
  // reported neither to the callback nor as a notification.
  EXPECT_EQ(seen, (std::vector<ReachabilityStatus>{ReachabilityStatus::kReachableViaWiFi,
                                                   ReachabilityStatus::kReachableViaWWAN}));
  EXPECT_EQ(posted, 2);
}

}  // namespace
}  // namespace platform
