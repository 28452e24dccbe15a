/*
 * Tests for the shared trace. A manual clock installed at 1000 s stamps each event, and a fixture
 * sink collects every event into a vector. Each test drives logging, run-loop callbacks, explicit
 * emits, sink removal or several threads through that one sink. TearDown removes all sinks and
 * turns log echo back on, so no test leaks its sinks or echo setting into the next.
 */
#include "platform/runtime/trace.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/runtime/run_loop.h"

namespace platform {
namespace {

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock starts at 1000, so event times below read as 1000 plus however many seconds the
    // run loop has been run.
    clock = InstallManualClock(1000);
    sink = Trace::shared().addSink([this](const TraceEvent& e) { events.push_back(e); });
  }
  void TearDown() override {
    Trace::shared().removeAllSinks();
    SetLogEcho(true);
  }
  std::shared_ptr<ManualClock> clock;
  int sink = 0;
  std::vector<TraceEvent> events;
};

TEST_F(TraceTest, EventsAreStampedWithDeviceTime) {
  SetLogEcho(false);
  Log("launched");
  // The callback is due 2.5 s ahead. Running the loop for 3 s fires it at 1002.5 and leaves the
  // clock at 1003, the time the explicit emit then carries.
  RunLoop::main().postDelayed(2.5, [] { TraceCallback("onResp:"); });
  RunLoop::main().runFor(3);
  Trace::shared().emit("screen", Dictionary{{"what", "share sheet"}});

  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].t, 1000);
  EXPECT_EQ(events[0].event, "log");
  EXPECT_EQ(events[0].fields, (Dictionary{{"text", "launched"}}));
  EXPECT_EQ(events[1].t, 1002.5);
  EXPECT_EQ(events[1].event, "callback");
  EXPECT_EQ(events[1].fields, (Dictionary{{"name", "onResp:"}}));
  EXPECT_EQ(events[2].t, 1003);
  EXPECT_EQ(events[2].fields.get("what"), Value("share sheet"));
}

TEST_F(TraceTest, LogEchoesToStandardErrorOnlyWhenOn) {
  testing::internal::CaptureStderr();
  SetLogEcho(true);
  Log("shown");
  SetLogEcho(false);
  Log("quiet");
  // Only the line logged while echo was on reaches standard error, with a newline added after it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\n");
  EXPECT_EQ(events.size(), 2u) << "both are traced";
}

TEST_F(TraceTest, LogKeepsSecretURLValuesOutOfStandardErrorAndTheTrace) {
  testing::internal::CaptureStderr();
  SetLogEcho(true);
  // The code and access_token values must be replaced in both outputs, while the id value is kept,
  // as the check on the redacted prefix shows.
  Log("WeiboSDK handleOpenURL wb1://response?id=7&code=c0de&access_token=t0ken");
  std::string echoed = testing::internal::GetCapturedStderr();
  ASSERT_EQ(events.size(), 1u);
  std::string traced = events[0].fields.get("text").asString();
  for (const std::string& seen : {echoed, traced}) {
    EXPECT_EQ(seen.find("c0de"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("t0ken"), std::string::npos) << seen;
    EXPECT_NE(seen.find("wb1://response?id=7&code=<redacted>"), std::string::npos) << seen;
  }
}

TEST_F(TraceTest, RemovedSinksAreNotCalledEvenDuringTheCurrentEvent) {
  std::vector<std::string> calls;
  int second = 0;
  // This sink removes the second one while an event is being delivered, and the expected calls
  // show the second is skipped for that same event.
  Trace::shared().addSink([&](const TraceEvent&) {
    calls.push_back("first");
    Trace::shared().removeSink(second);
  });
  second = Trace::shared().addSink([&](const TraceEvent&) { calls.push_back("second"); });
  // A null sink is refused and gets id 0.
  EXPECT_EQ(Trace::shared().addSink(nullptr), 0);
  Trace::shared().emit("x", {});
  // Removing the fixture sink after the first emit leaves it holding only the "x" event.
  Trace::shared().removeSink(sink);
  Trace::shared().emit("y", {});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(TraceTest, ConcurrentEmittersAreDeliveredOneAtATime) {
  // The sink appends without a lock of its own; the trace serialises it.
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread tags its events with its own index i and a running counter j.
    threads.emplace_back([i] {
      for (int j = 0; j < kEach; ++j) Trace::shared().emit("n", Dictionary{{"i", i}, {"j", j}});
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(events.size(), static_cast<size_t>(kThreads * kEach));
  // Each thread's events arrive in its own order.
  std::vector<int64_t> next(kThreads, 0);
  for (const auto& e : events) {
    const int64_t i = e.fields.get("i").asInteger();
    // next[i] holds the counter value expected next from thread i, so any reordering within one
    // thread shows up as a mismatch.
    EXPECT_EQ(e.fields.get("j").asInteger(), next[i]++);
  }
}

}  // namespace
}  // namespace platform
