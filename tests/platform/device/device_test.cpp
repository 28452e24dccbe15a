/*
 * Tests the version string helpers and Device. It covers the defaults written to device.plist on
 * first open, state that survives reopening, malformed state files that are refused and left
 * untouched, cleanup of stale temporaries with 0700 folder modes on open, the lifetime of
 * temporary devices, system version validation, network change notifications, and the
 * current-device pointer set by TestDevice.
 */
#include "platform/device/device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/device/atomic_file.h"
#include "platform/device/test_device.h"
#include "platform/foundation/property_list.h"
#include "platform/runtime/notification_center.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Components are compared as numbers and missing ones count as zero. So "8" equals "8.0", and
// "8.10" is greater than "8.9" because 10 is greater than 9.
TEST(VersionTest, ComparesComponentsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"7.0.1", "7.1", -1}, {"7.1", "7.0.1", 1}, {"8", "8.0", 0},   {"8.0.0", "8", 0},
      {"10.0", "9.3", 1},   {"6.1.4", "7", -1},  {"7.0", "7.0", 0}, {"8.10", "8.9", 1},
  };
  for (const auto& c : cases) {
    int r = CompareVersions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

// Only the leading number up to a second dot is read, so "7.0.1" gives 7.0. Text with no leading
// digits, or an empty string, gives 0.
TEST(VersionTest, ReadsLeadingNumbersAsThePlatformDoes) {
  EXPECT_FLOAT_EQ(VersionFloatValue("8.0"), 8.0f);
  EXPECT_FLOAT_EQ(VersionFloatValue("7.0.1"), 7.0f);
  EXPECT_FLOAT_EQ(VersionFloatValue("10.3"), 10.3f);
  EXPECT_FLOAT_EQ(VersionFloatValue("abc"), 0.0f);
  EXPECT_FLOAT_EQ(VersionFloatValue(""), 0.0f);
  EXPECT_EQ(VersionIntegerValue("7.1"), 7);
  EXPECT_EQ(VersionIntegerValue("12"), 12);
  EXPECT_EQ(VersionIntegerValue("x"), 0);
}

// A valid version is one or more digit groups separated by single dots. Leading or trailing dots,
// empty groups, letters, spaces and signs are refused.
TEST(VersionTest, AcceptsOnlyDottedNumbers) {
  for (const char* good : {"8", "8.0", "7.0.1", "10.12"}) EXPECT_TRUE(IsValidVersion(good)) << good;
  for (const char* bad : {"", ".8", "8.", "8..0", "8.0a", "eight", " 8.0", "-1"})
    EXPECT_FALSE(IsValidVersion(bad)) << bad;
}

class DeviceDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tmp = Device::CreateTemporary();
    ASSERT_TRUE(tmp.ok());
    holder_ = *tmp;  // its directory is the parent of the devices under test
    // "phone" does not exist yet, so Open must create it.
    dir_ = holder_->directory() / "phone";
  }
  std::shared_ptr<Device> holder_;
  fs::path dir_;
};

TEST_F(DeviceDirectoryTest, FreshDeviceHasTheDefaultsOnDisk) {
  auto device = Device::Open(dir_);
  ASSERT_TRUE(device.ok()) << device.error().localizedDescription();
  // The defaults are version 8.0, a 320 × 568 screen at scale 2, model iPhone, network wifi, and
  // no push token.
  EXPECT_EQ((*device)->systemVersion(), "8.0");
  EXPECT_FLOAT_EQ((*device)->systemVersionFloatValue(), 8.0f);
  EXPECT_EQ((*device)->screen(), (Screen{320, 568, 2}));
  EXPECT_EQ((*device)->model(), "iPhone");
  EXPECT_EQ((*device)->networkState(), NetworkState::kWifi);
  EXPECT_FALSE((*device)->pushToken());

  auto plist = ReadPropertyList(*ReadFileContents(dir_ / "device.plist"));
  ASSERT_TRUE(plist.ok());
  EXPECT_EQ((*plist)["systemVersion"], Value("8.0"));
  EXPECT_EQ((*plist)["model"], Value("iPhone"));
  EXPECT_EQ((*plist)["screen"]["width"], Value(320));
}

TEST_F(DeviceDirectoryTest, StateSurvivesReopening) {
  {
    auto device = *Device::Open(dir_);
    ASSERT_TRUE(device->setSystemVersion("7.0.1").ok());
    ASSERT_TRUE(device->setScreen({375, 667, 2}).ok());
    ASSERT_TRUE(device->setNetworkState(NetworkState::kCellular).ok());
    ASSERT_TRUE(device->setPushToken(Data{1, 2, 3}).ok());
    ASSERT_TRUE(device->setIconBadgeNumber("com.example.app", 4).ok());
  }
  auto device = Device::Open(dir_);
  ASSERT_TRUE(device.ok());
  EXPECT_EQ((*device)->systemVersion(), "7.0.1");
  EXPECT_EQ((*device)->screen(), (Screen{375, 667, 2}));
  EXPECT_EQ((*device)->networkState(), NetworkState::kCellular);
  EXPECT_EQ((*device)->pushToken(), (Data{1, 2, 3}));
  EXPECT_EQ((*device)->iconBadgeNumber("com.example.app"), 4);
  // A bundle with no stored badge reads 0.
  EXPECT_EQ((*device)->iconBadgeNumber("com.example.other"), 0);
}

