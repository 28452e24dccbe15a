#include "platform/runtime/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/dispatch_queue.h"

namespace platform {
namespace {

constexpr double kStart = ManualClock::kDefaultStart;
// How long a worker gives something that must not happen (the loop moving
// device time under it) to show itself: only a thread handoff.
constexpr double kMustNotHappen = 0.05;

// A loop on a manual clock that records what ran and at which device time
// (relative to the start, in whole microseconds so comparisons are exact).
class ManualLoopTest : public ::testing::Test {
 protected:
  struct Fired {
    std::string what;
    int64_t atMicros;
    friend bool operator==(const Fired&, const Fired&) = default;
    friend void PrintTo(const Fired& f, std::ostream* os) { *os << f.what << "@" << f.atMicros << "us"; }
  };

  Task record(std::string what) {
    return [this, what] { fired.push_back({what, clock->micros() - startMicros}); };
  }
  static int64_t us(double seconds) { return SecondsToMicros(seconds); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  RunLoop loop{clock};
  const int64_t startMicros = clock->micros();
  std::vector<Fired> fired;
};

TEST_F(ManualLoopTest, DelayedTasksAndTimersFireInDueOrderWithTiesInPostingOrder) {
  loop.postDelayed(2.0, record("b@2"));
  loop.postDelayed(0.5, record("a@0.5"));
  loop.postDelayed(2.0, record("c@2 (posted after b)"));
  const TimerId timer = loop.addRepeatingTimer(1.5, record("timer"));
  loop.post(record("now"));
  loop.postDelayed(-3, record("negative delay runs now"));

  loop.runFor(3.2);

  const std::vector<Fired> expected = {
      {"now", 0},
      {"negative delay runs now", 0},
      {"a@0.5", us(0.5)},
      {"timer", us(1.5)},
      {"b@2", us(2)},
      {"c@2 (posted after b)", us(2)},
      {"timer", us(3.0)},
  };
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(clock->micros() - startMicros, us(3.2)) << "runFor ends exactly at its span";
  EXPECT_TRUE(loop.cancel(timer));
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(ManualLoopTest, ClockReadsTheDueTimeAsSecondsWhileATaskRuns) {
  double seenInside = 0;
  loop.postDelayed(1.5, [&] { seenInside = clock->now(); });
  loop.runFor(10);
  EXPECT_EQ(seenInside, kStart + 1.5);
  EXPECT_EQ(clock->now(), kStart + 10);
}

TEST_F(ManualLoopTest, DecimalStepsAddUpExactly) {
  // Ten steps of 0.1 s reach a timer due after 1 s, and a timer's third
  // firing at 3 x 0.1 s ties with a task delayed by 0.3 s.
  loop.postDelayed(1.0, record("one second"));
  const TimerId tenth = loop.addRepeatingTimer(0.1, record("tick"));
  loop.postDelayed(0.3, record("0.3"));
  int stepsBeforeOneSecond = 0;
  for (int i = 0; i < 10; ++i) {
    size_t before = fired.size();
    loop.runFor(0.1);
    bool sawOneSecond = false;
    for (size_t j = before; j < fired.size(); ++j) sawOneSecond |= fired[j].what == "one second";
    if (!sawOneSecond) ++stepsBeforeOneSecond;
  }
  EXPECT_EQ(stepsBeforeOneSecond, 9);
  loop.cancel(tenth);
  ASSERT_GE(fired.size(), 4u);
  // Posting order breaks the tie: the timer was added before the 0.3 task.
  EXPECT_EQ(fired[2], (Fired{"tick", us(0.3)}));
  EXPECT_EQ(fired[3], (Fired{"0.3", us(0.3)}));
  // At 1 s the task posted first runs before the tenth tick.
  ASSERT_GE(fired.size(), 2u);
  EXPECT_EQ(fired[fired.size() - 2], (Fired{"one second", us(1.0)}));
  EXPECT_EQ(fired.back(), (Fired{"tick", us(1.0)}));
}

TEST_F(ManualLoopTest, RepeatingTimerCatchesUpEachFiringAtItsOwnTimeAndCancelsItself) {
  int count = 0;
  TimerId id = 0;
  std::vector<int64_t> at;
  id = loop.addRepeatingTimer(1.0, [&] {
    at.push_back(clock->micros() - startMicros);
    if (++count == 4) {
      EXPECT_TRUE(loop.cancel(id));
    }
  });
  loop.runFor(2.5);  // fires at 1 and 2
  EXPECT_EQ(at, (std::vector<int64_t>{us(1), us(2)}));
  loop.runFor(100);  // one jump over many intervals: 3 and 4, then it cancelled itself
  EXPECT_EQ(at, (std::vector<int64_t>{us(1), us(2), us(3), us(4)}));
  EXPECT_FALSE(loop.cancel(id));
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(ManualLoopTest, RunUntilIdleRunsFollowUpTasksButNeverMovesTheClock) {
  loop.post([&] {
    fired.push_back({"first", 0});
    loop.post(record("posted by first"));
    loop.postDelayed(0.001, record("delayed by first"));
  });
  EXPECT_EQ(loop.runUntilIdle(), 2u);
  EXPECT_EQ(fired, (std::vector<Fired>{{"first", 0}, {"posted by first", 0}}));
  EXPECT_EQ(clock->micros(), startMicros);
  EXPECT_EQ(loop.pendingCount(), 1u);

  // Moving the clock directly lets runUntilIdle run what became due, at the
  // clock's time.
  clock->advance(5);
  EXPECT_EQ(loop.runUntilIdle(), 1u);
  EXPECT_EQ(fired.back(), (Fired{"delayed by first", us(5)}));
}

TEST_F(ManualLoopTest, CancelAndBadInput) {
  TimerId id = loop.postDelayed(1, record("cancelled"));
  TimerId ran = loop.postDelayed(0.5, record("ran"));
  EXPECT_TRUE(loop.cancel(id));
  EXPECT_FALSE(loop.cancel(id)) << "second cancel";
  EXPECT_FALSE(loop.cancel(987654)) << "unknown id";

  EXPECT_EQ(loop.addRepeatingTimer(0, record("x")), 0u);
  EXPECT_EQ(loop.addRepeatingTimer(-1, record("x")), 0u);
  EXPECT_EQ(loop.addRepeatingTimer(1e-9, record("x")), 0u);
  EXPECT_EQ(loop.addRepeatingTimer(std::numeric_limits<double>::quiet_NaN(), record("x")), 0u);
  EXPECT_EQ(loop.postDelayed(1, nullptr), 0u);
  loop.post(nullptr);
  const TimerId never = loop.postDelayed(std::numeric_limits<double>::infinity(), record("never"));

  loop.runFor(2);
  EXPECT_EQ(fired, (std::vector<Fired>{{"ran", us(0.5)}}));
  EXPECT_FALSE(loop.cancel(ran)) << "already ran";
  // Nothing but the infinite delay is left; an unbounded run does not move
  // the clock to infinity.
  EXPECT_FALSE(loop.runUntil([] { return false; }, std::numeric_limits<double>::infinity()));
  EXPECT_EQ(clock->micros() - startMicros, us(2));
  EXPECT_TRUE(loop.cancel(never));
}

TEST_F(ManualLoopTest, ManualClockNeverRunsBackwards) {
  clock->setNow(kStart - 100);
  clock->setNow(std::numeric_limits<double>::quiet_NaN());
  clock->setNow(std::numeric_limits<double>::infinity());
  EXPECT_EQ(clock->now(), kStart);
  clock->advance(-1);
  EXPECT_EQ(clock->now(), kStart);
  clock->advance(0.25);
  EXPECT_EQ(clock->now(), kStart + 0.25);
}

TEST_F(ManualLoopTest, RunUntilStopsWhenDoneAndAtTheDeadline) {
  bool flag = false;
  loop.postDelayed(2, [&] { flag = true; });
  loop.postDelayed(3, record("after done"));
  EXPECT_TRUE(loop.runUntil([&] { return flag; }, 10));
  EXPECT_EQ(clock->micros() - startMicros, us(2)) << "stops at the task that made it done";
  EXPECT_TRUE(fired.empty());

  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.5));
  EXPECT_EQ(clock->micros() - startMicros, us(2.5));
}

// Background work: the loop must not move device time while another thread
// holds a WorkScope, so the result arrives at the time the work started,
// before a timer that is due later.
TEST_F(ManualLoopTest, RunUntilWaitsForBackgroundWorkBeforeMovingTime) {
  DispatchSemaphore timerFired;
  loop.postDelayed(1, [&] {
    fired.push_back({"timer", clock->micros() - startMicros});
    timerFired.signal();
  });
  std::thread worker([&, scope = WorkScope(loop)]() mutable {
    // A loop that moved time on while this work is outstanding fires the
    // timer now, and the result then comes second.
    timerFired.wait(kMustNotHappen);
    loop.post(record("result"));
    WorkScope done = std::move(scope);
  });
  bool gotResult =
      loop.runUntil([&] { return !fired.empty() && fired.back().what == "result"; }, 5);
  worker.join();
  EXPECT_TRUE(gotResult);
  EXPECT_EQ(fired, (std::vector<Fired>{{"result", 0}}));
  EXPECT_EQ(loop.outstandingWork(), 0);
  loop.runFor(5);
  EXPECT_EQ(fired.back(), (Fired{"timer", us(1)}));
}

TEST_F(ManualLoopTest, WorkThatNeverEndsHoldsTimeOnlyUntilTheWallLimit) {
  loop.postDelayed(1, record("timer"));
  {
    WorkScope stuck(loop);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 2, /*wallLimitSeconds=*/0.05));
  }
  EXPECT_EQ(fired, (std::vector<Fired>{{"timer", us(1)}}));
  EXPECT_EQ(clock->micros() - startMicros, us(2));
  loop.endWork();  // unbalanced: ignored
  EXPECT_EQ(loop.outstandingWork(), 0);
}

TEST(SystemClockLoopTest, PostFromAnotherThreadWakesAWaitingLoop) {
  RunLoop loop(std::make_shared<SystemClock>());
  std::atomic<bool> ran{false};
  std::atomic<bool> onLoopThread{false};
  std::thread poster([&] {
    loop.post([&] {
      onLoopThread = loop.isLoopThread();
      ran = true;
    });
  });
  // Bounded only as a safety net: the post wakes the loop at once.
  EXPECT_TRUE(loop.runUntil([&] { return ran.load(); }, 60));
  poster.join();
  EXPECT_TRUE(onLoopThread);
}

TEST(SystemClockLoopTest, DelayedTaskAndTimerFireInRealTime) {
  RunLoop loop(std::make_shared<SystemClock>());
  std::vector<std::string> order;
  int ticks = 0;
  TimerId timer = loop.addRepeatingTimer(0.002, [&] { ++ticks; });
  loop.postDelayed(0.02, [&] { order.push_back("later"); });
  loop.postDelayed(0.001, [&] { order.push_back("sooner"); });
  EXPECT_TRUE(loop.runUntil([&] { return order.size() == 2 && ticks >= 2; }, 60));
  EXPECT_EQ(order, (std::vector<std::string>{"sooner", "later"}));
  EXPECT_TRUE(loop.cancel(timer));
}

TEST(MainLoopTest, ResetMainInstallsALoopOwnedByTheCallingThread) {
  auto clock = InstallManualClock(1000);
  EXPECT_EQ(&RunLoop::main().clock(), clock.get());
  EXPECT_EQ(DeviceClock().now(), 1000);
  EXPECT_TRUE(RunLoop::main().isLoopThread());
  bool otherThreadIsLoop = true;
  std::thread([&] { otherThreadIsLoop = RunLoop::main().isLoopThread(); }).join();
  EXPECT_FALSE(otherThreadIsLoop);

  // Tasks of a replaced loop are dropped, and so is work posted to it later.
  RunLoop& old = RunLoop::main();
  auto counter = std::make_shared<int>(0);
  old.post([counter] { ++*counter; });
  InstallManualClock(2000);
  EXPECT_NE(&RunLoop::main(), &old);
  EXPECT_EQ(counter.use_count(), 1) << "dropped task released its captures";
  old.post([counter] { ++*counter; });
  EXPECT_EQ(old.pendingCount(), 0u);
  RunLoop::main().runFor(1);
  EXPECT_EQ(*counter, 0);
  EXPECT_EQ(DeviceClock().now(), 2001);
}

TEST(DeviceClockTest, HandleFollowsTheInstalledClockAndNullRestoresSystemTime) {
  Clock& handle = DeviceClock();
  auto manual = std::make_shared<ManualClock>(42);
  SetDeviceClock(manual);
  EXPECT_TRUE(handle.isManual());
  EXPECT_EQ(handle.now(), 42);
  manual->advance(1);
  EXPECT_EQ(handle.now(), 43);
  SetDeviceClock(nullptr);
  EXPECT_FALSE(handle.isManual());
  EXPECT_GT(handle.now(), ManualClock::kDefaultStart - 10 * 365 * 86400.0);
}

}  // namespace
}  // namespace platform
