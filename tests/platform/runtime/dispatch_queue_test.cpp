#include "platform/runtime/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Generous bound for thread handoffs: only reached when the code under test
// is broken, and then the test fails instead of hanging.
constexpr double kHandoff = 10;
// How long a worker gives something that must not happen to show itself.
constexpr double kMustNotHappen = 0.05;

class DispatchTest : public ::testing::Test {
 protected:
  int64_t elapsedMicros() const { return clock->micros() - startMicros; }
  static int64_t us(double seconds) { return SecondsToMicros(seconds); }

  std::shared_ptr<ManualClock> clock = InstallManualClock();
  const int64_t startMicros = clock->micros();
};

// Counts how many tasks are inside at once. enter(n) waits (bounded) until n
// tasks have been inside together, which only happens if they really run at
// once; later tasks pass straight through.
class Concurrency {
 public:
  void enter(int together = 1) {
    std::unique_lock<std::mutex> lock(mu_);
    maxInside_ = std::max(maxInside_, ++inside_);
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::duration<double>(kHandoff),
                 [&] { return maxInside_ >= together; });
  }
  void leave() {
    std::lock_guard<std::mutex> lock(mu_);
    --inside_;
  }
  int maxInside() {
    std::lock_guard<std::mutex> lock(mu_);
    return maxInside_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0, maxInside_ = 0;
};

TEST_F(DispatchTest, SerialQueueRunsTasksOneAtATimeInSubmissionOrder) {
  auto queue = DispatchQueue::CreateSerial("avos.paas.completionQueue");
  EXPECT_EQ(queue->label(), "avos.paas.completionQueue");
  EXPECT_EQ(queue->kind(), DispatchQueue::Kind::kSerial);
  Concurrency concurrency;
  std::vector<int> order;  // unguarded on purpose: the queue serialises access
  std::atomic<int> notCurrent{0};
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      concurrency.enter();
      if (!queue->isCurrent()) ++notCurrent;
      order.push_back(i);
      concurrency.leave();
    });
  }
  queue->drain();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(concurrency.maxInside(), 1);
  EXPECT_EQ(notCurrent, 0);
  EXPECT_FALSE(queue->isCurrent());
}

TEST_F(DispatchTest, ConcurrentQueueRunsUpToItsWidthAtOnce) {
  auto queue = DispatchQueue::CreateConcurrent("c", 3);
  EXPECT_EQ(queue->kind(), DispatchQueue::Kind::kConcurrent);
  Concurrency concurrency;
  // Each task waits until three are inside: two rounds of three.
  for (int i = 0; i < 6; ++i) {
    queue->async([&] {
      concurrency.enter(3);
      concurrency.leave();
    });
  }
  queue->drain();
  EXPECT_EQ(concurrency.maxInside(), 3);
}

TEST_F(DispatchTest, SyncWaitsForTheTaskAndRunsInlineFromItsOwnQueue) {
  auto queue = DispatchQueue::CreateSerial("s");
  std::vector<std::string> steps;
  queue->async([&] { steps.push_back("queued first"); });
  queue->sync([&] {
    steps.push_back("sync");
    queue->sync([&] { steps.push_back("nested sync runs inline"); });
    queue->drain();  // from its own task: returns instead of waiting for itself
  });
  EXPECT_EQ(steps, (std::vector<std::string>{"queued first", "sync", "nested sync runs inline"}));
}

TEST_F(DispatchTest, AsyncAfterFiresOnDeviceTimeAndTheLoopWaitsForTheQueue) {
  auto queue = DispatchQueue::CreateSerial("s");
  std::vector<std::pair<std::string, int64_t>> seen;
  std::mutex mu;
  auto note = [&](std::string what) {
    std::lock_guard<std::mutex> lock(mu);
    seen.emplace_back(std::move(what), elapsedMicros());
  };
  queue->asyncAfter(2, [&] { note("queue after 2"); });
  DispatchQueue::main()->asyncAfter(1, [&] { note("main after 1"); });
  RunLoop::main().postDelayed(2.5, [&] { note("main timer 2.5"); });

  RunLoop::main().runFor(1.5);
  queue->drain();
  EXPECT_EQ(seen, (decltype(seen){{"main after 1", us(1)}}));

  // The queue's task runs on its worker at device time 2, and the loop does
  // not reach 2.5 before it is done.
  RunLoop::main().runFor(1.5);
  EXPECT_EQ(seen, (decltype(seen){{"main after 1", us(1)},
                                  {"queue after 2", us(2)},
                                  {"main timer 2.5", us(2.5)}}));
}

TEST_F(DispatchTest, ResultsPostedBackFromAQueueArriveBeforeLaterTimers) {
  auto queue = DispatchQueue::CreateConcurrent("work");
  std::vector<std::string> order;
  DispatchSemaphore timerFired;
  RunLoop::main().postDelayed(0.001, [&] {
    order.push_back("timer");
    timerFired.signal();
  });
  RunLoop::main().post([&] {
    queue->async([&] {
      // A second hop keeps the work outstanding across the handoff.
      queue->async([&] {
        // Were the loop to move time while this is outstanding, the timer
        // would fire during this wait and come first.
        timerFired.wait(kMustNotHappen);
        DispatchQueue::main()->async([&] { order.push_back("result"); });
      });
    });
  });
  RunLoop::main().runFor(1);
  EXPECT_EQ(order, (std::vector<std::string>{"result", "timer"}));
  EXPECT_EQ(RunLoop::main().outstandingWork(), 0);
}