TEST_F(DeviceDirectoryTest, BadStateFileIsRefusedAndKept) {
  ASSERT_TRUE(CreateDirectories(dir_).ok());
  auto xml = [](Value v) {
    return StringFromData(*WritePropertyList(v, PropertyListFormat::kXML));
  };
  struct Case {
    std::string content;
    std::string mentions;
  } cases[] = {
      {"not a property list", "not a property list"},
      {xml(Value(Array{Value(1)})), "dictionary"},
      {xml(Value(Dictionary{{"network", Value("satellite")}})), "network"},
      {xml(Value(Dictionary{{"systemVersion", Value(8)}})), "systemVersion"},
      {xml(Value(Dictionary{{"screen", Value(Dictionary{{"width", Value(-1)}})}})), "screen"},
      {xml(Value(Dictionary{{"badges", Value(Dictionary{{"a.b", Value("x")}})}})), "badges"},
  };
  // For every case, Open must fail with a message that names the bad part, and the file must keep
  // its exact content.
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileAtomically(dir_ / "device.plist", DataFromString(c.content)).ok());
    auto device = Device::Open(dir_);
    ASSERT_FALSE(device.ok()) << c.mentions;
    EXPECT_NE(device.error().localizedDescription().find(c.mentions), std::string::npos)
        << device.error().localizedDescription();
    EXPECT_EQ(StringFromData(*ReadFileContents(dir_ / "device.plist")), c.content);
  }
}

TEST_F(DeviceDirectoryTest, OpeningClearsWhatKilledWritesLeftAndKeepsFoldersPrivate) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string ended = std::to_string(child);
  ASSERT_TRUE(CreateDirectories(dir_ / "pasteboards").ok());
  // One leftover is at the top of the device folder and one is in a subfolder, so the cleanup on
  // open must reach both.
  const fs::path left[] = {dir_ / (".device.plist.tmp-" + ended + "-0"),
                           dir_ / "pasteboards" / (".general.plist.tmp-" + ended + "-4")};
  for (const auto& file : left) ASSERT_TRUE(WriteFileAtomically(file, Data(1024, 'x')).ok());

  auto device = Device::Open(dir_);
  ASSERT_TRUE(device.ok()) << device.error().localizedDescription();
  for (const auto& file : left) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& folder : {dir_, dir_ / "pasteboards"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // After Open, both the device folder and its subfolder have mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(DeviceDirectoryTest, OpeningAFileAsDeviceFails) {
  // A file now sits where the device folder would go.
  ASSERT_TRUE(WriteFileAtomically(dir_, DataFromString("x")).ok());
  EXPECT_FALSE(Device::Open(dir_).ok());
}

TEST(DeviceTest, TemporaryDirectoryGoesWithTheDeviceUnlessKept) {
  fs::path removed, kept;
  {
    auto device = *Device::CreateTemporary();
    removed = device->directory();
    EXPECT_TRUE(fs::exists(removed / "device.plist"));
  }
  EXPECT_FALSE(fs::exists(removed));
  {
    auto device = *Device::CreateTemporary();
    kept = device->directory();
    // keepDirectory stops the folder from being removed when the device goes away, so the test
    // removes it itself.
    device->keepDirectory();
  }
  EXPECT_TRUE(fs::exists(kept));
  fs::remove_all(kept);
}

TEST(DeviceTest, InvalidSystemVersionChangesNothing) {
  TestDevice td;
  auto status = td.device().setSystemVersion("eight");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().localizedDescription().find("eight"), std::string::npos);
  // A refused version leaves the old value in place.
  EXPECT_EQ(td.device().systemVersion(), "8.0");
  ASSERT_TRUE(td.device().setSystemVersion("7.1").ok());
  EXPECT_FLOAT_EQ(td.device().systemVersionFloatValue(), 7.1f);
}

TEST(DeviceTest, NetworkChangeIsNotifiedOncePerChange) {
  TestDevice td;
  std::vector<std::string> seen;
  ScopedObserver observer(
      NotificationCenter::defaultCenter(),
      NotificationCenter::defaultCenter().addObserver(
          kDeviceNetworkDidChangeNotification,
          [&](const Notification& n) { seen.push_back(*n.userInfo.get("network").toString()); },
          &td.device()));
  ASSERT_TRUE(td.device().setNetworkState(NetworkState::kOff).ok());
  // Setting the same state twice posts only once, which is why just "off" and "cellular" are seen.
  ASSERT_TRUE(td.device().setNetworkState(NetworkState::kOff).ok());
  ASSERT_TRUE(td.device().setNetworkState(NetworkState::kCellular).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"off", "cellular"}));
}

TEST(DeviceTest, NetworkStateNamesRoundTrip) {
  for (auto s : {NetworkState::kWifi, NetworkState::kCellular, NetworkState::kOff})
    EXPECT_EQ(ParseNetworkState(NetworkStateName(s)), s);
  // "WiFi" is not a name the parser accepts.
  EXPECT_FALSE(ParseNetworkState("WiFi"));
}

TEST(DeviceTest, CurrentDeviceIsSetByTheFixture) {
  {
    TestDevice td;
    EXPECT_EQ(Device::current(), td.devicePtr());
  }
  // Once the TestDevice is gone, there is no current device.
  EXPECT_EQ(Device::current(), nullptr);
}

}  // namespace
}  // namespace platform
