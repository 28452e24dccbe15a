/*
 * Checks that OperationQueue runs no more operations at once than its width, keeps waiting
 * operations in add order, and counts them in operationCount and operations() until they finish.
 * GateOperation and LaterOperation signal a semaphore when main() starts, so the tests can wait on
 * real thread handoffs instead of sleeping; GateOperation also blocks until released, and
 * LaterOperation stays executing until finishLater(). Further tests cover cancellation, completion
 * blocks, destroying a queue, raising its width, misuse reported on stderr, and operations that
 * start on the thread that adds them or frees a place.
 */
#include "platform/runtime/operation_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/dispatch_queue.h"

namespace platform {
namespace {

// Bound for thread handoffs; reached only when the code under test is broken.
constexpr double kHandoff = 10;
// How long to give something that must not happen (an operation starting, the
// loop moving time) to show itself.
constexpr double kMustNotStart = 0.05;

class OperationQueueTest : public ::testing::Test {
 protected:
  // InstallManualClock gives each test a fresh manual clock for the main RunLoop, which the test
  // that posts a timer depends on.
  std::shared_ptr<ManualClock> clock = InstallManualClock();
};

// An operation that signals when it starts and blocks until released.
class GateOperation : public Operation {
 public:
  // started lets the test see that main() began; release keeps main() blocked, for at most
  // kHandoff, so the operation holds its place.
  DispatchSemaphore started, release;
  std::atomic<bool> ran{false};
  std::atomic<bool> sawCancelled{false};

 protected:
  // ran is set before started is signalled, so a test that has seen the start also sees ran;
  // sawCancelled is read only after release, so a cancel made while blocked shows up.
  void main() override {
    ran = true;
    started.signal();
    release.wait(kHandoff);
    sawCancelled = isCancelled();
  }
};

// Asynchronous: main() only starts the work; finishLater() ends it.
class LaterOperation : public Operation {
 public:
  DispatchSemaphore started;
  // Calls the protected finish() from the test; a second call is ignored (see the asynchronous
  // test).
  void finishLater() { finish(); }

 protected:
  // With this set, main() returning does not finish the operation, so its place stays taken until
  // finishLater().
  bool isAsynchronous() const override { return true; }
  void main() override { started.signal(); }
};

TEST_F(OperationQueueTest, WidthFourRunsFourAtOnceAndAFifthWaits) {
  OperationQueue queue(4, "upload");
  std::vector<std::shared_ptr<GateOperation>> ops;
  for (int i = 0; i < 5; ++i) {
    ops.push_back(std::make_shared<GateOperation>());
    queue.addOperation(ops.back());
  }
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ops[i]->started.wait(kHandoff)) << "operation " << i;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ops[i]->isExecuting());
  // Waiting kMustNotStart and getting false is the bounded check that the fifth has not started.
  EXPECT_FALSE(ops[4]->started.wait(kMustNotStart)) << "a fifth ran beside four";
  EXPECT_FALSE(ops[4]->isExecuting());
  EXPECT_EQ(queue.operationCount(), 5u);

  ops[2]->release.signal();
  // Releasing any one of the four frees a place; ops[2] is chosen to show that the freed place
  // need not be the first one's.
  EXPECT_TRUE(ops[4]->started.wait(kHandoff)) << "the fifth starts once a place is free";
  for (auto& op : ops) op->release.signal();
  queue.waitUntilAllOperationsAreFinished();
  for (auto& op : ops) EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(queue.operationCount(), 0u);
}

// With width 1, second can only start once first has called finish().
TEST_F(OperationQueueTest, AsynchronousOperationHoldsItsPlaceUntilItFinishes) {
  OperationQueue queue(1);
  auto first = std::make_shared<LaterOperation>();
  auto second = std::make_shared<LaterOperation>();
  std::atomic<int> completions{0};
  std::thread::id completedOn;
  first->setCompletionBlock([&] {
    ++completions;
    completedOn = std::this_thread::get_id();
  });
  queue.addOperation(first);
  queue.addOperation(second);

  ASSERT_TRUE(first->started.wait(kHandoff));
  EXPECT_FALSE(second->started.wait(kMustNotStart)) << "main() returning does not free the place";
  EXPECT_TRUE(first->isExecuting());
  EXPECT_FALSE(first->isFinished());
  EXPECT_EQ(queue.operations(),
            (std::vector<std::shared_ptr<Operation>>{first, second}));

  first->finishLater();
  first->finishLater();  // only the first call counts
  EXPECT_EQ(completions, 1);
  // The completion block runs on the thread that called finish(), here the test thread.
  EXPECT_EQ(completedOn, std::this_thread::get_id());
  EXPECT_TRUE(first->isFinished());
  EXPECT_FALSE(first->isExecuting());
  ASSERT_TRUE(second->started.wait(kHandoff));
  EXPECT_EQ(queue.operations(), (std::vector<std::shared_ptr<Operation>>{second}));
  second->finishLater();
  queue.waitUntilAllOperationsAreFinished();
}