TEST_F(DispatchTest, MainQueueRunsOnTheLoopThread) {
  auto main = DispatchQueue::main();
  EXPECT_EQ(main->kind(), DispatchQueue::Kind::kMain);
  EXPECT_TRUE(main->isCurrent());

  bool inline_ = false;
  main->sync([&] { inline_ = true; });
  EXPECT_TRUE(inline_) << "sync from the main thread runs at once";

  std::atomic<bool> workerSawCurrent{true};
  std::atomic<bool> syncReturned{false};
  bool ranOnMain = false;
  std::thread worker([&, scope = WorkScope(RunLoop::main())] {
    workerSawCurrent = main->isCurrent();
    main->sync([&] { ranOnMain = RunLoop::main().isLoopThread(); });
    syncReturned = true;
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return syncReturned.load(); }, 10, kHandoff));
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_FALSE(workerSawCurrent);
  EXPECT_EQ(elapsedMicros(), 0) << "device time stood still while the worker held its scope";
}

TEST_F(DispatchTest, DestroyingAQueueFinishesWhatWasSubmitted) {
  std::atomic<int> ran{0};
  auto queue = DispatchQueue::CreateConcurrent("c", 4);
  for (int i = 0; i < 50; ++i) queue->async([&] { ++ran; });
  queue.reset();
  EXPECT_EQ(ran, 50);
}

TEST_F(DispatchTest, AQueueReleasedByItsOwnTaskKeepsGoingAndExits) {
  auto queue = DispatchQueue::CreateSerial("s");
  DispatchSemaphore last;
  std::atomic<bool> firstRan{false};
  queue->async([&] { firstRan = true; });
  // The only reference left will be inside this task, dropped on the worker.
  queue->async([keep = queue] {});
  queue->async([&] { last.signal(); });
  queue.reset();
  EXPECT_TRUE(last.wait(kHandoff));
  EXPECT_TRUE(firstRan);
}

TEST_F(DispatchTest, ATaskThatThrowsDoesNotStopTheQueue) {
  auto queue = DispatchQueue::CreateSerial("s");
  bool after = false;
  testing::internal::CaptureStderr();
  queue->async([] { throw std::runtime_error("boom"); });
  queue->async([&] { after = true; });
  queue->drain();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(after);
  EXPECT_NE(err.find("on s threw: boom"), std::string::npos) << err;
}

TEST_F(DispatchTest, GlobalQueuesAreSharedPerPriority) {
  EXPECT_EQ(DispatchQueue::global(), DispatchQueue::global(QueuePriority::kDefault));
  EXPECT_EQ(DispatchQueue::global(QueuePriority::kLow), DispatchQueue::global(QueuePriority::kLow));
  EXPECT_NE(DispatchQueue::global(QueuePriority::kHigh), DispatchQueue::global());
  EXPECT_EQ(DispatchQueue::global()->kind(), DispatchQueue::Kind::kConcurrent);
  EXPECT_EQ(DispatchQueue::main(), DispatchQueue::main());
}

TEST_F(DispatchTest, GroupNotifiesOnceAllTasksLeft) {
  DispatchGroup group;
  std::atomic<int> done{0};
  auto queue = DispatchQueue::CreateConcurrent("g");
  group.enter();  // held by the test until released below
  for (int i = 0; i < 8; ++i) group.async(queue, [&] { ++done; });
  bool notified = false;
  group.notify(DispatchQueue::main(), [&] {
    notified = true;
    EXPECT_EQ(done, 8);
  });
  EXPECT_FALSE(group.wait(0)) << "still entered";
  group.leave();
  EXPECT_TRUE(group.wait(kHandoff));
  EXPECT_FALSE(notified) << "the notification runs on the main queue";
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(notified);

  testing::internal::CaptureStderr();
  group.leave();  // unbalanced
  EXPECT_NE(testing::internal::GetCapturedStderr().find("leave"), std::string::npos);
  bool immediate = false;
  group.notify(DispatchQueue::main(), [&] { immediate = true; });
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(immediate) << "an empty group notifies at once";
}

TEST(DispatchSemaphoreTest, CountsSignalsAndTimesOut) {
  DispatchSemaphore two(2);
  EXPECT_TRUE(two.wait(0));
  EXPECT_TRUE(two.wait(0));
  EXPECT_FALSE(two.wait(0));

  DispatchSemaphore owing(-1);
  owing.signal();
  EXPECT_FALSE(owing.wait(0)) << "a start value of -1 takes one extra signal";
  owing.signal();
  EXPECT_TRUE(owing.wait(0));

  DispatchSemaphore handoff;
  std::thread t([&] { handoff.signal(); });
  EXPECT_TRUE(handoff.wait());
  t.join();
}

}  // namespace
}  // namespace platform
