// Crash capture. The fatal paths run in a child process (a death test) that
// shares the device directory; the parent then plays the next launch.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "../../cloud_fixture.h"
#include "cloud/av_persistence_utils.h"
#include "cloud/services/analytics/av_analytics.h"
#include "cloud/services/crash/av_exception_handler.h"
#include "platform/ui/alert_view.h"
#include "tools/cloud/analytics_endpoints.h"

namespace orvik {

namespace {

namespace fs = std::filesystem;

TEST(AVExceptionHandlerFrames, FirstFourDroppedAndTheRestRenumbered) {
  EXPECT_TRUE(AVExceptionHandler::renumberedFrames({"0 a", "1 b", "2 c", "3 d"}).empty());
  auto frames = AVExceptionHandler::renumberedFrames(
      {"0 a", "1 b", "2 c", "3 d", "4 e", "17 f", "x 1 g", "1234 h"});
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], platform::Value("0 e"));
  EXPECT_EQ(frames[1], platform::Value("1 f"));
  EXPECT_EQ(frames[2], platform::Value("x 1 g"));  // no number at the start: kept
  EXPECT_EQ(frames[3], platform::Value("34 h"));    // at most three digits are a number
}

TEST(AVExceptionHandlerBuild, MachOUuidCommandAndElfBuildIdNote) {
  // A 64-bit Mach-O header with one other command, then the UUID command.
  std::vector<uint8_t> h(32 + 16 + 24, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&h[at], &v, 4); };
  put(0, 0xfeedfacf);
  put(16, 2);
  put(32, 1), put(36, 16);
  put(48, 27), put(52, 24);
  for (int i = 0; i < 16; ++i) h[56 + i] = static_cast<uint8_t>(0xa0 + i);
  EXPECT_EQ(AVExceptionHandler::uuidDigitsFromMachHeader(h.data(), h.size()),
            "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  put(0, 0x12345678);
  EXPECT_EQ(AVExceptionHandler::uuidDigitsFromMachHeader(h.data(), h.size()), std::string(32, '0'));

  // The running test program's own id, as readelf reads it.
  std::string uuid = AVExceptionHandler::appBuildUUID();
  ASSERT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << uuid;
  EXPECT_EQ(AVExceptionHandler::appBuildUUID(), uuid);
  std::string cmd = "readelf -n /proc/" + std::to_string(::getpid()) + "/exe 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Build ID: ([0-9a-f]+)")));
  std::string digits = uuid;
  std::erase(digits, '-');
  std::string expected = m[1].str().substr(0, 32);
  for (auto& c : expected) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(digits, expected);
}

TEST(AVExceptionHandlerRecords, BrokenRecordsAreNotEvents) {
  for (const char* text : {"", "garbage\n", "orvik-crash 1\nkind signal\nsignal x\n",
                           "orvik-crash 1\nkind other\n", "orvik-crash 1\n"}) {
    EXPECT_FALSE(AVExceptionHandler::parseRecord(text)) << text;
  }
  // Cut short while its stack was written: still the event.
  auto e = AVExceptionHandler::parseRecord("orvik-crash 1\nkind signal\nsignal 6\nbuild B\nframe 0 x\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->reason, "Signal 6 was raised.");
  EXPECT_EQ(e->userInfo.get(AVExceptionHandler::kSignalKey), platform::Value(6));
  auto x = AVExceptionHandler::parseRecord(
      "orvik-crash 1\nkind exception\nname std::runtime_error\nreason two\\nlines\nend\n");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->reason, "two\nlines");
}

void Throw() { throw std::runtime_error("boom"); }
void ThrowThroughNoexcept() noexcept { Throw(); }

class CrashTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    AVAnalyticsImpl::sharedInstance()->setEnableCrashReport(false);
  }
  // The child: a process of the app of its own (the parent's worker
  // threads did not come along through fork), analytics with crash capture
  // on, handlers installed.
  void startCapture(bool ignoreCrash = false) {
    newProcess();
    auto engine = AVAnalyticsImpl::sharedInstance();
    engine->setEnableIgnoreCrash(ignoreCrash);
    engine->setEnableCrashReport(true);
    platform::RunLoop::main().runUntilIdle();
    if (!AVExceptionHandler::isInstalled()) std::_Exit(3);
  }
  // The next launch, network on.
  std::vector<nlohmann::json> crashesAfterRelaunch() {
    device_.device().setNetworkState(platform::NetworkState::kWifi);
    newProcess();
    AVAnalyticsImpl::sharedInstance()->setEnableCrashReport(false);
    AVAnalytics::startInternally();
    settle();
    std::vector<nlohmann::json> out;
    for (const auto& o : server_->store().list(orvik::cloud::kAnalyticsCrashClass)) out.push_back(o.data);
    return out;
  }
};

using CrashDeathTest = CrashTest;

TEST_F(CrashDeathTest, SignalElevenEndsTheProcessBySignalElevenAndIsReportedAtTheNextLaunch) {
  EXPECT_EXIT(
      {
        startCapture();
        AVAnalytics::setChannel("iw");
        volatile int* nowhere = nullptr;
        *nowhere = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  auto crashes = crashesAfterRelaunch();
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0]["type"], AVExceptionHandler::kSignalExceptionName);
  EXPECT_EQ(crashes[0]["reason"], "Signal 11 was raised.");
  EXPECT_FALSE(crashes[0]["stack_trace"].get<std::string>().empty());
  EXPECT_TRUE(crashes[0]["stack_trace"].get<std::string>().starts_with("0 "));
  EXPECT_EQ(crashes[0]["build_uuid"], AVExceptionHandler::appBuildUUID());
  // Delivered once only.
  EXPECT_EQ(crashesAfterRelaunch().size(), 1u);
}

TEST_F(CrashDeathTest, UncaughtExceptionDiesAsWithoutTheHandlerAndIsReported) {
  EXPECT_EXIT(
      {
        startCapture();
        device_.device().setNetworkState(platform::NetworkState::kOff);
        // Out of a function that lets nothing escape: uncaught.
        ThrowThroughNoexcept();
      },
      ::testing::KilledBySignal(SIGABRT), "terminate called after throwing an instance of 'std::runtime_error'");
  auto crashes = crashesAfterRelaunch();
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0]["type"], "std::runtime_error");
  EXPECT_EQ(crashes[0]["reason"], "boom");
}

TEST_F(CrashDeathTest, TheEleventhFatalEventIsNotHandled) {
  // The user keeps choosing "continue": the app goes on inside the alert
  // loop, where the next fatal event comes. Each handled event shows the
  // alert; the eleventh goes straight to the default end. (Uploads stay off:
  // the child is a forked copy whose network workers stayed behind.)
  EXPECT_EXIT(
      {
        startCapture(/*ignoreCrash=*/true);
        AVAnalyticsImpl::sharedInstance()->setEnableAnalytics(false);
        auto answered = std::make_shared<int>(0);
        platform::RunLoop::main().addRepeatingTimer(1.0, [answered] {
          if (!platform::AlertView::answerFrontAlert(1).ok()) std::_Exit(4);
          std::fprintf(stderr, "answered %d\n", ++*answered);
          try {
            throw std::runtime_error("again");
          } catch (...) {
            std::terminate();
          }
        });
        try {
          throw std::runtime_error("first");
        } catch (...) {
          std::terminate();
        }
      },
      ::testing::KilledBySignal(SIGABRT), "answered 10\nterminate called after throwing");
}

}  // namespace

}  // namespace orvik