// Width 1 and running blocked: waiting must still finish, with its completion block, after
// cancelAllOperations, even though no place is free.
TEST_F(OperationQueueTest, CancelledOperationsFinishWithoutRunningEvenWhenThePlaceIsTaken) {
  OperationQueue queue(1);
  auto running = std::make_shared<GateOperation>();
  auto waiting = std::make_shared<GateOperation>();
  DispatchSemaphore waitingCompleted;
  waiting->setCompletionBlock([&] { waitingCompleted.signal(); });
  queue.addOperation(running);
  queue.addOperation(waiting);
  ASSERT_TRUE(running->started.wait(kHandoff));

  queue.cancelAllOperations();
  EXPECT_TRUE(waitingCompleted.wait(kHandoff));
  EXPECT_TRUE(waiting->isFinished());
  EXPECT_FALSE(waiting->ran);
  EXPECT_TRUE(running->isExecuting());

  running->release.signal();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(running->sawCancelled) << "a running operation sees that it was cancelled";
}

// Completion blocks are set only on the 20 BlockOperations, so 21 bodies run but only 20
// completions; the wait returns only after all of them have run.
TEST_F(OperationQueueTest, CompletionBlocksHaveRunWhenTheQueueIsDone) {
  OperationQueue queue(3);
  std::atomic<int> ran{0}, completed{0};
  for (int i = 0; i < 20; ++i) {
    auto op = std::make_shared<BlockOperation>([&] { ++ran; });
    op->setCompletionBlock([&] { ++completed; });
    queue.addOperation(op);
  }
  queue.addOperationWithBlock([&] { ++ran; });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, 21);
  EXPECT_EQ(completed, 20);
}

// The timer is due 0.001 s ahead. The operation waits kMustNotStart for it and, if that times out
// as expected, posts "result" to the main queue. The loop must not advance time while the
// operation is pending, so "result" comes first.
TEST_F(OperationQueueTest, ManualClockWaitsForOperationsBeforeMovingTime) {
  OperationQueue queue(2);
  std::vector<std::string> order;
  DispatchSemaphore timerFired;
  RunLoop::main().postDelayed(0.001, [&] {
    order.push_back("timer");
    timerFired.signal();
  });
  RunLoop::main().post([&] {
    queue.addOperationWithBlock([&] {
      // Were the loop to move time while this is pending, the timer would
      // fire during this wait and come first.
      timerFired.wait(kMustNotStart);
      DispatchQueue::main()->async([&] { order.push_back("result"); });
    });
  });
  RunLoop::main().runFor(1);
  EXPECT_EQ(order, (std::vector<std::string>{"result", "timer"}));
}

// Width 0 starts nothing, so the operation is still waiting when the queue is destroyed; it ends
// cancelled and finished, its completion runs, and main() never does.
TEST_F(OperationQueueTest, DestroyingTheQueueCancelsWhatHasNotStarted) {
  auto never = std::make_shared<GateOperation>();
  bool completed = false;
  never->setCompletionBlock([&] { completed = true; });
  {
    OperationQueue queue(0);  // starts nothing
    queue.addOperation(never);
    EXPECT_EQ(queue.operationCount(), 1u);
  }
  EXPECT_TRUE(never->isCancelled());
  EXPECT_TRUE(never->isFinished());
  EXPECT_FALSE(never->ran);
  EXPECT_TRUE(completed);
}

TEST_F(OperationQueueTest, WidthCanBeRaisedLater) {
  OperationQueue queue(0);
  auto op = std::make_shared<GateOperation>();
  queue.addOperation(op);
  EXPECT_FALSE(op->started.wait(kMustNotStart));
  // A negative width resets it to kDefaultMaxConcurrentOperationCount, and the waiting operation
  // starts.
  queue.setMaxConcurrentOperationCount(-5);
  EXPECT_EQ(queue.maxConcurrentOperationCount(), OperationQueue::kDefaultMaxConcurrentOperationCount);
  EXPECT_TRUE(op->started.wait(kHandoff));
  op->release.signal();
  queue.waitUntilAllOperationsAreFinished();
}

// Each misuse below is reported on stderr, found by a substring, and then ignored: a null
// operation, adding the same operation twice, a block that throws, and waiting from inside the
// queue's own operation.
TEST_F(OperationQueueTest, MisuseIsReportedAndIgnored) {
  OperationQueue queue(2, "q");
  std::atomic<int> ran{0};
  auto op = std::make_shared<BlockOperation>([&] { ++ran; });
  testing::internal::CaptureStderr();
  queue.addOperation(nullptr);
  queue.addOperation(op);
  queue.addOperation(op);
  queue.addOperationWithBlock([] { throw std::runtime_error("bad answer"); });
  queue.addOperationWithBlock([&] {
    // From one of its own operations: would wait for itself.
    queue.waitUntilAllOperationsAreFinished();
  });
  queue.waitUntilAllOperationsAreFinished();
  OperationQueue other;
  // op has finished and was added to another queue, so ran stays 1.
  other.addOperation(op);  // finished, and it belonged to another queue
  other.waitUntilAllOperationsAreFinished();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran, 1);
  EXPECT_NE(err.find("no operation"), std::string::npos) << err;
  EXPECT_NE(err.find("already in a queue"), std::string::npos) << err;
  EXPECT_NE(err.find("bad answer"), std::string::npos) << err;
  EXPECT_NE(err.find("wait for itself"), std::string::npos) << err;
  EXPECT_EQ(queue.operationCount(), 0u);
}

// Asynchronous and quick to start (a network load): no queue thread is woken
// for it.
class InlineOperation : public LaterOperation {
 public:
  std::thread::id startedOn;

 protected:
  // An operation that starts inline runs main() on the thread that adds it, or on the thread that
  // frees a place for it, instead of on a queue thread.
  bool startsInline() const override { return true; }
  void main() override {
    startedOn = std::this_thread::get_id();
    LaterOperation::main();
  }
};

// Width 2 and four operations: ops 0 and 1 start inside addOperation on the test thread. Finishing
// ops[1] on a new thread starts ops[2] on that thread. ops[3] is then cancelled while it waits:
// its completion runs, and main() never does.
TEST_F(OperationQueueTest, QuickStartersStartOnTheAddingThreadOrWhereTheOneBeforeFinished) {
  OperationQueue queue(2);
  std::vector<std::shared_ptr<InlineOperation>> ops;
  for (int i = 0; i < 4; ++i) ops.push_back(std::make_shared<InlineOperation>());
  for (auto& op : ops) queue.addOperation(op);
  // Two places: the first two started here, before addOperation returned.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(ops[i]->isExecuting()) << i;
    EXPECT_EQ(ops[i]->startedOn, std::this_thread::get_id()) << i;
  }
  EXPECT_FALSE(ops[2]->started.wait(kMustNotStart)) << "a third ran beside two";

  // A place freed on another thread starts the next one there, in order.
  std::thread::id finisher;
  // finisher is written before join() returns, so it can be read after the join.
  std::thread([&] {
    finisher = std::this_thread::get_id();
    ops[1]->finishLater();
  }).join();
  ASSERT_TRUE(ops[2]->started.wait(kHandoff));
  EXPECT_EQ(ops[2]->startedOn, finisher);
  EXPECT_FALSE(ops[3]->started.wait(kMustNotStart));

  // One cancelled while waiting finishes without a place or a main().
  DispatchSemaphore cancelledDone;
  ops[3]->setCompletionBlock([&] { cancelledDone.signal(); });
  ops[3]->cancel();
  EXPECT_TRUE(cancelledDone.wait(kHandoff));
  EXPECT_FALSE(ops[3]->started.wait(kMustNotStart));

  ops[0]->finishLater();
  ops[2]->finishLater();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue.operationCount(), 0u);
}

}  // namespace
}  // namespace platform
